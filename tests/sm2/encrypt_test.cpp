// kdf, ZelvoSM2Encrypt and ZelvoSM2Decrypt: the GB/T 32918.5 Annex C example
// through the random-scalar seam, the derived refusal records, libgcrypt
// interoperation, and the failure paths with outmsg wiped.
#include "sm2_support.h"

namespace {

using namespace sm2t;

// tests/vectors/gm-vectors.json sm2-enc-recommended-gbt32918.5-C (GB/T 32918.5 Annex C).
const char kAnnexCMsg[] = "encryption standard";
const char kAnnexCK[] = "59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bc21";
// The leading 04 is the first byte of the x coordinate, not a point-format prefix: the two strings
// make 128 hex digits, so C1 is just x and y at 32 bytes each.
const char kAnnexCC1[] =
    "04ebfc718e8d1798620432268e77feb6415e2ede0e073c0f4f640ecd2e149a73e858f9d81e5430a57b36daab8f950a3c64e6ee6a63094d9928"
    "3aff767e124df0";
const char kAnnexCC2[] = "21886ca989ca9c7d58087307ca93092d651efa";
const char kAnnexCC3[] = "59983c18f809e262923c53aec295d30383b54e39d609d160afcb1908d0bd8766";
// x2 and y2 are the key derivation input for this example.
const char kAnnexCX2[] = "335e18d751e51f040e27d468138b7ab1dc86ad7f981d7d416222fd6ab3ed230d";
const char kAnnexCY2[] = "ab743ebcfb22d64f7b6ab791f70658f25b48fa93e54064fdbfbed3f0bd847ac9";
// C2 is the message XORed with this 19-byte stream: the first byte 'e' is 0x65, and 0x65 ^ 0x44 =
// 0x21, which is how kAnnexCC2 begins.
const char kAnnexCT[] = "44e60fdbf0bae81437665374bef26749046c9e";

// tests/vectors/gm-vectors.json derived-sm2-dec-kdf-zero-1byte: a one-byte key stream of 0
// (derived for this project, cross-checked against OpenSSL).
const char kZeroK[] = "59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bec8";
const char kZeroC1[] =
    "d2951672d6c107a878426a2722c21a58e5ccd91ae897e1cda5b23e851a27bc42228e0a6cd8a2b6b27dde20c933072156cfc3b1c5af2fa6ebd8"
    "7c661dd7f55651";
// 0x61 is the letter 'a' itself: XOR with a zero key byte leaves the plaintext unchanged, so this
// record would expose its message.
const char kZeroC2[] = "61";
const char kZeroC3[] = "b41b9f6cd47699394d29785599ec7feae3e5a9d021566ce51d7f4c4f1d4c8e70";

// The layout is C1, C2, C3, with the hash last: 64 + 19 + 32 = 115 bytes. The offsets used in the
// tests below depend on this order.
Bytes annex_c_ciphertext() { return from_hex(std::string(kAnnexCC1) + kAnnexCC2 + kAnnexCC3); }
// strlen leaves out the terminating NUL, so the Annex C message is 19 bytes long.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// Returns kdf's own result: 1 for a usable stream, 0 when it is empty or all zero.
int our_kdf(const Bytes &x2, const Bytes &y2, int klen, Bytes &out) {
    // One extra byte holding 0xEE stands guard after the stream. A zero or negative klen still
    // gets a one-byte buffer, so t[0] can be inspected in those cases.
    out.assign(static_cast<std::size_t>(klen > 0 ? klen : 0) + 1, 0xEE);
    return kdf(const_cast<uint8_t *>(x2.data()), const_cast<uint8_t *>(y2.data()), klen, out.data());
}

// The KDF by its definition over libgcrypt's SM3.
Bytes gc_kdf(const Bytes &x2, const Bytes &y2, std::size_t klen) {
    Bytes out;
    // The counter starts at 1, not 0, and each round adds one 32-byte digest until klen is
    // covered.
    for (uint32_t ct = 1; out.size() < klen; ++ct) {
        Bytes block = concat(x2, y2);
        // The counter is appended as four bytes, most significant first: ct = 1 gives 00 00 00 01.
        for (int i = 3; i >= 0; --i) block.push_back(static_cast<uint8_t>(ct >> (8 * i)));
        Bytes h = gc_sm3(block);
        out.insert(out.end(), h.begin(), h.end());
    }
    // Cuts the surplus of the last digest: for klen = 33 two rounds make 64 bytes, of which 33
    // stay.
    out.resize(klen);
    return out;
}

TEST(Sm2Kdf, AnnexCKeyStreamAndBlockBoundaries) {
    Bytes x2 = from_hex(kAnnexCX2), y2 = from_hex(kAnnexCY2), t;
    ASSERT_EQ(our_kdf(x2, y2, 19, t), 1);
    EXPECT_EQ(to_hex(slice(t, 0, 19)), kAnnexCT);
    EXPECT_EQ(t[19], 0xEE);  // nothing beyond klen
    // The lengths sit on both sides of the 32-byte digest boundaries. 1000 needs 32 rounds, the
    // last giving only 8 bytes.
    for (int klen : {1, 31, 32, 33, 64, 65, 1000}) {
        ASSERT_EQ(our_kdf(x2, y2, klen, t), 1) << klen;
        EXPECT_EQ(slice(t, 0, static_cast<std::size_t>(klen)), gc_kdf(x2, y2, static_cast<std::size_t>(klen))) << klen;
        EXPECT_EQ(t[static_cast<std::size_t>(klen)], 0xEE) << klen;
    }
    // The 33rd byte is the first of the ct = 2 block.
    EXPECT_NE(slice(gc_kdf(x2, y2, 33), 32, 1), slice(gc_kdf(x2, y2, 1), 0, 1));
}

TEST(Sm2Kdf, EmptyAndAllZeroStreamsGiveZero) {
    Bytes x2 = from_hex(kAnnexCX2), y2 = from_hex(kAnnexCY2), t;
    EXPECT_EQ(our_kdf(x2, y2, 0, t), 0);
    EXPECT_EQ(t[0], 0xEE);
    EXPECT_EQ(our_kdf(x2, y2, -1, t), 0);
    EXPECT_EQ(t[0], 0xEE);
    // The shared point of the zero-key-stream record.
    Bytes c1 = from_hex(kZeroC1);
    // d * C1 is the point the decrypting side derives, so this rebuilds the KDF input from the
    // record without needing k.
    Bytes shared = GcCurve().mul(from_hex(kAnnexD), slice(c1, 0, 32), slice(c1, 32, 32));
    ASSERT_EQ(shared.size(), 64u);
    ASSERT_EQ(our_kdf(slice(shared, 0, 32), slice(shared, 32, 32), 1, t), 0);
    EXPECT_EQ(t[0], 0x00);
    // The second stream byte is not zero, so the same point is acceptable for a two-byte message:
    // the refusal depends on the whole requested stream, not on its first byte.
    EXPECT_EQ(our_kdf(slice(shared, 0, 32), slice(shared, 32, 32), 2, t), 1);
}

TEST(Sm2Encrypt, AnnexCExampleWithFixedNonce) {
    FixedScalars seam({from_hex(kAnnexCK)});
    Bytes ct = our_encrypt(text(kAnnexCMsg), from_hex(kAnnexPx), from_hex(kAnnexPy));
    // A single draw shows that the first scalar was accepted with no retry.
    EXPECT_EQ(seam.drawn(), 1u);
    EXPECT_EQ(ct, annex_c_ciphertext());
}

TEST(Sm2Decrypt, AnnexCExample) {
    Bytes out;
    EXPECT_EQ(our_decrypt(annex_c_ciphertext(), from_hex(kAnnexD), out), 19);
    EXPECT_EQ(out, text(kAnnexCMsg));
}

TEST(Sm2Decrypt, AllZeroKeyStreamRecordRefused) {
    Bytes ct = from_hex(std::string(kZeroC1) + kZeroC2 + kZeroC3), out;
    EXPECT_EQ(our_decrypt(ct, from_hex(kAnnexD), out), -1);
    EXPECT_EQ(out, Bytes(1, 0));  // wiped: neither key stream nor candidate
}

TEST(Sm2Encrypt, AllZeroKeyStreamDrawsAgain) {
    // The record's k is drawn first; encryption must discard it and use k1.
    Bytes msg = text("a"), k1 = from_hex(kAnnexCK);
    Bytes expect;
    {
        // The inner scope ends this seam before the next one is set up, so the reference
        // ciphertext uses k1 alone.
        FixedScalars seam({k1});
        expect = our_encrypt(msg, from_hex(kAnnexPx), from_hex(kAnnexPy));
    }
    // The order matters: kZeroK must come first to force the rejection, with k1 left for the
    // second attempt.
    FixedScalars seam({from_hex(kZeroK), k1});
    Bytes ct = our_encrypt(msg, from_hex(kAnnexPx), from_hex(kAnnexPy));
    EXPECT_EQ(seam.drawn(), 2u);
    // 64 + 1 + 32 bytes. Asserted, because the slices below need the full length.
    ASSERT_EQ(ct.size(), 97u);
    EXPECT_EQ(ct, expect);
    EXPECT_NE(to_hex(slice(ct, 0, 64)), kZeroC1);
    EXPECT_EQ(slice(ct, 0, 64), GcCurve().mul(k1));  // C1 = k1*G
    Bytes out;
    EXPECT_EQ(our_decrypt(ct, from_hex(kAnnexD), out), 1);
    EXPECT_EQ(out, msg);
    // Only the record's k: its C1 is what the first attempt computed.
    EXPECT_EQ(to_hex(GcCurve().mul(from_hex(kZeroK))), kZeroC1);
}

TEST(Sm2Encrypt, RoundTripLengthsAndFreshness) {
    KeyPair k = our_keygen();
    for (std::size_t len :
         {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{64}, std::size_t{1000}}) {
        Bytes msg = mvt_test::pseudo_random_bytes(len, len);
        int rc = 0;
        Bytes a = our_encrypt(msg, k.x, k.y, &rc), b = our_encrypt(msg, k.x, k.y);
        // The overhead is fixed at 96 bytes, 64 for C1 and 32 for C3, so a 33-byte message gives
        // 129.
        ASSERT_EQ(rc, static_cast<int>(len + 96)) << len;
        ASSERT_EQ(b.size(), len + 96) << len;
        EXPECT_NE(slice(a, 0, 64), slice(b, 0, 64)) << len;
        EXPECT_NE(slice(a, 64, len), slice(b, 64, len)) << len;
        EXPECT_NE(slice(a, 64 + len, 32), slice(b, 64 + len, 32)) << len;
        Bytes out;
        EXPECT_EQ(our_decrypt(a, k.d, out), static_cast<int>(len)) << len;
        EXPECT_EQ(out, msg) << len;
        EXPECT_EQ(our_decrypt(b, k.d, out), static_cast<int>(len)) << len;
        EXPECT_EQ(out, msg) << len;
    }
}

TEST(Sm2Encrypt, RefusedInputs) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy), msg = text("m");
    Bytes y_off = y;
    // For a given x only y and p - y lie on the curve, so changing the low bit of y leaves it.
    y_off[31] ^= 1;
    struct Case {
        const char *name;
        Bytes x, y;
        int msglen;
    } cases[] = {
        {"empty message", x, y, 0},
        {"negative length", x, y, -1},
        {"off the curve", x, y_off, 1},
        {"x = p", from_hex(kP), y, 1},
        {"(0, 0)", Bytes(32, 0), Bytes(32, 0), 1},
        {"33-byte x", concat(Bytes{0}, x), y, 1},
        {"33-byte y", x, concat(Bytes{0}, y), 1},
    };
    for (const Case &c : cases) {
        // A scalar is on offer in every case, so a zero draw count means that the input was
        // refused before a nonce was requested.
        FixedScalars seam({from_hex(kAnnexCK)});
        // 97 bytes is the room a one-byte message needs. The 0xAA fill reveals any write,
        // including a wipe.
        Bytes out(97, 0xAA);
        EXPECT_EQ(ZelvoSM2Encrypt(msg.data(), c.msglen, const_cast<uint8_t *>(c.x.data()), static_cast<int>(c.x.size()),
                                  const_cast<uint8_t *>(c.y.data()), static_cast<int>(c.y.size()), out.data()),
                  -1)
            << c.name;
        EXPECT_EQ(out, Bytes(97, 0xAA)) << c.name;  // refused before any work
        EXPECT_EQ(seam.drawn(), 0u) << c.name;
    }
}

