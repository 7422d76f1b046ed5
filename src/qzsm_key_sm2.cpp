// The text facade over SM2: key generation, signature and verification with a
// user ID, public-key encryption and decryption. Key texts are hex (private
// key 64 characters, public key 128, x then y); signatures and ciphertexts
// travel as Base64. Checks run in a fixed order, the first failure decides
// the status and the message, and the caller's output buffer is written only
// on success. Private-key bytes live on the stack and are wiped on every path.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "facade_messages.h"
#include "morvetilcane.h"

namespace mvt::facade {
namespace {

constexpr std::size_t kPrvKeyText = 64;
constexpr std::size_t kPubKeyText = 128;
constexpr std::size_t kUserIdLen = 16;
constexpr std::size_t kMinSignatureText = 8;
constexpr int kSignatureLen = 64;    // r || s
constexpr int kCipherOverhead = 97;  // 0x04 || C1 (64) || C3 (32)

unsigned char kDefaultUserId[] = "1234567812345678";

std::size_t text_len(const unsigned char *s) noexcept { return std::strlen(reinterpret_cast<const char *>(s)); }

// The user-ID rule of signing and verification: null or empty selects the
// default ID, otherwise exactly 16 bytes. Null when the ID is refused.
unsigned char *select_user_id(unsigned char *userid) noexcept {
    const std::size_t len = userid ? text_len(userid) : 0;
    if (len == 0) return kDefaultUserId;
    return len == kUserIdLen ? userid : nullptr;
}

// Number of bytes before the first zero byte among len bytes, reading all of
// them with masks: the plaintext is secret, its first zero byte included.
int length_to_first_zero(const unsigned char *p, std::size_t len) noexcept {
    uint32_t seen_zero = 0;  // all-ones from the first zero byte on
    uint32_t count = 0;
    for (std::size_t i = 0; i < len; ++i) {
        seen_zero |= ct::mask_zero_u32(p[i]);
        count += ~seen_zero & 1u;
    }
    return static_cast<int>(count);
}

}  // namespace
}  // namespace mvt::facade

using namespace mvt::facade;

extern "C" {

int sm2_keygen(unsigned char *pub_key, unsigned char *prv_key) {
    if (!pub_key || !prv_key) return fail(kNullArgument, msg::kNull);
    unsigned char point[64], d[32];  // x || y, private key
    mvt::WipeOnExit wipe_d(d);
    int x_len = 0, y_len = 0, d_len = 0;  // always 32; not needed
    ZelvoSM2KeyGen(point, &x_len, point + 32, &y_len, d, &d_len);
    // The core writes d = 0, never a valid key, when the operating system's
    // generator fails; that must not pass for a key pair.
    // public: whether a key was made at all.
    if (mvt::ct::is_all_zero(d, sizeof d)) return fail(kNoRandom, msg::kNoRandom);
    HexToStr(prv_key, d, 32);
    HexToStr(pub_key, point, 64);
    return 0;
}

int sign_key1(unsigned char *userid, unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len,
              unsigned char *singrs) {
    unsigned char *const id = select_user_id(userid);
    if (!id) return fail(kBadUserId, msg::kUserId);
    if (!msg || !singrs) return fail(kNullArgument, msg::kNull);
    if (msg_len <= 0) return fail(kBadLength, msg::kMsgLen);
    if (!prv_key) return fail(kNullKey, msg::kPrvKeyNull);
    if (!pub_key) return fail(kNullPubKey, msg::kSm2PubKeyNull);
    if (text_len(prv_key) < kPrvKeyText) return fail(kShortKey, msg::kPrvKeyShort);
    if (text_len(pub_key) < kPubKeyText) return fail(kShortPubKey, msg::kSm2PubKeyShort);

    unsigned char point[64], d[32], e[32], signature[kSignatureLen];
    mvt::WipeOnExit wipe_d(d);
    StrToHex(point, pub_key, 64);
    StrToHex(d, prv_key, 32);

    // The public key enters only the digest; it is not checked against d.
    const int z = sm3_e(id, static_cast<int>(kUserIdLen), point, 32, point + 32, 32, msg, msg_len, e);
    if (z < 0) return fail(z, msg::kHash);

    int r_len = 0, s_len = 0;
    ZelvoSM2Sign(e, 32, d, 32, signature, &r_len, signature + 32, &s_len);
    // The core leaves r = s = 0 for a key with 1 + d = 0 mod n, which has no
    // inverse: a signature that nothing verifies is refused here instead.
    // public: r and s are about to be published anyway.
    if (mvt::ct::is_all_zero(signature, sizeof signature)) return fail(kCannotSign, msg::kCannotSign);

    // The encoder fails only before writing (null or empty input), so the
    // 88 characters and the terminator go straight into singrs.
    const int n = iBase64Encode(signature, kSignatureLen, singrs);
    if (n < 0) return fail(n, msg::kSignBase64);
    return n;
}

int sign_key(unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    return sign_key1(kDefaultUserId, prv_key, pub_key, msg, msg_len, singrs);
}

int verify_key1(unsigned char *userid, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    if (!msg) return fail(kNullArgument, msg::kNull);
    if (msg_len <= 0) return fail(kBadLength, msg::kMsgLen);
    if (!pub_key) return fail(kNullPubKey, msg::kSm2PubKeyNull);
    if (text_len(pub_key) < kPubKeyText) return fail(kShortPubKey, msg::kSm2PubKeyShort);
    if (!singrs) return fail(kBadSignature, msg::kSignNull);
    unsigned char *const id = select_user_id(userid);
    if (!id) return fail(kBadUserId, msg::kUserId);
    const std::size_t sig_text_len = text_len(singrs);
    if (sig_text_len < kMinSignatureText) return fail(kBadSignature, msg::kSignSize);
    // public: a text beyond INT_MAX characters cannot be handed to the decoder
    // and cannot decode to 64 bytes.
    if (sig_text_len > INT_MAX) return fail(kSignatureSize, msg::kSignSize);

    unsigned char signature[kSignatureLen];
    {
        // The whole text is decoded, so that a bad character anywhere is
        // reported as such before a wrong size is.
        mvt::SecureBuffer decoded(sig_text_len);
        if (!decoded.ok()) return fail(kNoMemory, msg::kNoMemory);
        const int n = iBase64Decode(singrs, static_cast<int>(sig_text_len), decoded.data());
        if (n < 0) return fail(n, msg::kBase64Decode);
        if (n != kSignatureLen) return fail(kSignatureSize, msg::kSignSize);
        std::memcpy(signature, decoded.data(), sizeof signature);
    }

    unsigned char point[64], e[32];
    StrToHex(point, pub_key, 64);
    const int z = sm3_e(id, static_cast<int>(kUserIdLen), point, 32, point + 32, 32, msg, msg_len, e);
    if (z < 0) return fail(z, msg::kHash);

    // An off-curve key and r or s outside [1, n - 1] are signatures that do
    // not verify, not argument errors.
    const int v = ZelvoSM2Verify(e, 32, signature, 32, signature + 32, 32, point, 32, point + 32, 32);
    if (v > 0) return 0;
    return fail(v - 1, msg::kVerify);
}

int verify_key(unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    return verify_key1(kDefaultUserId, pub_key, msg, msg_len, singrs);
}

int encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    if (!pub_key) return fail(kNullPubKey, msg::kSm2PubKeyNull);
    if (text_len(pub_key) < kPubKeyText) return fail(kShortPubKey, msg::kSm2PubKeyShort);
    if (!plain || !cipher) return fail(kNullArgument, msg::kNull);
    if (plain_len <= 0) return fail(kBadLength, msg::kPlainLen);
    // public: length check. plain_len + 97 and its text
    // 4 * ceil((plain_len + 97) / 3) + 1 must fit in an int.
    const int64_t cipher_len = static_cast<int64_t>(plain_len) + kCipherOverhead;
    if (4 * ((cipher_len + 2) / 3) + 1 > INT_MAX) return fail(kTooLong, msg::kTooLong);

    unsigned char point[64];
    StrToHex(point, pub_key, 64);

    mvt::SecureBuffer ciphertext(static_cast<std::size_t>(cipher_len));
    if (!ciphertext.ok()) return fail(kNoMemory, msg::kNoMemory);
    // 0x04 || C1 || C2 || C3: the core writes the plain_len + 96 bytes after
    // the prefix.
    const int r = ZelvoSM2Encrypt(plain, plain_len, point, 32, point + 32, 32, ciphertext.data() + 1);
    if (r < 0) return fail(r, msg::kEncrypt);
    ciphertext.data()[0] = 0x04;

    // The encoder fails only before writing, so the text goes straight into
    // cipher (the staging buffer would hold the same bytes).
    const int n = iBase64Encode(ciphertext.data(), static_cast<int>(cipher_len), cipher);
    if (n < 0) return fail(n, msg::kCipherBase64);
    return n;
}

