// sm3_z and sm3_e: the GB/T 32918.5 Annex A values, and libgcrypt's SM3 over
// the byte layout ENTL || ID || a || b || Gx || Gy || xA || yA built here.
#include "sm2_support.h"

namespace {

using namespace sm2t;

// Checks the two digests used in SM2 signing, Z over identity and public key and e over Z and
// message, against fixed hex values and against a second SM3 implementation. z_layout assembles
// the bytes Z should cover, while our_z and our_e run the library on the same inputs, and the
// tests compare the two results. Output buffers start with a marker byte, so a refused call that
// still writes is noticed.
const char kDefaultId[] = "1234567812345678";

// The Z input block, built from its definition.
Bytes z_layout(const Bytes &id, const Bytes &xa, const Bytes &ya) {
    // The identity's length in bits: 16 bytes give 128, stored high byte first as 00 80. Two bytes
    // hold at most 65535, so the block is right for identities up to 8191 bytes.
    uint32_t bits = static_cast<uint32_t>(id.size() * 8);
    Bytes block{static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    block.insert(block.end(), id.begin(), id.end());
    // These 128 bytes are the curve's a, b, Gx and Gy, 32 bytes each.
    block.insert(block.end(), sm2_par_dig, sm2_par_dig + 128);
    // Pads on the left to 32 bytes, so a 31-byte coordinate gets one zero in front. Coordinates
    // must not exceed 32 bytes, because the unsigned subtraction would wrap.
    Bytes x(32 - xa.size(), 0), y(32 - ya.size(), 0);
    x.insert(x.end(), xa.begin(), xa.end());
    y.insert(y.end(), ya.begin(), ya.end());
    return concat(concat(block, x), y);
}

// Returns the library's code and leaves the digest in z, which is first sized to the 32 bytes
// sm3_z writes.
int our_z(const Bytes &id, const Bytes &xa, const Bytes &ya, Bytes &z) {
    z.assign(32, 0xEE);
    return sm3_z(const_cast<uint8_t *>(id.data()), static_cast<int>(id.size()), const_cast<uint8_t *>(xa.data()),
                 static_cast<int>(xa.size()), const_cast<uint8_t *>(ya.data()), static_cast<int>(ya.size()), z.data());
}
// As our_z, with the message added.
int our_e(const Bytes &id, const Bytes &xa, const Bytes &ya, const Bytes &msg, Bytes &e) {
    e.assign(32, 0xEE);
    return sm3_e(const_cast<uint8_t *>(id.data()), static_cast<int>(id.size()), const_cast<uint8_t *>(xa.data()),
                 static_cast<int>(xa.size()), const_cast<uint8_t *>(ya.data()), static_cast<int>(ya.size()),
                 const_cast<uint8_t *>(msg.data()), static_cast<int>(msg.size()), e.data());
}
// Stops at the terminating zero and leaves it out, so "message digest" becomes 14 bytes.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// GB/T 32918.5 Annex A (tests/vectors/gm-vectors.json sm2-sign-recommended-gbt32918.5-A).
TEST(Sm2Digest, AnnexAZAndE) {
    Bytes z, e;
    ASSERT_EQ(our_z(text(kDefaultId), from_hex(kAnnexPx), from_hex(kAnnexPy), z), 0);
    EXPECT_EQ(to_hex(z), "b2e14c5c79c6df5b85f4fe7ed8db7a262b9da7e07ccb0ea9f4747b8ccda8a4f3");
    ASSERT_EQ(our_e(text(kDefaultId), from_hex(kAnnexPx), from_hex(kAnnexPy), text("message digest"), e), 0);
    EXPECT_EQ(to_hex(e), "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640");
}

TEST(Sm2Digest, ZEqualsLibgcryptSm3OverLayout) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy);
    // Starts with a zero byte, which the 31-byte case slices off and z_layout puts back.
    Bytes x31 = from_hex("00f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020");
    struct Case {
        const char *name;
        Bytes id, xa, ya;
        // Written by hand to check z_layout itself: 2 length bytes, 128 curve bytes and 64
        // coordinate bytes make 194, plus the identity, so 16 bytes give 210.
        std::size_t layout_len;
    } cases[] = {
        {"default ID", text(kDefaultId), x, y, 210},
        {"empty ID", Bytes{}, x, y, 194},
        {"odd ID", text("ALICE123@YAHOO.COM"), x, y, 212},
        {"31-byte x", text(kDefaultId), slice(x31, 1, 31), y, 210},
        {"short coordinates", text(kDefaultId), Bytes{1}, Bytes{}, 210},
        {"8191-byte ID: ENTL 0xFFF8, the largest", Bytes(8191, 0x5A), x, y, 194 + 8191},
    };
    for (const Case &c : cases) {
        Bytes layout = z_layout(c.id, c.xa, c.ya);
        ASSERT_EQ(layout.size(), c.layout_len) << c.name;
        Bytes z;
        ASSERT_EQ(our_z(c.id, c.xa, c.ya, z), 0) << c.name;
        EXPECT_EQ(z, gc_sm3(layout)) << c.name;
    }
    // Pins the byte order in the helper: 128 bits are 00 80, and 8191 * 8 = 65528 is FF F8.
    EXPECT_EQ(z_layout(text(kDefaultId), x, y)[1], 0x80);
    EXPECT_EQ(z_layout(Bytes(8191, 0), x, y)[0], 0xFF);
    EXPECT_EQ(z_layout(Bytes(8191, 0), x, y)[1], 0xF8);
}

