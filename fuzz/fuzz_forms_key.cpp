// mvt_key_import over any bytes (DER or PEM): it never reads past its input,
// a failure is a negative status with a message and leaves both texts
// untouched, and a key it accepts exports (PKCS #8 or SPKI, DER and PEM) and
// imports again to the same texts. An uncompressed SPKI it accepts is the
// very bytes the export writes.
#include <memory>

#include "fuzz_support.h"
#include "morvetilcane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    const mvt_fuzz::Bytes in(data, data + size);
    unsigned char prv[65], pub[129];
    std::memset(prv, 0x5A, sizeof prv);
    std::memset(pub, 0x5A, sizeof pub);
    pubErrmsg = nullptr;
    const int r = mvt_key_import(in.empty() ? nullptr : in.data(), static_cast<int>(size), prv, pub);
    if (r < 0) {
        FUZZ_CHECK(pubErrmsg != nullptr);
        for (unsigned char c : prv) FUZZ_CHECK(c == 0x5A);
        for (unsigned char c : pub) FUZZ_CHECK(c == 0x5A);
        return 0;
    }
    FUZZ_CHECK(r == 0 || r == 1);
    FUZZ_CHECK(pub[128] == 0);
    if (r == 0) FUZZ_CHECK(prv[0] == 0x5A);
    for (int form : {MVT_FORM_DER, MVT_FORM_PEM}) {
        unsigned char out[MVT_PKCS8_PEM_LEN];
        const int n = r == 1 ? mvt_private_key_export(prv, pub, form, out, sizeof out)
                             : mvt_public_key_export(pub, form, out, sizeof out);
        FUZZ_CHECK(n > 0);
        unsigned char prv2[65] = {0}, pub2[129] = {0};
        FUZZ_CHECK(mvt_key_import(out, n, prv2, pub2) == r);
        FUZZ_CHECK(std::memcmp(pub, pub2, sizeof pub) == 0);
        if (r == 1) FUZZ_CHECK(std::memcmp(prv, prv2, sizeof prv) == 0);
        // DER is canonical: an uncompressed SPKI, which has no optional
        // parts, is accepted only as the bytes the export writes.
        const bool canonical = form == MVT_FORM_DER && r == 0 && size == MVT_SPKI_DER_LEN && data[24] == 0x04;
        if (canonical) FUZZ_CHECK(std::memcmp(out, data, size) == 0);
    }
    return 0;
}
