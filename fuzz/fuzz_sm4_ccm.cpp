// SM4-CCM decryption from outside, against libgcrypt, on every
// implementation the processor has: arbitrary key, nonce, associated data,
// tag length, tag and ciphertext. Buffers have exactly the sizes the
// interface promises (out: len bytes, tag: tag_len bytes), so ASan reports
// any access past them. The status must be 0 or one of the refusals; a
// refusal leaves out untouched; where the lengths are allowed, the verdict
// and the plaintext must be libgcrypt's. Then the data is encrypted (equal to
// libgcrypt), decrypted back, and decrypted again with one byte of the
// ciphertext or tag changed, which must be refused.
// Input: implementation byte, tag length byte, flip position (2 bytes), key
// (16), nonce field, aad field, tag (16), data.
#include <algorithm>
#include <memory>

#include "common/cpu.h"
#include "fuzz_support.h"
#include "morvetilcane.h"
#include "sm4/kernels.h"

namespace {

using mvt_fuzz::Bytes;

constexpr uint8_t kFill = 0xa5;

bool lengths_allowed(std::size_t nonce_len, int tag_len, std::size_t len) {
    if (nonce_len < 7 || nonce_len > 13 || tag_len < 4 || tag_len > 16 || tag_len % 2 != 0) return false;
    const std::size_t q = 15 - nonce_len;
    return q >= sizeof(std::size_t) || (len >> (8 * q)) == 0;
}

gcry_cipher_hd_t gcrypt_ccm(const Bytes &key, const Bytes &nonce, const Bytes &aad, std::size_t len, int tag_len) {
    gcry_cipher_hd_t h = nullptr;
    FUZZ_CHECK(gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CCM, 0) == 0);
    FUZZ_CHECK(gcry_cipher_setkey(h, key.data(), 16) == 0);
    FUZZ_CHECK(gcry_cipher_setiv(h, nonce.data(), nonce.size()) == 0);
    uint64_t lengths[3] = {len, aad.size(), static_cast<uint64_t>(tag_len)};
    FUZZ_CHECK(gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths) == 0);
    FUZZ_CHECK(gcry_cipher_authenticate(h, aad.data(), aad.size()) == 0);
    return h;
}

// Our decryption with the checks above; the status.
int checked_decrypt(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &ct, const uint8_t *tag,
                    int tag_len, Bytes *plain) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[std::max<std::size_t>(ct.size(), 1)]);
    std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<std::size_t>(ct.size(), 1)]);
    mvt_fuzz::copy(in.get(), ct.data(), ct.size());
    std::fill(out.get(), out.get() + ct.size(), kFill);
    const int r = mvt_sm4_ccm_decrypt(key.data(), nonce.data(), static_cast<int>(nonce.size()), aad.data(), aad.size(),
                                      in.get(), ct.size(), out.get(), tag, tag_len);
    FUZZ_CHECK(r == 0 || r == -3202 || r == -3203 || r == -3204 || r == -3205);
    if (r != 0) {
        FUZZ_CHECK(std::all_of(out.get(), out.get() + ct.size(), [](uint8_t b) { return b == kFill; }));
        FUZZ_CHECK(pubErrmsg != nullptr);
    } else if (plain) {
        plain->assign(out.get(), out.get() + ct.size());
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mvt_fuzz::init_gcrypt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::init_gcrypt();
    mvt_fuzz::Reader rd(data, size);
    const auto impl = static_cast<mvt::sm4::Level>(rd.byte() % mvt::sm4::kLevelCount);
    const int tag_len = rd.byte() % 20;
    const std::size_t flip = rd.u16();
    Bytes key = rd.take(16);
    key.resize(16);
    const Bytes nonce = rd.field(), aad = rd.field();
    Bytes tag = rd.take(16);
    tag.resize(16);
    const Bytes ct = rd.rest();
    if (ct.size() > 1 << 14 || nonce.empty()) return 0;
    mvt::cpu::test_seam::disable(mvt::sm4::test_seam::features_above(impl));

    // The tag in a buffer of exactly tag_len bytes where that is a length the
    // call may read.
    const std::size_t tag_size = tag_len <= 16 ? static_cast<std::size_t>(tag_len) : 16;
    std::unique_ptr<uint8_t[]> tag_buf(new uint8_t[std::max<std::size_t>(tag_size, 1)]);
    mvt_fuzz::copy(tag_buf.get(), tag.data(), tag_size);
    Bytes plain;
    const int r = checked_decrypt(key, nonce, aad, ct, tag_buf.get(), tag_len, &plain);
    const bool allowed = lengths_allowed(nonce.size(), tag_len, ct.size());
    if (!allowed) {
        FUZZ_CHECK(r != 0 && r != -3205);
        mvt::cpu::test_seam::disable(0);
        return 0;
    }
    gcry_cipher_hd_t h = gcrypt_ccm(key, nonce, aad, ct.size(), tag_len);
    Bytes want(ct.size());
    FUZZ_CHECK(gcry_cipher_decrypt(h, want.data(), want.size(), ct.data(), ct.size()) == 0);
    const bool gcrypt_ok = gcry_cipher_checktag(h, tag_buf.get(), tag_size) == 0;
    gcry_cipher_close(h);
    FUZZ_CHECK((r == 0) == gcrypt_ok);
    if (r == 0) FUZZ_CHECK(plain == want);

    // Round trip of ct taken as plaintext.
    Bytes sealed(ct.size()), sealed_tag(tag_size), back;
    FUZZ_CHECK(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), static_cast<int>(nonce.size()), aad.data(), aad.size(),
                                   ct.data(), ct.size(), sealed.data(), sealed_tag.data(), tag_len) == 0);
    h = gcrypt_ccm(key, nonce, aad, ct.size(), tag_len);
    Bytes want_ct(ct.size()), want_tag(tag_size);
    FUZZ_CHECK(gcry_cipher_encrypt(h, want_ct.data(), want_ct.size(), ct.data(), ct.size()) == 0);
    FUZZ_CHECK(gcry_cipher_gettag(h, want_tag.data(), want_tag.size()) == 0);
    gcry_cipher_close(h);
    FUZZ_CHECK(sealed == want_ct && sealed_tag == want_tag);
    FUZZ_CHECK(checked_decrypt(key, nonce, aad, sealed, sealed_tag.data(), tag_len, &back) == 0 && back == ct);
    const std::size_t at = flip % (sealed.size() + tag_size);
    (at < sealed.size() ? sealed[at] : sealed_tag[at - sealed.size()]) ^= static_cast<uint8_t>(1 + (flip >> 8) % 255);
    FUZZ_CHECK(checked_decrypt(key, nonce, aad, sealed, sealed_tag.data(), tag_len, nullptr) == -3205);
    mvt::cpu::test_seam::disable(0);
    return 0;
}
