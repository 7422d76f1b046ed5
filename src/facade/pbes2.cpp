// PBES2 for private keys. The parameters (OIDs, salt, iteration count, IV)
// are public; the passphrase, the derived key and the decrypted bytes are
// secret: the padding is checked with masks over the last block and only
// its verdict and length are made public, as a caller learns them anyway
// (a wrong passphrase, the length of the key's structure).
#include "facade/pbes2.h"

#include <climits>
#include <cstring>

#include "codec/der.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "facade/form_steps.h"
#include "platform/aes_cbc.h"
#include "platform/pbkdf2_sha.h"
#include "platform/random.h"
#include "sm3/pbkdf2.h"
#include "sm4/sm4.h"

namespace mvt::facade {
namespace {

namespace der = codec::der;
using Bytes = std::span<const uint8_t>;

constexpr uint8_t kOidPbes2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};      // 1.2.840.113549.1.5.13
constexpr uint8_t kOidPbkdf2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};     // 1.2.840.113549.1.5.12
constexpr uint8_t kOidHmacSha1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x07};         // 1.2.840.113549.2.7
constexpr uint8_t kOidHmacSha256[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09};       // 1.2.840.113549.2.9
constexpr uint8_t kOidHmacSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11, 0x02};    // 1.2.156.10197.1.401.2
constexpr uint8_t kOidSm4Cbc[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x68, 0x02};           // 1.2.156.10197.1.104.2
constexpr uint8_t kOidAes128Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};  // 2.16.840.1.101.3.4.1.2
constexpr uint8_t kOidAes192Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16};  // ...4.1.22
constexpr uint8_t kOidAes256Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};  // ...4.1.42

// The PRF AlgorithmIdentifiers as written: GmSSL writes HMAC-SM3 without
// parameters and reads no other form; OpenSSL writes NULL parameters.
constexpr uint8_t kPrfSm3[] = {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11, 0x02};
constexpr uint8_t kPrfSha256[] = {0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09, 0x05, 0x00};

constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kIvLen = 16;
constexpr std::size_t kMaxKeyLen = 32;

enum class Prf { sm3, sha1, sha256 };
enum class Cipher { sm4, aes };

struct Params {
    Bytes salt, iv;
    uint32_t iterations = 0;
    Prf prf = Prf::sha1;  // the default of PBKDF2-params
    Cipher cipher = Cipher::sm4;
    std::size_t key_len = 16;
};

bool equal(Bytes a, Bytes b) noexcept { return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0; }

// A positive INTEGER of at most 31 bits (an iteration count, a key length).
Result read_count(Bytes content, uint32_t &value) noexcept {
    uint8_t field[32];
    MVT_TRY(status_result(der::integer_to_field(field, content)));
    for (std::size_t i = 0; i < 28; ++i)
        if (field[i] != 0) return Failure::pbes2_params;
    value = static_cast<uint32_t>(field[28]) << 24 | static_cast<uint32_t>(field[29]) << 16 |
            static_cast<uint32_t>(field[30]) << 8 | field[31];
    return value <= INT_MAX ? Result(0) : Result(Failure::pbes2_params);
}

// prf AlgorithmIdentifier: parameters absent or NULL.
Result read_prf(Bytes alg, Prf &prf) noexcept {
    der::Reader r(alg);
    Bytes oid, null;
    MVT_TRY(status_result(r.read(der::kOid, oid)));
    if (equal(oid, kOidHmacSm3))
        prf = Prf::sm3;
    else if (equal(oid, kOidHmacSha256))
        prf = Prf::sha256;
    else if (equal(oid, kOidHmacSha1))
        prf = Prf::sha1;
    else
        return Failure::pbes2_algorithm;
    if (r.next_is(der::kNull)) {
        MVT_TRY(status_result(r.read(der::kNull, null)));
        if (!null.empty()) return Failure::der_structure;
    }
    return status_result(r.finish());
}

