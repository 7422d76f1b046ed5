// The ciphertext forms over any bytes. The first byte picks the reader:
// even, mvt_ciphertext_from_der on the rest, whose success must write back
// as the very same DER; odd, the rest as a raw 04 || C1 || C2 || C3, which
// must go to DER and to C1 C3 C2 and back unchanged, in place too. Every
// failure is a negative status with a message and writes nothing.
#include <memory>

#include "fuzz_support.h"
#include "morvetilcane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const bool raw_input = data[0] & 1;
    const mvt_fuzz::Bytes in(data + 1, data + size);
    const int len = static_cast<int>(in.size());
    const uint8_t *p = in.empty() ? nullptr : in.data();
    const std::size_t cap = in.size() + 64;
    std::unique_ptr<unsigned char[]> out(new unsigned char[cap]);
    std::memset(out.get(), 0x5A, cap);
    pubErrmsg = nullptr;
    if (!raw_input) {
        const int r = mvt_ciphertext_from_der(p, len, out.get(), static_cast<int>(cap));
        if (r < 0) {
            FUZZ_CHECK(pubErrmsg != nullptr);
            for (std::size_t i = 0; i < cap; ++i) FUZZ_CHECK(out[i] == 0x5A);
            return 0;
        }
        FUZZ_CHECK(r >= 98 && out[0] == 0x04);
        mvt_fuzz::Bytes der(MVT_CIPHERTEXT_DER_MAX(static_cast<std::size_t>(r)));
        const int n = mvt_ciphertext_to_der(out.get(), r, der.data(), static_cast<int>(der.size()));
        FUZZ_CHECK(n == len && mvt_fuzz::equal(der.data(), p, in.size()));
        return 0;
    }
    const int r = mvt_ciphertext_to_c1c3c2(p, len, out.get(), static_cast<int>(cap));
    if (r < 0) {
        FUZZ_CHECK(pubErrmsg != nullptr);
        for (std::size_t i = 0; i < cap; ++i) FUZZ_CHECK(out[i] == 0x5A);
        mvt_fuzz::Bytes der(MVT_CIPHERTEXT_DER_MAX(in.size()));
        FUZZ_CHECK(mvt_ciphertext_to_der(p, len, der.data(), static_cast<int>(der.size())) == r);
        return 0;
    }
    FUZZ_CHECK(r == len);
    mvt_fuzz::Bytes back(out.get(), out.get() + r);
    FUZZ_CHECK(mvt_ciphertext_from_c1c3c2(back.data(), r, back.data(), r) == r && back == in);
    mvt_fuzz::Bytes der(MVT_CIPHERTEXT_DER_MAX(in.size()));
    const int n = mvt_ciphertext_to_der(p, len, der.data(), static_cast<int>(der.size()));
    FUZZ_CHECK(n > 0);
    mvt_fuzz::Bytes again(in.size() + 53);
    FUZZ_CHECK(mvt_ciphertext_from_der(der.data(), n, again.data(), static_cast<int>(again.size())) == len);
    FUZZ_CHECK(mvt_fuzz::equal(again.data(), p, in.size()));
    return 0;
}
