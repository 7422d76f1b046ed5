// The SM2 curve domain of GB/T 32918.5 as the public interface states it, and
// key generation. The arithmetic's own constants live in sm2/curve; a test
// reads Ecc256 and compares them. Every operation works on its own stack, so
// the SM2 cores are re-entrant.
#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/curve/curve.h"
#include "sm2/random.h"
#include "sm2/sm2_bytes.h"

extern "C" {

const FPECC Ecc256 = {
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
    "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
};

// clang-format off
const unsigned char sm2_par_dig[128] = {
    // a
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,
    // b
    0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7,
    0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93,
    // Gx
    0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
    0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7,
    // Gy
    0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
    0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0,
};
// clang-format on

// d is drawn in [1, n-1] and drawn again while d = n-1, which leaves 1 + d
// invertible mod n for signing. Should the OS generator fail, all three
// outputs are zero-filled: d = 0 is no key and (0, 0) is no point, so nothing
// made from them verifies or decrypts.
void ZelvoSM2KeyGen(unsigned char *wx, int *wxlen, unsigned char *wy, int *wylen, unsigned char *privkey,
                    int *privkeylen) {
    using namespace mvt;
    curve::Scalar d;
    curve::JacobianPoint p;
    WipeOnExit<curve::Scalar> wipe_d(d);
    WipeOnExit<curve::JacobianPoint> wipe_p(p);

    *wxlen = *wylen = *privkeylen = sm2::kFieldBytes;
    bool ok;
    for (;;) {
        ok = sm2::sm2_random_scalar(d);
        if (!ok) break;
        CONSTTIME_SECRET(&d, sizeof d);
        uint64_t is_top = curve::scalar_equal(d, curve::scalar_order_minus_1());
        CONSTTIME_DECLASSIFY(&is_top, sizeof is_top);
        if (!is_top) break;  // public: a rejected draw is discarded
    }
    if (ok) {
        curve::base_mul(p, d);
        ok = curve::point_to_bytes(wx, wy, p);  // never infinity for 1 <= d < n
        CONSTTIME_DECLASSIFY(&ok, sizeof ok);
        CONSTTIME_DECLASSIFY(wx, 32);  // the public key
        CONSTTIME_DECLASSIFY(wy, 32);
    }
    if (!ok) {
        std::memset(wx, 0, 32);
        std::memset(wy, 0, 32);
        std::memset(privkey, 0, 32);
        return;
    }
    curve::scalar_to_bytes(privkey, d);
    CONSTTIME_DECLASSIFY(privkey, 32);  // handed to the caller
}

}  // extern "C"