int decrypt_key(unsigned char *prv_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    if (!prv_key) return fail(kNullKey, msg::kPrvKeyNull);
    if (text_len(prv_key) < kPrvKeyText) return fail(kShortKey, msg::kPrvKeyShort);
    if (!cipher || !plain) return fail(kNullArgument, msg::kNull);
    if (cipher_len < 64) return fail(kBadLength, msg::kCipherLen);

    unsigned char d[32];
    mvt::WipeOnExit wipe_d(d);
    StrToHex(d, prv_key, 32);

    mvt::SecureBuffer decoded(static_cast<std::size_t>(cipher_len));
    if (!decoded.ok()) return fail(kNoMemory, msg::kNoMemory);
    const int m = iBase64Decode(cipher, cipher_len, decoded.data());
    if (m < 0) return fail(m, msg::kBase64Decode);
    // public: fewer than 97 bytes hold no whole 0x04 || C1 || C3; no size is
    // derived from such a length.
    if (m < kCipherOverhead) return fail(kSm2Failed, msg::kDecrypt);

    // The plaintext (m - 97 bytes) and three zero bytes; staged, because the
    // check value C3 is compared only after the whole plaintext is made.
    const int plain_len = m - kCipherOverhead;
    mvt::SecureBuffer recovered(static_cast<std::size_t>(plain_len) + 3);
    if (!recovered.ok()) return fail(kNoMemory, msg::kNoMemory);
    // The leading 0x04 is skipped unexamined.
    const int r = ZelvoSM2Decrypt(decoded.data() + 1, m - 1, d, 32, recovered.data());
    if (r < 0) return fail(r, msg::kDecrypt);
    // The core answers 0 when its own work buffer cannot be had.
    if (r != plain_len) return fail(kNoMemory, msg::kNoMemory);

    std::memcpy(plain, recovered.data(), recovered.size());
    return length_to_first_zero(recovered.data(), recovered.size());
}

int init_userid(unsigned char *userid) {
    if (!userid) return -4001;
    if (text_len(userid) < kUserIdLen) return -4002;
    return 0;
}

// Not a cryptographic generator, and nothing in the library calls it.
int getRand(void) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int r = std::rand() % 5;
    return r == 0 ? 6 : r;
}

}  // extern "C"