// From 8192 bytes on, the bit length no longer fits ENTL's 16 bits (it used
// to wrap: an 8192-byte ID hashed with ENTL = 0 as if it were empty). Both
// digests refuse such an ID and write nothing.
TEST(Sm2Digest, IdentityTooLongForEntlIsRefused) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy);
    // 8192 * 8 is 65536, one more than 16 bits hold. At 65537 bytes the low 16 bits would be 8,
    // the length of a one-byte identity.
    for (std::size_t len : {std::size_t{8192}, std::size_t{8193}, std::size_t{65536}, std::size_t{65537}}) {
        SCOPED_TRACE(len);
        Bytes id(len, 0x5A), z(32, 0xA5), e(32, 0xA5);
        EXPECT_EQ(sm3_z(id.data(), static_cast<int>(len), x.data(), 32, y.data(), 32, z.data()), -1);
        EXPECT_EQ(z, Bytes(32, 0xA5));
        unsigned char msg[] = "message digest";
        EXPECT_EQ(sm3_e(id.data(), static_cast<int>(len), x.data(), 32, y.data(), 32, msg, 14, e.data()), -1);
        EXPECT_EQ(e, Bytes(32, 0xA5));
    }
}

TEST(Sm2Digest, ThirtyOneAndThirtyTwoByteCoordinatesAgree) {
    Bytes x32 = from_hex("00f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020");
    // Has two leading zero bytes, so its short form below is 30 bytes, while x loses one.
    Bytes y32 = from_hex("0000490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13");
    Bytes z32, z31, e32, e31;
    ASSERT_EQ(our_z(text(kDefaultId), x32, y32, z32), 0);
    ASSERT_EQ(our_z(text(kDefaultId), slice(x32, 1, 31), slice(y32, 2, 30), z31), 0);
    EXPECT_EQ(z31, z32);
    // Equal results alone could both be wrong in the same way, so one is also held against the
    // other implementation.
    EXPECT_EQ(z32, gc_sm3(z_layout(text(kDefaultId), x32, y32)));
    ASSERT_EQ(our_e(text(kDefaultId), x32, y32, text("abc"), e32), 0);
    ASSERT_EQ(our_e(text(kDefaultId), slice(x32, 1, 31), slice(y32, 2, 30), text("abc"), e31), 0);
    EXPECT_EQ(e31, e32);
}

// Feeds Z computed by libgcrypt, not by sm3_z, into the expected value, so an error in the
// library's Z cannot cancel out.
TEST(Sm2Digest, EIsSm3OfZAndMessage) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy);
    // With the 32 bytes of Z in front, 31 and 32 give 63 and 64 bytes, on either side of SM3's
    // 64-byte block. Length 0 comes from an empty vector, whose data() may be null, and must still
    // succeed.
    for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{1000}}) {
        Bytes msg = mvt_test::pseudo_random_bytes(len, len + 1);
        Bytes e;
        ASSERT_EQ(our_e(text(kDefaultId), x, y, msg, e), 0) << len;
        Bytes z = gc_sm3(z_layout(text(kDefaultId), x, y));
        EXPECT_EQ(e, gc_sm3(concat(z, msg))) << len;
    }
}

// Each case has one length out of range and the rest valid, so the refusal can be pinned to that
// length.
TEST(Sm2Digest, RefusedLengthsLeaveOutputUntouched) {
    // c33 backs both coordinates in every case, so even a length of 33 stays within real storage.
    Bytes id = text(kDefaultId), c33(33, 1), c32(32, 1), msg = text("m");
    struct Case {
        const char *name;
        int id_len, xa_len, ya_len, msg_len;
    } cases[] = {
        {"xa 33", 16, 33, 32, 1}, {"ya 33", 16, 32, 33, 1}, {"xa -1", 16, -1, 32, 1},
        {"ya -1", 16, 32, -1, 1}, {"id -1", -1, 32, 32, 1}, {"msg -1 (e only)", 16, 32, 32, -1},
    };
    for (const Case &c : cases) {
        Bytes z(32, 0xEE), e(32, 0xEE);
        // sm3_z takes no message, so the case with a negative message length applies to sm3_e
        // alone.
        if (c.msg_len >= 0) {
            EXPECT_EQ(sm3_z(id.data(), c.id_len, c33.data(), c.xa_len, c33.data(), c.ya_len, z.data()), -1) << c.name;
            EXPECT_EQ(z, Bytes(32, 0xEE)) << c.name;
        }
        EXPECT_EQ(
            sm3_e(id.data(), c.id_len, c33.data(), c.xa_len, c33.data(), c.ya_len, msg.data(), c.msg_len, e.data()), -1)
            << c.name;
        EXPECT_EQ(e, Bytes(32, 0xEE)) << c.name;
    }
}

}  // namespace