// keyDerivationFunc: id-PBKDF2 with its parameters.
Result read_kdf(Bytes alg, Params &p, uint32_t &key_length) noexcept {
    der::Reader r(alg);
    Bytes oid, params;
    MVT_TRY(status_result(r.read(der::kOid, oid)));
    if (!equal(oid, kOidPbkdf2)) return Failure::pbes2_algorithm;
    MVT_TRY(status_result(r.read(der::kSequence, params)));
    MVT_TRY(status_result(r.finish()));

    der::Reader q(params);
    // The salt's otherSource choice (an AlgorithmIdentifier) is reserved.
    if (q.next_is(der::kSequence)) return Failure::pbes2_algorithm;
    MVT_TRY(status_result(q.read(der::kOctetString, p.salt)));
    if (p.salt.empty()) return Failure::pbes2_params;
    Bytes count;
    MVT_TRY(status_result(q.read(der::kInteger, count)));
    MVT_TRY(read_count(count, p.iterations));
    if (q.next_is(der::kInteger)) {
        Bytes len;
        MVT_TRY(status_result(q.read(der::kInteger, len)));
        MVT_TRY(read_count(len, key_length));
    }
    if (q.next_is(der::kSequence)) {
        Bytes prf;
        MVT_TRY(status_result(q.read(der::kSequence, prf)));
        MVT_TRY(read_prf(prf, p.prf));
    }
    return status_result(q.finish());
}

// encryptionScheme: SM4-CBC or AES-CBC with a 16-byte IV.
Result read_cipher(Bytes alg, Params &p) noexcept {
    der::Reader r(alg);
    Bytes oid;
    MVT_TRY(status_result(r.read(der::kOid, oid)));
    if (equal(oid, kOidSm4Cbc)) {
        p.cipher = Cipher::sm4;
        p.key_len = 16;
    } else if (equal(oid, kOidAes128Cbc) || equal(oid, kOidAes192Cbc) || equal(oid, kOidAes256Cbc)) {
        p.cipher = Cipher::aes;
        p.key_len = equal(oid, kOidAes128Cbc) ? 16 : equal(oid, kOidAes192Cbc) ? 24 : 32;
    } else {
        return Failure::pbes2_algorithm;
    }
    MVT_TRY(status_result(r.read(der::kOctetString, p.iv)));
    if (p.iv.size() != kIvLen) return Failure::pbes2_params;
    return status_result(r.finish());
}

// encryptionAlgorithm: id-PBES2 and its two AlgorithmIdentifiers.
Result read_scheme(Bytes alg, Params &p) noexcept {
    der::Reader r(alg);
    Bytes oid, params, kdf, cipher;
    MVT_TRY(status_result(r.read(der::kOid, oid)));
    // PBES1 and the PKCS #12 schemes name DES, RC2 and RC4: refused.
    if (!equal(oid, kOidPbes2)) return Failure::pbes2_algorithm;
    MVT_TRY(status_result(r.read(der::kSequence, params)));
    MVT_TRY(status_result(r.finish()));
    der::Reader q(params);
    MVT_TRY(status_result(q.read(der::kSequence, kdf)));
    MVT_TRY(status_result(q.read(der::kSequence, cipher)));
    MVT_TRY(status_result(q.finish()));
    uint32_t key_length = 0;
    MVT_TRY(read_kdf(kdf, p, key_length));
    MVT_TRY(read_cipher(cipher, p));
    if (key_length != 0 && key_length != p.key_len) return Failure::pbes2_params;
    return 0;
}

Result derive_key(const Params &p, Bytes pass, uint8_t key[kMaxKeyLen]) noexcept {
    if (p.prf == Prf::sm3) {
        sm3::pbkdf2_hmac({key, p.key_len}, pass, p.salt, p.iterations);
        return 0;
    }
    const auto digest = p.prf == Prf::sha256 ? platform::ShaDigest::sha256 : platform::ShaDigest::sha1;
    return platform::pbkdf2_hmac_sha(digest, pass, p.salt, p.iterations, key, p.key_len)
               ? Result(0)
               : Result(Failure::platform_cipher);
}

// CBC over len bytes (whole blocks) from in to out, in != out.
Result cbc(const Params &p, const uint8_t *key, const uint8_t *in, uint8_t *out, std::size_t len, bool enc) noexcept {
    if (p.cipher == Cipher::aes)
        return platform::aes_cbc(key, p.key_len, p.iv.data(), in, out, len, enc) ? Result(0)
                                                                                 : Result(Failure::platform_cipher);
    sm4::sm4_context ctx;
    WipeOnExit<sm4::sm4_context> wipe_ctx(ctx);
    if (enc)
        sm4::sm4_setkey_enc(ctx, key);
    else
        sm4::sm4_setkey_dec(ctx, key);
    uint8_t iv[kIvLen];
    std::memcpy(iv, p.iv.data(), kIvLen);
    sm4::sm4_crypt_cbc(ctx, enc ? sm4::Direction::encrypt : sm4::Direction::decrypt, iv, in, out, len / sm4::kBlockLen);
    return 0;
}

