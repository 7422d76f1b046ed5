// SM4 against libgcrypt: ZelvoSM4_crypt_ecb and ZelvoSM4_crypt_cbc in both
// directions on every implementation the processor has (the portable code
// and the accelerated ones, chosen with the SM4 unit's cap). Encryption must
// equal libgcrypt over the padded data; decryption of whole blocks must give
// libgcrypt's plaintext, unpadded by the last byte (-3005 above 16, -3006
// when nothing would remain), with a zero byte after it; the CBC IV must end
// as the last ciphertext block.
// Input: implementation byte, mode byte, key (16), IV (16), data.
#include <memory>

#include "common/cpu.h"
#include "fuzz_support.h"
#include "morvetilcane.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"

namespace {

using mvt_fuzz::Bytes;

Bytes gcrypt_sm4(bool encrypt, const uint8_t key[16], const uint8_t *iv, const Bytes &in) {
    gcry_cipher_hd_t h = nullptr;
    FUZZ_CHECK(gcry_cipher_open(&h, GCRY_CIPHER_SM4, iv ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_ECB, 0) == 0);
    FUZZ_CHECK(gcry_cipher_setkey(h, key, 16) == 0);
    if (iv) FUZZ_CHECK(gcry_cipher_setiv(h, iv, 16) == 0);
    Bytes out(in.size());
    FUZZ_CHECK((encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                        : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size())) == 0);
    gcry_cipher_close(h);
    return out;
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
    const uint8_t mode = rd.byte();
    const bool cbc = mode & 1, encrypt = mode & 2;
    Bytes key = rd.take(16), iv = rd.take(16);
    key.resize(16);
    iv.resize(16);
    Bytes in = rd.rest();
    if (in.empty() || in.size() > 1 << 14) return 0;
    if (!encrypt) in.resize(in.size() - in.size() % 16 + (in.size() % 16 ? 16 : 0));  // whole blocks
    mvt::cpu::test_seam::disable(mvt::sm4::test_seam::features_above(impl));

    const int len = static_cast<int>(in.size());
    Bytes iv_copy = iv;
    std::unique_ptr<uint8_t[]> input(new uint8_t[in.size()]);
    mvt_fuzz::copy(input.get(), in.data(), in.size());
    if (encrypt) {
        const std::size_t padded = in.size() - in.size() % 16 + 16;
        Bytes plain = in;
        plain.resize(padded, static_cast<uint8_t>(padded - in.size()));
        const Bytes want = gcrypt_sm4(true, key.data(), cbc ? iv.data() : nullptr, plain);
        std::unique_ptr<uint8_t[]> out(new uint8_t[padded]);
        const int r = cbc ? ZelvoSM4_crypt_cbc(key.data(), 1, len, iv_copy.data(), input.get(), out.get())
                          : ZelvoSM4_crypt_ecb(key.data(), 1, len, input.get(), out.get());
        FUZZ_CHECK(r == static_cast<int>(padded));
        FUZZ_CHECK(mvt_fuzz::equal(out.get(), want.data(), padded));
        if (cbc) FUZZ_CHECK(mvt_fuzz::equal(iv_copy.data(), want.data() + padded - 16, 16));
    } else {
        const Bytes want = gcrypt_sm4(false, key.data(), cbc ? iv.data() : nullptr, in);
        std::unique_ptr<uint8_t[]> out(new uint8_t[in.size() + 1]);
        const int r = cbc ? ZelvoSM4_crypt_cbc(key.data(), 0, len, iv_copy.data(), input.get(), out.get())
                          : ZelvoSM4_crypt_ecb(key.data(), 0, len, input.get(), out.get());
        const int p = want.back();
        if (p > 16) {
            FUZZ_CHECK(r == -3005);
        } else if (len - p < 1) {
            FUZZ_CHECK(r == -3006);
        } else {
            FUZZ_CHECK(r == len - p);
            FUZZ_CHECK(mvt_fuzz::equal(out.get(), want.data(), static_cast<std::size_t>(r)));
            FUZZ_CHECK(out[static_cast<std::size_t>(r)] == 0);
        }
        if (cbc && r >= 0) FUZZ_CHECK(mvt_fuzz::equal(iv_copy.data(), in.data() + in.size() - 16, 16));
    }
    mvt::cpu::test_seam::disable(0);
    return 0;
}