TEST(Sm2Decrypt, ShortCiphertexts) {
    Bytes ct = annex_c_ciphertext(), out;
    Bytes d = from_hex(kAnnexD);
    // Anything shorter than C1 plus C3 (96 bytes) returns 0, which callers can tell apart from the
    // -1 of a failed decryption.
    EXPECT_EQ(our_decrypt(slice(ct, 0, 95), d, out), 0);
    EXPECT_EQ(our_decrypt(Bytes{}, d, out), 0);
    // 96 bytes: an empty key stream, which counts as all zero.
    EXPECT_EQ(our_decrypt(concat(slice(ct, 0, 64), slice(ct, ct.size() - 32, 32)), d, out), -1);
    uint8_t sink = 0;
    // Called directly, since a Bytes value cannot carry a negative length.
    EXPECT_EQ(ZelvoSM2Decrypt(ct.data(), -5, d.data(), 32, &sink), 0);
}

TEST(Sm2Decrypt, AnyChangedByteFailsAndWipes) {
    Bytes ct = annex_c_ciphertext(), d = from_hex(kAnnexD), out;
    // Covers all 115 positions: 0 to 63 in C1, 64 to 82 in C2 and 83 to 114 in C3. A change in C2
    // or C3 leaves the point valid, so there the hash comparison has to catch it.
    for (std::size_t i = 0; i < ct.size(); ++i) {
        ct[i] ^= 0x01;
        EXPECT_EQ(our_decrypt(ct, d, out), -1) << "byte " << i;
        EXPECT_EQ(out, Bytes(19, 0)) << "byte " << i;
        // Undone before the next round, so exactly one byte differs each time; the decryption
        // after the loop confirms that the original is back.
        ct[i] ^= 0x01;
    }
    EXPECT_EQ(our_decrypt(ct, d, out), 19);
}

