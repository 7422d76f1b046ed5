// A null pointer in every pointer position of every function that takes
// one: each call answers with the failure result its header comment states,
// and writes nothing it was not given room for. The SM3 and SM2 cores used
// to crash on some of these (ZelvoSM3, sm3_*, sm3_hmac*, ZelvoSM2KeyGen,
// ZelvoSM2Sign, ZelvoSM2Encrypt, ZelvoSM2Decrypt, sm3_z, sm3_e, kdf).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"
#include "morvetilcane.h"

namespace {

using hardening_test::Bytes;
using hardening_test::kPrv;
using hardening_test::kPub;

// Calls the library with a null pointer in one position after another and compares an int outcome
// per call with the one a table row expects. Functions that return nothing are turned into an int
// by checking that three marked buffers and three lengths kept their starting values, so they fit
// the same table as functions that return a code. Each test owns one Buffers object, which its row
// lambdas capture by reference, and the rows run in table order. Outside the tables, two tests go
// on to check that a refused call leaves a hash context, or the output buffers, as they were.
constexpr unsigned char kFill = 0x5A;

// One table line. The call is stored and not run while the table is built, so nothing touches the
// shared buffers until expect_rows reaches the row. The lambdas capture the test's locals by
// reference, so a row must not outlive them.
struct Row {
    std::string name;
    std::function<int()> call;
    // The meaning depends on the row: for a void function 1 means the wrapper's check held, for
    // the others it is the function's own return value, such as -1 from ZelvoSM2Decrypt or 0 from
    // kdf.
    int expected;
};

// Uses EXPECT and not ASSERT, so a mismatch is reported under the row's name and the rows after it
// still run.
void expect_rows(const std::vector<Row> &rows) {
    for (const Row &row : rows) EXPECT_EQ(row.call(), row.expected) << row.name;
}

// Buffers the rows write into, refilled before each call that checks them.
struct Buffers {
    // 256 bytes are more than any row asks for; the longest output, the ciphertext of a 5-byte
    // message, takes 101. A stray write inside that room is therefore caught by the comparison and
    // does not run past the vector.
    Bytes a = Bytes(256, kFill), b = Bytes(256, kFill), c = Bytes(256, kFill);
    // -7 is no length a call could report, so a length that was stored, even a 0, shows up as a
    // change.
    int la = -7, lb = -7, lc = -7;
    // Left out of both refill and untouched, so its state carries over from one step to the next
    // in the context sequences of Sm3AndHmac.
    sm3_context ctx{};
    // Restores contents as well as size. It has to run before a check, because rows that look only
    // at a return code may leave real output behind for the next row.
    void refill() {
        a.assign(256, kFill);
        b.assign(256, kFill);
        c.assign(256, kFill);
        la = lb = lc = -7;
    }
    // Compares whole buffers, not just the bytes an output would fill, and all three lengths. A
    // single zero byte written to a[0], or one length changed from -7 to 32, makes it false.
    bool untouched() const {
        return a == Bytes(256, kFill) && b == Bytes(256, kFill) && c == Bytes(256, kFill) && la == -7 && lb == -7 &&
               lc == -7;
    }
};

// 1 when the call left every buffer as it was, else 0.
int untouched_after(Buffers &buf, const std::function<void()> &call) {
    // Refilling first ties the verdict to this call alone, whatever earlier rows wrote.
    buf.refill();
    call();
    // An int and not a bool, to match Row::call, whose result is compared with an int.
    return buf.untouched() ? 1 : 0;
}

// First nulls single positions in a table, then mixes refused and accepted calls on one live
// context and compares the digest with that of the one-call function.
TEST(NullArguments, Sm3AndHmac) {
    Buffers buf;
    // Both arrays carry a terminating zero, but the calls pass length 3, so the zero is never
    // hashed or used as key.
    unsigned char msg[] = "abc", key[] = "key";
    sm3_context *no_ctx = nullptr;
    unsigned char *none = nullptr;
    // Beware of the 1 in the two sm3_file rows: there it is the function's own failure code, not
    // the verdict of untouched_after.
    expect_rows({
        {"sm3_starts(null)", [&] { return untouched_after(buf, [&] { sm3_starts(no_ctx); }); }, 1},
        {"sm3_update(null ctx)", [&] { return untouched_after(buf, [&] { sm3_update(no_ctx, msg, 3); }); }, 1},
        {"sm3_finish(null ctx)", [&] { return untouched_after(buf, [&] { sm3_finish(no_ctx, buf.a.data()); }); }, 1},
        {"ZelvoSM3(null input, 3)", [&] { return untouched_after(buf, [&] { ZelvoSM3(none, 3, buf.a.data()); }); }, 1},
        {"ZelvoSM3(null output)", [&] { return untouched_after(buf, [&] { ZelvoSM3(msg, 3, none); }); }, 1},
        {"sm3_file(null path)", [&] { return sm3_file(nullptr, buf.a.data()); }, 1},
        {"sm3_file(null output)", [&] { return sm3_file(const_cast<char *>("/dev/null"), none); }, 1},
        {"sm3_hmac_starts(null ctx)", [&] { return untouched_after(buf, [&] { sm3_hmac_starts(no_ctx, key, 3); }); },
         1},
        {"sm3_hmac_update(null ctx)", [&] { return untouched_after(buf, [&] { sm3_hmac_update(no_ctx, msg, 3); }); },
         1},
        {"sm3_hmac_finish(null ctx)",
         [&] { return untouched_after(buf, [&] { sm3_hmac_finish(no_ctx, buf.a.data()); }); }, 1},
        {"sm3_hmac(null key, 3)",
         [&] { return untouched_after(buf, [&] { sm3_hmac(none, 3, msg, 3, buf.a.data()); }); }, 1},
        {"sm3_hmac(null input, 3)",
         [&] { return untouched_after(buf, [&] { sm3_hmac(key, 3, none, 3, buf.a.data()); }); }, 1},
        {"sm3_hmac(null output)", [&] { return untouched_after(buf, [&] { sm3_hmac(key, 3, msg, 3, none); }); }, 1},
    });

    // With a context: a null output or input leaves the context usable and
    // the result as if the call had not been made.
    unsigned char want[32], got[32];
    // The reference for the sequence below: the digest of "abc" computed in one call.
    ZelvoSM3(msg, 3, want);
    sm3_starts(&buf.ctx);
    // A null input with length 3 must add nothing, neither bytes nor length. If the 3 were
    // counted, the padding would encode 6 bytes and the final digest would differ from want.
    sm3_update(&buf.ctx, none, 3);
    sm3_update(&buf.ctx, msg, 3);
    // A finish without an output must not pad or clear the state, since the next line finishes the
    // same context again and has to get the digest of "abc".
    sm3_finish(&buf.ctx, none);
    sm3_finish(&buf.ctx, got);
    EXPECT_EQ(0, std::memcmp(want, got, 32));
    // Reuses want, now for the tag of the HMAC variant of the same sequence.
    sm3_hmac(key, 3, msg, 3, want);
    sm3_hmac_starts(&buf.ctx, none, 3);  // refused: the context is not set up from it
    // This start sets up the context that the following steps rely on, so it must come after the
    // refused one and before the first update.
    sm3_hmac_starts(&buf.ctx, key, 3);
    sm3_hmac_update(&buf.ctx, none, 3);
    sm3_hmac_update(&buf.ctx, msg, 3);
    // Has to leave both the message state and the key state intact, or the tag from the next line
    // would not match want.
    sm3_hmac_finish(&buf.ctx, none);
    sm3_hmac_finish(&buf.ctx, got);
    EXPECT_EQ(0, std::memcmp(want, got, 32));
    // Zero lengths need no pointer.
    ZelvoSM3(none, 0, got);
    // Both calls hash the empty message, one from a null pointer and one from a real one, so the
    // digests must agree.
    ZelvoSM3(msg, 0, want);
    EXPECT_EQ(0, std::memcmp(want, got, 32));
}

// Gives the SM2 functions a working key pair and a real ciphertext, so that in the decryption rows
// the null pointer is the one thing wrong with the call.
TEST(NullArguments, Sm2Cores) {
    Buffers buf;
    // The ciphertext is 96 bytes longer than the message, hence 96 + 5 for "hello".
    Bytes d(32), x(32), y(32), e(32, 7), ct(96 + 5);
    // The count is in output bytes: 32 of them consume 64 hex digits. That is why y is read from
    // kPub + 64, right behind the digits of x.
    StrToHex(d.data(), kPrv, 32);
    StrToHex(x.data(), kPub, 32);
    StrToHex(y.data(), kPub + 64, 32);
    unsigned char msg[] = "hello", id[] = "1234567812345678";
    unsigned char *none = nullptr;
    int *no_len = nullptr;
    // An ASSERT, because the decryption rows need this ciphertext. Without it they could be
    // refused for a reason other than the null pointer.
    ASSERT_EQ(ZelvoSM2Encrypt(msg, 5, x.data(), 32, y.data(), 32, ct.data()), 101);
    // Nulls the output position numbered by which, from 0 to 5, and passes live storage for the
    // other five. The result is 1 only if those five also stay as they were: with which == 2, wy
    // is null and neither wx nor the private key may be written.
    auto keygen = [&](int which) {
        return untouched_after(buf, [&] {
            ZelvoSM2KeyGen(which == 0 ? none : buf.a.data(), which == 1 ? no_len : &buf.la,
                           which == 2 ? none : buf.b.data(), which == 3 ? no_len : &buf.lb,
                           which == 4 ? none : buf.c.data(), which == 5 ? no_len : &buf.lc);
        });
    };
    // Same scheme for the four outputs of signing, with a valid hash and key. A null cs must also
    // keep r from being written to buf.a.
    auto sign = [&](int which) {
        return untouched_after(buf, [&] {
            ZelvoSM2Sign(e.data(), 32, d.data(), 32, which == 0 ? none : buf.a.data(), which == 1 ? no_len : &buf.la,
                         which == 2 ? none : buf.b.data(), which == 3 ? no_len : &buf.lb);
        });
    };
    // Four kinds of answer meet here: 1 from the wrappers and hand-written checks, 0 from
    // ZelvoSM2Verify for a rejected signature, -1 from encryption, decryption, sm3_z and sm3_e,
    // and 0 from kdf.
    expect_rows({
        {"ZelvoSM2KeyGen(null wx)", [&] { return keygen(0); }, 1},
        {"ZelvoSM2KeyGen(null wxlen)", [&] { return keygen(1); }, 1},
        {"ZelvoSM2KeyGen(null wy)", [&] { return keygen(2); }, 1},
        {"ZelvoSM2KeyGen(null wylen)", [&] { return keygen(3); }, 1},
        {"ZelvoSM2KeyGen(null privkey)", [&] { return keygen(4); }, 1},
        {"ZelvoSM2KeyGen(null privkeylen)", [&] { return keygen(5); }, 1},
        {"ZelvoSM2Sign(null cr)", [&] { return sign(0); }, 1},
        {"ZelvoSM2Sign(null rlen)", [&] { return sign(1); }, 1},
        {"ZelvoSM2Sign(null cs)", [&] { return sign(2); }, 1},
        {"ZelvoSM2Sign(null slen)", [&] { return sign(3); }, 1},
        // Null inputs: the all-zero signature of a refused input.
        {"ZelvoSM2Sign(null hash)",
         [&] {
             // The fill is 0x5A, so 32 zero bytes afterwards can only have been written by this
             // call. A null input differs from a null output here: the outputs are written, with
             // zeros.
             buf.refill();
             ZelvoSM2Sign(none, 32, d.data(), 32, buf.a.data(), &buf.la, buf.b.data(), &buf.lb);
             // Yields 1 only when r is all zero and its length went from -7 to 32.
             return Bytes(buf.a.begin(), buf.a.begin() + 32) == Bytes(32, 0) && buf.la == 32 ? 1 : 0;
         },
         1},
        {"ZelvoSM2Sign(null privkey)",
         [&] {
             // Looks at buf.b, the s half, where the row before looked at r.
             buf.refill();
             ZelvoSM2Sign(e.data(), 32, none, 32, buf.a.data(), &buf.la, buf.b.data(), &buf.lb);
             return Bytes(buf.b.begin(), buf.b.begin() + 32) == Bytes(32, 0) ? 1 : 0;
         },
         1},
        {"ZelvoSM2Verify(null hash)",
         [&] { return ZelvoSM2Verify(none, 32, e.data(), 32, e.data(), 32, x.data(), 32, y.data(), 32); }, 0},
        {"ZelvoSM2Verify(null cr)",
         [&] { return ZelvoSM2Verify(e.data(), 32, none, 32, e.data(), 32, x.data(), 32, y.data(), 32); }, 0},
        {"ZelvoSM2Verify(null cs)",
         [&] { return ZelvoSM2Verify(e.data(), 32, e.data(), 32, none, 32, x.data(), 32, y.data(), 32); }, 0},
        {"ZelvoSM2Verify(null wx)",
         [&] { return ZelvoSM2Verify(e.data(), 32, e.data(), 32, e.data(), 32, none, 32, y.data(), 32); }, 0},
        {"ZelvoSM2Verify(null wy)",
         [&] { return ZelvoSM2Verify(e.data(), 32, e.data(), 32, e.data(), 32, x.data(), 32, none, 32); }, 0},
        {"ZelvoSM2Encrypt(null msg)",
         [&] { return ZelvoSM2Encrypt(none, 5, x.data(), 32, y.data(), 32, buf.a.data()); }, -1},
        {"ZelvoSM2Encrypt(null wx)", [&] { return ZelvoSM2Encrypt(msg, 5, none, 32, y.data(), 32, buf.a.data()); }, -1},
        {"ZelvoSM2Encrypt(null wy)", [&] { return ZelvoSM2Encrypt(msg, 5, x.data(), 32, none, 32, buf.a.data()); }, -1},
        {"ZelvoSM2Encrypt(null outmsg)", [&] { return ZelvoSM2Encrypt(msg, 5, x.data(), 32, y.data(), 32, none); }, -1},
        {"ZelvoSM2Decrypt(null msg)", [&] { return ZelvoSM2Decrypt(none, 101, d.data(), 32, buf.a.data()); }, -1},
        {"ZelvoSM2Decrypt(null privkey)", [&] { return ZelvoSM2Decrypt(ct.data(), 101, none, 32, buf.a.data()); }, -1},
        {"ZelvoSM2Decrypt(null outmsg)", [&] { return ZelvoSM2Decrypt(ct.data(), 101, d.data(), 32, none); }, -1},
        {"sm3_z(null userid)", [&] { return sm3_z(none, 16, x.data(), 32, y.data(), 32, buf.a.data()); }, -1},
        {"sm3_z(null xa)", [&] { return sm3_z(id, 16, none, 32, y.data(), 32, buf.a.data()); }, -1},
        {"sm3_z(null ya)", [&] { return sm3_z(id, 16, x.data(), 32, none, 32, buf.a.data()); }, -1},
        {"sm3_z(null z)", [&] { return sm3_z(id, 16, x.data(), 32, y.data(), 32, none); }, -1},
        {"sm3_e(null userid)", [&] { return sm3_e(none, 16, x.data(), 32, y.data(), 32, msg, 5, buf.a.data()); }, -1},
        {"sm3_e(null xa)", [&] { return sm3_e(id, 16, none, 32, y.data(), 32, msg, 5, buf.a.data()); }, -1},
        {"sm3_e(null ya)", [&] { return sm3_e(id, 16, x.data(), 32, none, 32, msg, 5, buf.a.data()); }, -1},
        {"sm3_e(null msg)", [&] { return sm3_e(id, 16, x.data(), 32, y.data(), 32, none, 5, buf.a.data()); }, -1},
        {"sm3_e(null e)", [&] { return sm3_e(id, 16, x.data(), 32, y.data(), 32, msg, 5, none); }, -1},
        {"kdf(null zl)", [&] { return kdf(none, y.data(), 16, buf.a.data()); }, 0},
        {"kdf(null zr)", [&] { return kdf(x.data(), none, 16, buf.a.data()); }, 0},
        {"kdf(null kbuf)", [&] { return kdf(x.data(), y.data(), 16, none); }, 0},
    });
    // The refused decryptions and digests wrote nothing.
    buf.refill();
    // The table compared only the return code for these functions, so two of them run again with
    // the buffers checked. They write to a and b respectively, and one untouched call covers both.
    ZelvoSM2Decrypt(none, 101, d.data(), 32, buf.a.data());
    sm3_z(id, 16, x.data(), 32, none, 32, buf.b.data());
    EXPECT_TRUE(buf.untouched());
}

// The same tables for the text codecs, padding, SM4, the key helpers and the key agreement steps.
// Expected values follow each function, for example -4001 from init_userid but -1 from
// sm2_set_enkey.
TEST(NullArguments, CodecsSm4AndKeyAgreement) {
    Buffers buf;
    // text is four hex digits, which make the 2 bytes asked of StrToHex, and also one full group
    // of four Base64 characters. data and key are 16 bytes each, one SM4 block and one SM4 key.
    unsigned char text[] = "0AFF", data[] = "abcdefghijklmnop", key[] = "0123456789abcdef";
    unsigned char *none = nullptr;
    // Passed for each 32-byte key agreement operand that a row does not null. No row computes a
    // shared key from it; they look at how the call is refused.
    Bytes x(32, 1);
    // Takes the lengths that b1_9 may store, twice in one call. The test never reads it.
    int len = 0;
    expect_rows({
        {"StrToHex(null dest)", [&] { return untouched_after(buf, [&] { StrToHex(none, text, 2); }); }, 1},
        {"StrToHex(null src)", [&] { return untouched_after(buf, [&] { StrToHex(buf.a.data(), none, 2); }); }, 1},
        {"HexToStr(null dest)", [&] { return untouched_after(buf, [&] { HexToStr(none, data, 2); }); }, 1},
        {"HexToStr(null src)", [&] { return untouched_after(buf, [&] { HexToStr(buf.a.data(), none, 2); }); }, 1},
        {"iBase64Encode(null in)", [&] { return iBase64Encode(none, 3, buf.a.data()); }, -1},
        {"iBase64Encode(null out)", [&] { return iBase64Encode(data, 3, none); }, -1},
        {"iBase64Decode(null in)", [&] { return iBase64Decode(none, 4, buf.a.data()); }, -1},
        {"iBase64Decode(null out)", [&] { return iBase64Decode(text, 4, none); }, -1},
        {"padding(null input)", [&] { return padding(none, 1, 3, buf.a.data()); }, -1},
        {"padding(null input_pad)", [&] { return padding(data, 1, 3, none); }, -1},
        {"ZelvoSM4_crypt_ecb(null key)", [&] { return ZelvoSM4_crypt_ecb(none, 1, 16, data, buf.a.data()); }, -1},
        {"ZelvoSM4_crypt_ecb(null input)", [&] { return ZelvoSM4_crypt_ecb(key, 1, 16, none, buf.a.data()); }, -1},
        {"ZelvoSM4_crypt_ecb(null output)", [&] { return ZelvoSM4_crypt_ecb(key, 1, 16, data, none); }, -1},
        {"ZelvoSM4_crypt_cbc(null iv)", [&] { return ZelvoSM4_crypt_cbc(key, 1, 16, none, data, buf.a.data()); }, -1},
        {"get_hashCode(null)", [&] { return get_hashCode(none); }, 0},
        {"get_sm4key(null pub_key)", [&] { return get_sm4key(1, none, buf.a.data()); }, 0},
        {"init_userid(null)", [&] { return init_userid(none); }, -4001},
        {"sm2_set_enkey(null)", [&] { return sm2_set_enkey(none); }, -1},
        {"enrand(null)", [&] { return enrand(none, 32); }, -1},
        {"derand(null)", [&] { return derand(none, 32); }, -1},
        {"kdf_key(null z)", [&] { return kdf_key(none, 32, 16, buf.a.data()); }, 0},
        {"kdf_key(null kbuf)", [&] { return kdf_key(x.data(), 32, 16, none); }, 0},
        {"a1_3(null kx1)",
         [&] {
             // Only the first output is null; the other point coordinate, the scalar and all three
             // lengths must stay unwritten as well.
             return untouched_after(
                 buf, [&] { ZelvoSM2KeyAgreement_a1_3(none, &buf.la, buf.b.data(), &buf.lb, buf.c.data(), &buf.lc); });
         },
         1},
        {"b10(null s2)",
         [&] {
             // b10 returns nothing and s2 is its last argument and output, so there is no result
             // to compare. The row passes if the call comes back, and the constant 0 meets the
             // expected 0.
             ZelvoSM2KeyAgreement_b10(x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(),
                                      32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, none, 0, none, 0,
                                      none);
             return 0;
         },
         0},
        {"b10(null xv)",
         [&] {
             // Here an input is null while s2 has room, and the answer is 32 zero bytes in s2. The
             // refill makes them distinguishable from what an earlier row left.
             buf.refill();
             ZelvoSM2KeyAgreement_b10(x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(),
                                      32, x.data(), 32, x.data(), 32, none, 32, x.data(), 32, none, 0, none, 0,
                                      buf.a.data());
             return Bytes(buf.a.begin(), buf.a.begin() + 32) == Bytes(32, 0) ? 1 : 0;
         },
         1},
        {"b1_9(null kx1)",
         [&] {
             // b1_9 returns 1 on success and 0 on refusal. The identities are null with length 0,
             // and the five trailing outputs are null too, in this row and the next.
             return ZelvoSM2KeyAgreement_b1_9(
                 none, 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, none, 0,
                 none, 0, 16, buf.a.data(), buf.b.data(), &len, buf.c.data(), &len, none, nullptr, none, nullptr, none);
         },
         0},
        {"b1_9(null kbbuf)",
         [&] {
             // The operands are all present this time; the buffer for the 16-byte key is the null
             // one.
             return ZelvoSM2KeyAgreement_b1_9(x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32,
                                              x.data(), 32, x.data(), 32, none, 0, none, 0, 16, none, buf.b.data(),
                                              &len, buf.c.data(), &len, none, nullptr, none, nullptr, none);
         },
         0},
        {"a4_10(null ra)",
         [&] {
             // ra is the secret scalar that a1_3 hands out and this step takes back, so it is an
             // input here, still passed with its length of 32.
             return ZelvoSM2KeyAgreement_a4_10(x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32,
                                               x.data(), 32, x.data(), 32, none, 0, none, 0, x.data(), 32, x.data(), 32,
                                               none, 32, 16, buf.a.data(), none, none);
         },
         0},
        {"a4_10(null kabuf)",
         [&] {
             // The counterpart for the output side: ra is given and the key buffer is null.
             return ZelvoSM2KeyAgreement_a4_10(x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32, x.data(), 32,
                                               x.data(), 32, x.data(), 32, none, 0, none, 0, x.data(), 32, x.data(), 32,
                                               x.data(), 32, 16, none, none, none);
         },
         0},
    });
}

}  // namespace
