// The SM2 facade entries that take outside text: verify_key1 and decrypt_key
// with arbitrary user IDs, key texts, messages, signature and ciphertext
// texts, in buffers of exactly the documented sizes (plain: cipher_len
// bytes). The status must come from the operation's table, a failure must set
// pubErrmsg and leave plain untouched. Modes 2 and 3 use the key pair of
// GB/T 32918.5 Annex A so that the texts get past the curve checks: sign or
// encrypt the data (nonce from the input), flip one character or not, and
// check that only the unflipped text verifies or decrypts to the data.
// Input: mode byte, three fields, a flip position (2 bytes), the rest.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "morvetilcane.h"
#include "sm2/random_scalar.h"

namespace {

using mvt_fuzz::Bytes;

// GB/T 32918.5 Annex A: d and P = dG.
unsigned char kPrv[] = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
unsigned char kPub[] =
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";

const int kVerifyCodes[] = {-3000, -3002, -3004, -3006, -3007, -3009, -2, -3, -4, -5, -6, -3008, -1, -3013};
const int kDecryptCodes[] = {-3003, -3005, -3000, -3002, -2, -3, -4, -5, -6, -1, -3013};

template <std::size_t N>
bool in_table(const int (&table)[N], int r) {
    return std::find(std::begin(table), std::end(table), r) != std::end(table);
}

// The first candidate scalar comes from the input (repeated to 32 bytes);
// later ones (after a rejection or a retry) are forced into [1, n - 1] by a
// clear top bit and a set low bit, so that the draw always ends.
Bytes g_nonce;
int g_draws = 0;
void nonce_source(uint8_t out[32], void *) {
    for (std::size_t i = 0; i < 32; ++i) out[i] = g_nonce.empty() ? 0 : g_nonce[i % g_nonce.size()];
    if (g_draws++ > 0 || g_nonce.empty()) {
        out[0] &= 0x7f;
        out[31] = static_cast<uint8_t>(out[31] | 1);
        out[30] = static_cast<uint8_t>(out[30] + g_draws);
    }
}

int checked_verify(unsigned char *id, unsigned char *pub, Bytes msg, const Bytes &sig) {
    Bytes sig_text = mvt_fuzz::text(sig);
    const int len = static_cast<int>(msg.size());
    pubErrmsg = nullptr;
    const int r = verify_key1(id, pub, msg.empty() ? nullptr : msg.data(), len, sig_text.data());
    FUZZ_CHECK(r == 0 || in_table(kVerifyCodes, r));
    if (r < 0) FUZZ_CHECK(pubErrmsg != nullptr);
    return r;
}

// The bytes of a Base64 text; empty when it does not decode.
Bytes decoded(const Bytes &text) {
    Bytes out(3 * (text.size() / 4) + 1);
    const int n = iBase64Decode(text.data(), static_cast<int>(text.size()), out.data());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

int checked_decrypt(unsigned char *prv, const Bytes &cipher_text, Bytes *plain_out) {
    return mvt_fuzz::checked_facade_decrypt(
        cipher_text,
        [prv](unsigned char *cipher, int n, unsigned char *plain) { return decrypt_key(prv, cipher, n, plain); },
        [](int r) { return in_table(kDecryptCodes, r); }, [](int) { return std::size_t{0}; }, plain_out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::Reader rd(data, size);
    const int mode = rd.byte() & 3;
    Bytes f1 = rd.field(), f2 = rd.field(), f3 = rd.field();
    const unsigned flip = rd.u16();
    Bytes rest = rd.rest();
    if (rest.size() > 4096) return 0;

    if (mode == 0) {  // verify_key1(userid, pub_key, msg, singrs) on arbitrary texts
        Bytes id = mvt_fuzz::text(f1), pub = mvt_fuzz::text(f2);
        checked_verify(f1.empty() ? nullptr : id.data(), pub.data(), f3, rest);
        return 0;
    }
    if (mode == 1) {  // decrypt_key(prv_key, cipher) on arbitrary texts
        Bytes prv = mvt_fuzz::text(f1);
        checked_decrypt(prv.data(), rest, nullptr);
        return 0;
    }
    if (rest.empty()) return 0;
    g_nonce = f1;
    g_draws = 0;
    mvt::sm2::test_seam::set_scalar_source(nonce_source, nullptr);
    if (mode == 2) {  // sign, flip or not, verify
        unsigned char sig[89];
        const int n = sign_key1(nullptr, kPrv, kPub, rest.data(), static_cast<int>(rest.size()), sig);
        FUZZ_CHECK(n == 88);
        Bytes sig_text(sig, sig + 88);
        const bool flipped = flip & 0x8000;
        if (flipped) sig_text[(flip >> 6) % 88] ^= static_cast<uint8_t>(1 + (flip & 0x3f));
        const int r = checked_verify(nullptr, kPub, rest, sig_text);
        // Only the canonical text decodes (the bits under '=' included), so
        // any changed character fails.
        FUZZ_CHECK(flipped ? r != 0 : r == 0);
    } else {  // encrypt, flip or not, decrypt
        const int plain_len = static_cast<int>(rest.size());
        const std::size_t cap = static_cast<std::size_t>(lengthEn64(plain_len + 97)) + 1;
        std::unique_ptr<unsigned char[]> text(new unsigned char[cap]);
        const int n = encrypt_key(kPub, rest.data(), plain_len, text.get());
        FUZZ_CHECK(n >= 0 && static_cast<std::size_t>(n) + 1 == cap);
        Bytes cipher_text(text.get(), text.get() + n);
        if (flip & 0x8000) {
            const Bytes original = decoded(cipher_text);
            cipher_text[(flip >> 2) % cipher_text.size()] ^= static_cast<uint8_t>(1 + (flip & 0x3f));
            const int r = checked_decrypt(kPrv, cipher_text, nullptr);
            // Only the canonical text decodes, so a changed character changes
            // the bytes or is refused; it fails unless it touched no more than
            // the leading 0x04, which decryption skips unexamined.
            const Bytes now = decoded(cipher_text);
            const bool prefix_only = now.size() == original.size() && !now.empty() &&
                                     std::equal(now.begin() + 1, now.end(), original.begin() + 1);
            if (!prefix_only) FUZZ_CHECK(r < 0);
        } else {
            Bytes plain;
            const int r = checked_decrypt(kPrv, cipher_text, &plain);
            // The result counts up to the first zero byte of the plaintext.
            const auto zero = std::find(rest.begin(), rest.end(), 0);
            FUZZ_CHECK(r == static_cast<int>(zero - rest.begin()));
            FUZZ_CHECK(std::equal(plain.begin(), plain.end(), rest.begin()));
        }
    }
    mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr);
    return 0;
}
