// The wrapping of the ephemeral secrets (enrand, derand, sm2_set_enkey) and
// the key derivation kdf_key at its edges.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <vector>

#include "morvetilcane.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;

// FIPS 197, Appendix C.1: the wrap is AES-128 under the key that was set.
TEST(Wrap, IsAes128EcbUnderTheKeySet) {
    Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
    ASSERT_EQ(sm2_set_enkey(key.data()), 0);
    // The input is one 16-byte block written twice, and both halves must wrap to the same 69c4...
    // block. A chaining mode would give a different second half, so the repeated block pins down
    // ECB.
    Bytes r = from_hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ASSERT_EQ(enrand(r.data(), 32), 0);
    EXPECT_EQ(to_hex(r), "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_EQ(derand(r.data(), 32), 0);
    EXPECT_EQ(to_hex(r), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

TEST(Wrap, RoundTripAndEqualHalves) {
    Bytes key = pseudo_random_bytes(16, 1);
    ASSERT_EQ(sm2_set_enkey(key.data()), 0);
    // The inequality matters as much as the round trip: a wrap that did nothing would still pass
    // the round trip.
    for (uint64_t seed = 0; seed < 8; ++seed) {
        Bytes plain = pseudo_random_bytes(32, seed + 100);
        Bytes r = plain;
        ASSERT_EQ(enrand(r.data(), 32), 0);
        EXPECT_NE(r, plain);
        ASSERT_EQ(derand(r.data(), 32), 0);
        EXPECT_EQ(r, plain);
    }
    Bytes half = pseudo_random_bytes(16, 7);
    Bytes r = half;
    r.insert(r.end(), half.begin(), half.end());
    ASSERT_EQ(enrand(r.data(), 32), 0);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 16), Bytes(r.begin() + 16, r.end()));
    EXPECT_NE(Bytes(r.begin(), r.begin() + 16), half);
}

// Unwrapping under the wrong key still returns 0 and just yields a different value. The return
// code therefore cannot tell a caller that the key was replaced between enrand and derand.
TEST(Wrap, ChangingTheKeyInvalidatesWrappedValues) {
    Bytes k1 = pseudo_random_bytes(16, 2), k2 = pseudo_random_bytes(16, 3);
    Bytes plain = pseudo_random_bytes(32, 4), r = plain;
    ASSERT_EQ(sm2_set_enkey(k1.data()), 0);
    ASSERT_EQ(enrand(r.data(), 32), 0);
    ASSERT_EQ(sm2_set_enkey(k2.data()), 0);
    ASSERT_EQ(derand(r.data(), 32), 0);
    EXPECT_NE(r, plain);
}

TEST(Wrap, RefusalsNeverLeaveAValueUnwrapped) {
    EXPECT_EQ(sm2_set_enkey(nullptr), -1);
    // None of these lengths is a multiple of 16. A refusal must clear the whole buffer, including
    // the full first block of the 20- and 33-byte cases, so that no caller goes on with a plain
    // value.
    for (int len : {1, 15, 20, 33}) {
        Bytes r(static_cast<std::size_t>(len), 0x5a);
        EXPECT_EQ(enrand(r.data(), len), -1) << len;
        EXPECT_EQ(r, Bytes(r.size(), 0)) << "zeroed";
        // The refused enrand has just zeroed r, so it is filled again; otherwise the check after
        // derand would pass without derand clearing anything.
        r.assign(r.size(), 0x5a);
        EXPECT_EQ(derand(r.data(), len), -1) << len;
        EXPECT_EQ(r, Bytes(r.size(), 0));
    }
    // -16 is divisible by 16, so a check on the remainder alone would let it through; the sign has
    // to be tested too.
    Bytes r(32, 0x5a);
    EXPECT_EQ(enrand(r.data(), -16), -1);
    EXPECT_EQ(derand(r.data(), -16), -1);
    EXPECT_EQ(r, Bytes(32, 0x5a)) << "a negative length writes nothing";
    EXPECT_EQ(enrand(nullptr, 32), -1);
    EXPECT_EQ(derand(nullptr, 32), -1);
    // With length 0 there is nothing to read or write, so a null pointer is accepted here, while
    // the same pointer with length 32 is refused.
    EXPECT_EQ(enrand(nullptr, 0), 0);
}

// kdf_key against SM3(z || ct) composed with libgcrypt, over block edges.
TEST(KdfKey, MatchesSm3CounterModeOfLibgcrypt) {
    mvt_test::init_gcrypt();
    for (int zlen : {0, 1, 128, 200}) {
        Bytes z = pseudo_random_bytes(static_cast<std::size_t>(zlen), static_cast<uint64_t>(zlen));
        for (int klen : {0, 1, 16, 31, 32, 33, 48, 64, 100}) {
            Bytes expect;
            // The counter starts at 1 and each round adds 32 bytes. For klen 33, rounds 1 and 2
            // give 64 bytes, which are then cut to 33; for klen 0 no round runs.
            for (uint32_t ct = 1; expect.size() < static_cast<std::size_t>(klen); ++ct) {
                Bytes in = z;
                // The counter goes in as four bytes, high byte first: ct = 1 appends 00 00 00 01.
                for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<uint8_t>(ct >> s));
                uint8_t d[32];
                gcry_md_hash_buffer(GCRY_MD_SM3, d, in.data(), in.size());
                expect.insert(expect.end(), d, d + 32);
            }
            expect.resize(static_cast<std::size_t>(klen));
            Bytes out(static_cast<std::size_t>(klen) + 1, 0xee);
            ASSERT_EQ(kdf_key(z.data(), zlen, klen, out.data()), 1);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + klen), expect) << zlen << " " << klen;
            EXPECT_EQ(out.back(), 0xee) << "nothing beyond klen";
        }
    }
}

// Null pointers are refused in the same way as negative lengths. The calls share one out buffer,
// so the single comparison near the end covers them together.
TEST(KdfKey, NegativeLengthsWriteNothing) {
    Bytes z(128, 1), out(32, 0xee);
    EXPECT_EQ(kdf_key(z.data(), 128, -1, out.data()), 0);
    EXPECT_EQ(kdf_key(z.data(), -1, 16, out.data()), 0);
    EXPECT_EQ(kdf_key(nullptr, 16, 16, out.data()), 0);
    EXPECT_EQ(kdf_key(z.data(), 128, 16, nullptr), 0);
    EXPECT_EQ(out, Bytes(32, 0xee));
    EXPECT_EQ(kdf_key(z.data(), 128, 0, nullptr), 1);
}

}  // namespace