TEST(Sm2Decrypt, BadC1AndKeys) {
    // tail is C2 and C3, 51 bytes, so the cases can replace C1 and keep the plaintext length at
    // 19.
    Bytes good = annex_c_ciphertext(), d = from_hex(kAnnexD), tail = slice(good, 64, good.size() - 64);
    Bytes p = from_hex(kP);
    // derived-sm2-dec-badC1-not-on-curve (y + 1), derived-sm2-dec-badC1-all-zero,
    // and a C1 with x = p.
    Bytes y_plus = slice(good, 32, 32);
    // The last byte is 0xf0, so adding one causes no carry.
    y_plus[31] += 1;
    struct Case {
        const char *name;
        Bytes ct, d;
    } cases[] = {
        {"C1 off the curve", concat(concat(slice(good, 0, 32), y_plus), tail), d},
        {"C1 all zero", concat(Bytes(64, 0), tail), d},
        {"C1 x = p", concat(concat(p, slice(good, 32, 32)), tail), d},
        {"33-byte d", good, concat(Bytes{0}, d)},
        {"d = 0", good, Bytes(32, 0)},
        {"d = n", good, from_hex(kN)},
        {"wrong d", good, from_hex("0000000000000000000000000000000000000000000000000000000000000002")},
    };
    for (const Case &c : cases) {
        Bytes out;
        EXPECT_EQ(our_decrypt(c.ct, c.d, out), -1) << c.name;
        EXPECT_EQ(out, Bytes(19, 0)) << c.name;
    }
    // A small key given in 2 bytes, and as d + n (< 2^256): the same key.
    Bytes small = from_hex("3039"), pub = GcCurve().mul(small);
    Bytes ct = our_encrypt(text("short key"), slice(pub, 0, 32), slice(pub, 32, 32));
    Bytes d_plus_n, out;
    {
        // The sum is computed as a plain integer, without reduction, so decryption has to treat n
        // + 12345 as 12345.
        Mpi dm(small), nm(kN), sum;
        gcry_mpi_add(sum.m, dm.m, nm.m);
        d_plus_n = sum.bytes32();
    }
    EXPECT_EQ(our_decrypt(ct, small, out), 9);
    EXPECT_EQ(out, text("short key"));
    EXPECT_EQ(our_decrypt(ct, d_plus_n, out), 9);
    EXPECT_EQ(our_decrypt(ct, concat(Bytes(30, 0), small), out), 9);
}

