// SM4-GCM decryption against libgcrypt on every pair of SM4 and GHASH levels
// the processor has: the one call accepts exactly what libgcrypt's tag check
// accepts, gives its plaintext, and leaves the output untouched otherwise;
// streaming decryption in pieces gives the same bytes and verdict; a
// plaintext that decrypted encrypts back to the input.
// Input: levels byte, IV length byte (0 is refused: -3202), tag length byte,
// AAD length byte, piece byte, key (16), IV, AAD, tag (16), ciphertext.
#include <algorithm>

#include "common/cpu.h"
#include "fuzz_support.h"
#include "morvetilcane.h"
#include "sm4/ghash.h"
#include "sm4/kernels.h"

namespace {

using mvt_fuzz::Bytes;

// libgcrypt's verdict on ct and tag, and its plaintext.
bool gcrypt_decrypt(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &ct, const Bytes &tag,
                    Bytes &plain) {
    gcry_cipher_hd_t h = nullptr;
    FUZZ_CHECK(gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_GCM, 0) == 0);
    FUZZ_CHECK(gcry_cipher_setkey(h, key.data(), 16) == 0);
    FUZZ_CHECK(gcry_cipher_setiv(h, iv.data(), iv.size()) == 0);
    FUZZ_CHECK(gcry_cipher_authenticate(h, aad.data(), aad.size()) == 0);
    plain.assign(ct.size(), 0);
    FUZZ_CHECK(gcry_cipher_final(h) == 0);
    FUZZ_CHECK(gcry_cipher_decrypt(h, plain.data(), plain.size(), ct.data(), ct.size()) == 0);
    const bool ok = gcry_cipher_checktag(h, tag.data(), tag.size()) == 0;
    gcry_cipher_close(h);
    return ok;
}

// The feature masks that pick the levels: each SM4 level's, with the GHASH
// carry-less multiplies as they are, narrowed, or off.
uint32_t levels_mask(uint8_t b) {
    const uint32_t ghash_off[] = {0, mvt::cpu::kVpclmul, mvt::cpu::kPclmul | mvt::cpu::kArmPmull, mvt::cpu::kAvx512f};
    const auto sm4 = static_cast<mvt::sm4::Level>((b & 15) % mvt::sm4::kLevelCount);
    return mvt::sm4::test_seam::features_above(sm4) | ghash_off[(b >> 4) % 4];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mvt_fuzz::init_gcrypt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::init_gcrypt();
    mvt_fuzz::Reader rd(data, size);
    const uint8_t levels = rd.byte(), iv_len = rd.byte(), tag_byte = rd.byte(), aad_len = rd.byte(),
                  piece_byte = rd.byte();
    Bytes key = rd.take(16), iv = rd.take(iv_len), aad = rd.take(aad_len), tag = rd.take(16);
    key.resize(16);
    iv.resize(iv_len);
    aad.resize(aad_len);
    tag.resize(16);
    const Bytes ct = rd.rest();
    if (ct.size() > 1 << 14) return 0;
    const int tag_len = tag_byte % 18;
    const bool tag_len_ok = (tag_len >= 12 && tag_len <= 16) || tag_len == 4 || tag_len == 8;
    mvt::cpu::test_seam::disable(levels_mask(levels));

    Bytes out(ct.size() + 1, 0xa5);
    const uint8_t no_iv = 0;
    const int r = mvt_sm4_gcm_decrypt(key.data(), iv.empty() ? &no_iv : iv.data(), iv_len, aad.data(), aad.size(),
                                      ct.data(), ct.size(), out.data(), tag.data(), tag_len);
    if (iv.empty() || !tag_len_ok) {
        FUZZ_CHECK(r == (iv.empty() ? -3202 : -3203));
        FUZZ_CHECK(out == Bytes(ct.size() + 1, 0xa5));
        mvt::cpu::test_seam::disable(0);
        return 0;
    }
    Bytes plain;
    const bool ok = gcrypt_decrypt(key, iv, aad, ct, Bytes(tag.begin(), tag.begin() + tag_len), plain);
    FUZZ_CHECK(r == (ok ? 0 : -3205));
    if (ok) {
        FUZZ_CHECK(mvt_fuzz::equal(out.data(), plain.data(), plain.size()) && out[ct.size()] == 0xa5);
        Bytes again(ct.size()), tag2(16);
        FUZZ_CHECK(mvt_sm4_gcm_encrypt(key.data(), iv.data(), iv_len, aad.data(), aad.size(), plain.data(),
                                       plain.size(), again.data(), tag2.data(), tag_len) == 0);
        FUZZ_CHECK(again == ct && mvt_fuzz::equal(tag2.data(), tag.data(), static_cast<std::size_t>(tag_len)));
    } else {
        FUZZ_CHECK(out == Bytes(ct.size() + 1, 0xa5));
    }

    // Streaming in pieces of 1 + piece_byte bytes: libgcrypt's plaintext
    // whatever the tag, then the same verdict.
    mvt_sm4_gcm *g = nullptr;
    FUZZ_CHECK(mvt_sm4_gcm_new(&g, key.data(), iv.data(), iv_len, 0) == 0);
    const std::size_t step = 1 + std::size_t{piece_byte};
    for (std::size_t at = 0; at < aad.size(); at += step)
        FUZZ_CHECK(mvt_sm4_gcm_aad(g, aad.data() + at, std::min(step, aad.size() - at)) == 0);
    Bytes streamed(ct.size());
    for (std::size_t at = 0; at < ct.size(); at += step)
        FUZZ_CHECK(mvt_sm4_gcm_update(g, ct.data() + at, std::min(step, ct.size() - at), streamed.data() + at) == 0);
    FUZZ_CHECK(streamed == plain);
    FUZZ_CHECK(mvt_sm4_gcm_finish_decrypt(g, tag.data(), tag_len) == (ok ? 0 : -3205));
    mvt_sm4_gcm_free(g);
    mvt::cpu::test_seam::disable(0);
    return 0;
}
