// mvt_signature_from_der over any bytes: a signature it accepts is written
// back by mvt_signature_to_der as the very same bytes (DER has one encoding
// of each value), and a failure is a negative status with a message that
// leaves r || s untouched. The first 64 bytes, read as r || s, go to DER
// and back unchanged whenever neither is zero.
#include "fuzz_support.h"
#include "morvetilcane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const mvt_fuzz::Bytes in(data, data + size);
    unsigned char rs[64];
    std::memset(rs, 0x5A, sizeof rs);
    pubErrmsg = nullptr;
    const int r = mvt_signature_from_der(in.empty() ? nullptr : in.data(), static_cast<int>(size), rs, 64);
    if (r < 0) {
        FUZZ_CHECK(pubErrmsg != nullptr);
        for (unsigned char c : rs) FUZZ_CHECK(c == 0x5A);
    } else {
        FUZZ_CHECK(r == 64);
        unsigned char der[MVT_SIGNATURE_DER_MAX];
        const int n = mvt_signature_to_der(rs, 64, der, sizeof der);
        FUZZ_CHECK(n > 0 && static_cast<size_t>(n) == size && std::memcmp(der, data, size) == 0);
    }
    if (size >= 64) {
        unsigned char der[MVT_SIGNATURE_DER_MAX], back[64];
        const int n = mvt_signature_to_der(data, 64, der, sizeof der);
        const bool zero = mvt_fuzz::equal(data, mvt_fuzz::Bytes(32).data(), 32) ||
                          mvt_fuzz::equal(data + 32, mvt_fuzz::Bytes(32).data(), 32);
        FUZZ_CHECK((n > 0) != zero);
        if (n > 0) {
            FUZZ_CHECK(n <= MVT_SIGNATURE_DER_MAX);
            FUZZ_CHECK(mvt_signature_from_der(der, n, back, 64) == 64 && std::memcmp(back, data, 64) == 0);
        }
    }
    return 0;
}