// The PKCS #7 padding of data (whole blocks): p = the last byte, 1 to 16,
// and the last p bytes all p. Reads the last block whatever p is.
bool padding_ok(Bytes data, std::size_t &plain_len) noexcept {
    const uint32_t p = data[data.size() - 1];
    uint32_t bad = ct::mask_zero_u32(p) | ct::mask_nonzero_u32((p - 1) >> 4);  // p = 0 or p > 16
    for (uint32_t i = 0; i < sm4::kBlockLen; ++i) {
        const uint32_t in_padding = ct::mask_nonzero_u32(((i - p) >> 31) & 1);  // i < p
        bad |= in_padding & ct::mask_nonzero_u32(data[data.size() - 1 - i] ^ p);
    }
    // public: a wrong passphrase is the caller's to learn, and so is the
    // length of a key's structure
    if (ct::declassify(bad) != 0) return false;
    plain_len = data.size() - ct::declassify(p);
    return true;
}

Result put_scheme_params(int scheme, Params &p) noexcept {
    switch (scheme) {
        case kPbes2Sm3Sm4:
            p.prf = Prf::sm3;
            p.cipher = Cipher::sm4;
            p.key_len = 16;
            return 0;
        case kPbes2Sha256Aes256:
            p.prf = Prf::sha256;
            p.cipher = Cipher::aes;
            p.key_len = 32;
            return 0;
        case kPbes2Sha256Sm4:
            p.prf = Prf::sha256;
            p.cipher = Cipher::sm4;
            p.key_len = 16;
            return 0;
        default:
            return Failure::pbes2_scheme;
    }
}

uint8_t *put(uint8_t *out, Bytes b) noexcept {
    std::memcpy(out, b.data(), b.size());
    return out + b.size();
}

// The INTEGER content of a count: big-endian, no needless leading zero.
std::size_t count_content(uint32_t v, uint8_t out[5]) noexcept {
    uint8_t field[32] = {0};
    field[28] = static_cast<uint8_t>(v >> 24);
    field[29] = static_cast<uint8_t>(v >> 16);
    field[30] = static_cast<uint8_t>(v >> 8);
    field[31] = static_cast<uint8_t>(v);
    uint8_t element[8];
    der::put_uint(element, field);
    const std::size_t n = der::uint_content_len(field);
    std::memcpy(out, element + 2, n);
    return n;
}

// The sizes of an EncryptedPrivateKeyInfo's nested contents, outside in.
struct Layout {
    bool gmssl;  // GmSSL's form: keyLength written, a PRF without parameters
    Bytes prf, cipher_oid;
    uint8_t count[5];
    std::size_t count_len, padded, kdf_params, kdf, enc, params, alg, outer;
    std::size_t total() const noexcept { return der::element_len(outer); }
};

Layout layout_of(const Params &p, int scheme, std::size_t plain_len) noexcept {
    Layout l;
    // GmSSL writes keyLength for SM4 and reads only a PRF without
    // parameters; OpenSSL writes no keyLength for a cipher of one key size.
    l.gmssl = scheme == kPbes2Sm3Sm4;
    l.prf = p.prf == Prf::sm3 ? Bytes(kPrfSm3) : Bytes(kPrfSha256);
    l.cipher_oid = p.cipher == Cipher::sm4 ? Bytes(kOidSm4Cbc) : Bytes(kOidAes256Cbc);
    l.count_len = count_content(p.iterations, l.count);
    l.padded = sm4::padded_len(plain_len);
    l.kdf_params =
        der::element_len(kSaltLen) + der::element_len(l.count_len) + (l.gmssl ? der::element_len(1) : 0) + l.prf.size();
    l.kdf = der::element_len(sizeof kOidPbkdf2) + der::element_len(l.kdf_params);
    l.enc = der::element_len(l.cipher_oid.size()) + der::element_len(kIvLen);
    l.params = der::element_len(l.kdf) + der::element_len(l.enc);
    l.alg = der::element_len(sizeof kOidPbes2) + der::element_len(l.params);
    l.outer = der::element_len(l.alg) + der::element_len(l.padded);
    return l;
}

}  // namespace

