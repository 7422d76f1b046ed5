// The cores' entry points in one round trip: a generated key signs and
// verifies, encrypts and decrypts, and a damaged ciphertext is refused.
// (Their constant time is checked by tests/consttime/ct_check.cpp.)
#include "sm2_support.h"

namespace {

TEST(Sm2Cores, KeyGenSignVerifyEncryptDecrypt) {
    unsigned char x[32], y[32], d[32], e[32], r[32], s[32], m[32], ct[128], out[32];
    int a = 0, b = 0, c = 0;
    std::memset(e, 0x5a, sizeof e);
    std::memset(m, 0x33, sizeof m);
    ZelvoSM2KeyGen(x, &a, y, &b, d, &c);
    ZelvoSM2Sign(e, 32, d, 32, r, &a, s, &b);
    EXPECT_EQ(ZelvoSM2Verify(e, 32, r, 32, s, 32, x, 32, y, 32), 1);
    EXPECT_EQ(ZelvoSM2Encrypt(m, 32, x, 32, y, 32, ct), 128);
    EXPECT_EQ(ZelvoSM2Decrypt(ct, 128, d, 32, out), 32);
    ct[100] ^= 1;
    EXPECT_EQ(ZelvoSM2Decrypt(ct, 128, d, 32, out), -1);
}

}  // namespace