// libgcrypt hashes x2 and y2 at their minimal length: where one of them
// starts with a zero byte it disagrees with the standard (and OpenSSL), so
// such cases are only checked against the standard's layout.
bool shared_has_leading_zero(const Bytes &ct, const Bytes &d) {
    Bytes shared = GcCurve().mul(d, slice(ct, 0, 32), slice(ct, 32, 32));
    // Index 0 is the top byte of x2 and index 32 that of y2. Roughly one random point in 128 has a
    // zero in either place.
    return shared[0] == 0 || shared[32] == 0;
}

TEST(Sm2Encrypt, InteroperatesWithLibgcrypt) {
    KeyPair k = our_keygen();
    // Skipped cases are not counted, so these totals show how much was really compared in each
    // direction.
    int checked_ours = 0, checked_theirs = 0;
    for (std::size_t len :
         {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{64}, std::size_t{1000}}) {
        Bytes msg = mvt_test::pseudo_random_bytes(len, 1000 + len);
        msg[0] |= 1;  // libgcrypt returns the plaintext as a number: no leading zero byte
        Bytes ours = our_encrypt(msg, k.x, k.y);
        ASSERT_EQ(ours.size(), len + 96);
        Bytes plain;
        if (!shared_has_leading_zero(ours, k.d)) {
            ASSERT_TRUE(gc_decrypt(ours, k.d, k.x, k.y, plain)) << len;
            EXPECT_EQ(plain, msg) << len;
            ++checked_ours;
        }
        Bytes theirs = gc_encrypt(msg, k.x, k.y);
        ASSERT_EQ(theirs.size(), len + 96) << len;
        if (!shared_has_leading_zero(theirs, k.d)) {
            EXPECT_EQ(our_decrypt(theirs, k.d, plain), static_cast<int>(len)) << len;
            EXPECT_EQ(plain, msg) << len;
            ++checked_theirs;
        }
    }
    // Of six lengths at most two may be skipped per direction; without this bound the test could
    // pass having compared nothing.
    EXPECT_GE(checked_ours, 4);
    EXPECT_GE(checked_theirs, 4);
}

}  // namespace