Result pbes2_decrypt(Bytes info, Bytes pass, uint8_t *plain, std::size_t &plain_len) noexcept {
    der::Reader r(info);
    Bytes alg, data;
    MVT_TRY(status_result(r.read(der::kSequence, alg)));
    MVT_TRY(status_result(r.read(der::kOctetString, data)));
    MVT_TRY(status_result(r.finish()));
    Params p;
    MVT_TRY(read_scheme(alg, p));
    if (data.empty() || data.size() % sm4::kBlockLen != 0) return Failure::der_structure;

    uint8_t key[kMaxKeyLen];
    WipeOnExit<uint8_t[kMaxKeyLen]> wipe_key(key);
    MVT_TRY(derive_key(p, pass, key));
    MVT_TRY(cbc(p, key, data.data(), plain, data.size(), false));
    const Bytes decrypted{plain, data.size()};
    Bytes content;
    if (!padding_ok(decrypted, plain_len)) return Failure::pass_wrong;
    // public from here: the structure of the PrivateKeyInfo, which its parser
    // reads as it reads a plain one, d without a branch on its bytes
    CONSTTIME_DECLASSIFY(plain, plain_len);
    if (!ok(der::read_whole(decrypted.first(plain_len), der::kSequence, content))) return Failure::pass_wrong;
    return 0;
}

Result pbes2_encrypted_len(int scheme, uint32_t iterations, std::size_t pkcs8_len) noexcept {
    Params p;
    MVT_TRY(put_scheme_params(scheme, p));
    p.iterations = iterations;
    const std::size_t total = layout_of(p, scheme, pkcs8_len).total();
    return total <= kEncryptedDerMax ? Result(static_cast<int>(total)) : Result(Failure::too_long);
}

Result pbes2_encrypt(Bytes pkcs8, Bytes pass, int scheme, uint32_t iterations, uint8_t out[kEncryptedDerMax]) noexcept {
    Params p;
    MVT_TRY(put_scheme_params(scheme, p));
    p.iterations = iterations;
    const Layout l = layout_of(p, scheme, pkcs8.size());
    constexpr std::size_t kMaxPlain = 144;
    if (l.total() > kEncryptedDerMax || l.padded > kMaxPlain) return Failure::too_long;
    uint8_t salt[kSaltLen], iv[kIvLen];
    if (!platform::random_bytes(salt, sizeof salt) || !platform::random_bytes(iv, sizeof iv)) return Failure::no_random;
    p.salt = salt;
    p.iv = iv;

    // The padded PrivateKeyInfo, encrypted into a second buffer.
    uint8_t block[kMaxPlain], sealed[kMaxPlain];
    WipeOnExit<uint8_t[kMaxPlain]> wipe_block(block);
    std::memcpy(block, pkcs8.data(), pkcs8.size());
    std::memset(block + pkcs8.size(), static_cast<int>(l.padded - pkcs8.size()), l.padded - pkcs8.size());
    uint8_t key[kMaxKeyLen];
    WipeOnExit<uint8_t[kMaxKeyLen]> wipe_key(key);
    MVT_TRY(derive_key(p, pass, key));
    MVT_TRY(cbc(p, key, block, sealed, l.padded, true));

    const uint8_t key_len_content[1] = {static_cast<uint8_t>(p.key_len)};
    uint8_t *q = der::put_header(out, der::kSequence, l.outer);
    q = der::put_header(q, der::kSequence, l.alg);
    q = der::put_element(q, der::kOid, kOidPbes2);
    q = der::put_header(q, der::kSequence, l.params);
    q = der::put_header(q, der::kSequence, l.kdf);
    q = der::put_element(q, der::kOid, kOidPbkdf2);
    q = der::put_header(q, der::kSequence, l.kdf_params);
    q = der::put_element(q, der::kOctetString, p.salt);
    q = der::put_element(q, der::kInteger, {l.count, l.count_len});
    if (l.gmssl) q = der::put_element(q, der::kInteger, key_len_content);
    q = put(q, l.prf);
    q = der::put_header(q, der::kSequence, l.enc);
    q = der::put_element(q, der::kOid, l.cipher_oid);
    q = der::put_element(q, der::kOctetString, p.iv);
    q = der::put_element(q, der::kOctetString, {sealed, l.padded});
    return static_cast<int>(q - out);
}

}  // namespace mvt::facade
