// SM2 under key texts: key generation, signature and verification with user
// IDs, encryption and decryption; checks, codes and messages; the standard's
// worked examples through the text forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/heap.h"
#include "facade/facade_support.h"
#include "facade/oracle.h"
#include "sm2/kept_key.h"
#include "sm2/random_scalar.h"

namespace facade_test {
namespace {

using mvt_test::from_hex;

// GB/T 32918.5 Annex A (signature) and Annex C (encryption), from
// tests/vectors/gm-vectors.json records sm2-sign-recommended-gbt32918.5-A and
// sm2-enc-recommended-gbt32918.5-C ("GM/T 0003.5-2012 / GB/T 32918.5 Annex A
// per comment in openssl/openssl test/sm2_internal_test.c").
const char kD[] = "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8";
// 128 lower-case hex characters, x on the first line and y on the second. Tests change the last
// digit or the case to derive bad and equivalent keys from it.
const char kPub[] =
    "09f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020"
    "ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13";
// The nonce of the worked examples. Only with this k do r, s and the ciphertext come out as the
// constants below, so it is fed in through FixedScalars.
const char kK[] = "59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bc21";
const char kR[] = "f5a03b0648d2c4630eeac513e1bb81a15944da3827d5b74143ac7eaceee720b3";
const char kS[] = "b1b6aa29df212fd8763182bc0d421ca1bb9038fd1f7f42d4840b69c485bbc1aa";
// C1 as x1 || y1, without its point-format byte.
const char kC1[] =
    "04ebfc718e8d1798620432268e77feb6415e2ede0e073c0f4f640ecd2e149a73"
    "e858f9d81e5430a57b36daab8f950a3c64e6ee6a63094d99283aff767e124df0";
// 19 bytes, as long as "encryption standard": C2 has the length of the plaintext.
const char kC2[] = "21886ca989ca9c7d58087307ca93092d651efa";
const char kC3[] = "59983c18f809e262923c53aec295d30383b54e39d609d160afcb1908d0bd8766";
// The group order n. Valid r and s lie in 1..n - 1, so n itself is the smallest value refused for
// being too large.
const char kN[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// While alive, the SM2 random scalars are the given candidates, then the OS
// generator again.
class FixedScalars {
public:
    // The list is moved in before the source is installed. The list must hold at least one 32-byte
    // value, because source() indexes size() - 1.
    explicit FixedScalars(std::vector<Bytes> list) : list_(std::move(list)) {
        mvt::sm2::test_seam::set_scalar_source(&FixedScalars::source, this);
    }
    // Putting null back ends the substitution, so the scope of the object is exactly the range of
    // calls with known nonces.
    ~FixedScalars() { mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr); }
    // The library holds the address of this object, so a copy would end the substitution for both
    // when either is destroyed.
    FixedScalars(const FixedScalars &) = delete;
    FixedScalars &operator=(const FixedScalars &) = delete;

private:
    // Static because the seam takes a plain function and a context pointer; ctx brings the object
    // back.
    static void source(uint8_t out[32], void *ctx) {
        auto *self = static_cast<FixedScalars *>(ctx);
        // Once the list is used up, the last candidate is repeated. With a single k, every draw
        // gives that k, however many the library makes.
        const Bytes &c = self->list_[std::min(self->next_++, self->list_.size() - 1)];
        std::memcpy(out, c.data(), 32);
    }
    std::vector<Bytes> list_;
    std::size_t next_ = 0;
};

struct KeyPair {
    std::string pub, prv;
};

KeyPair keygen() {
    // Filled with 'x' so that the two terminators can be seen to have been written; they are then
    // cut off.
    std::string pub(129, 'x'), prv(65, 'x');
    EXPECT_EQ(sm2_keygen(uc(pub), uc(prv)), 0);
    EXPECT_EQ(pub[128], '\0');
    EXPECT_EQ(prv[64], '\0');
    pub.resize(128);
    prv.resize(64);
    return {pub, prv};
}

// Signature text, or "" with the status in *status.
std::string sign(const char *id, std::string prv, std::string pub, Bytes msg, int *status = nullptr) {
    // Eight bytes more than the 89 needed, so that a write past the terminator would show at
    // out[89].
    std::string out(89 + 8, 'x');
    const int n = sign_key1(id ? uc(id) : nullptr, uc(prv), uc(pub), msg.data(), int(msg.size()), uc(out));
    if (status) *status = n;
    // A failing signature returns an empty text. Callers that expect a failure pass status and
    // look there.
    if (n < 0) return {};
    EXPECT_EQ(n, 88);
    EXPECT_EQ(out[88], '\0');
    EXPECT_EQ(out[89], 'x') << "89 bytes are written";
    out.resize(88);
    return out;
}

int verify(const char *id, std::string pub, Bytes msg, std::string sig) {
    return verify_key1(id ? uc(id) : nullptr, uc(pub), msg.data(), int(msg.size()), uc(sig));
}

std::string encrypt(std::string pub, Bytes plain) {
    // Sized to the exact text plus terminator; written_text then checks that n + 1 fills the
    // buffer and that the last byte is zero.
    std::string out(std::size_t(lengthEn64(int(plain.size()) + 97)) + 1, 'x');
    const int n = encrypt_key(uc(pub), plain.data(), int(plain.size()), uc(out));
    return written_text(std::move(out), n);
}

// Plaintext as written (with the three zero bytes), status in *status.
Bytes decrypt(std::string prv, std::string text, int *status) {
    // The 0x5a fill marks untouched bytes. The whole buffer is returned, not only the plaintext,
    // so that tests can check the zero bytes after it and the first byte left alone.
    Bytes out(text.size() + 8, 0x5a);
    *status = decrypt_key(uc(prv), uc(text), int(text.size()), out.data());
    return out;
}

// Length by strlen, so the result has no terminator and a text with inner zeros must be built as
// Bytes directly.
Bytes msg_of(const char *s) { return Bytes(s, s + std::strlen(s)); }

std::string annex_signature_text() {
    Bytes rs = from_hex(kR);
    const Bytes s = from_hex(kS);
    rs.insert(rs.end(), s.begin(), s.end());
    return b64_encode(rs);
}

// --- the standard's examples through the text forms ------------------------

TEST(Sm2Key, AnnexSignatureVerifies) {
    const std::string sig = annex_signature_text();
    const Bytes msg = msg_of("message digest");
    // The call without an ID must agree with the null, empty and spelled-out default IDs below.
    EXPECT_EQ(verify_key(uc(kPub), msg_of("message digest").data(), 14, uc(sig.c_str())), 0);
    EXPECT_EQ(verify(nullptr, kPub, msg, sig), 0);
    EXPECT_EQ(verify("", kPub, msg, sig), 0);
    EXPECT_EQ(verify("1234567812345678", kPub, msg, sig), 0);
    // Upper-case key text, and a longer one whose tail is ignored.
    std::string upper = kPub;
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(verify(nullptr, upper, msg, sig), 0);
    // Only the first 128 characters count, so the tail may even be something other than hex.
    EXPECT_EQ(verify(nullptr, upper + "ZZZZ", msg, sig), 0);
    // Another 16-byte ID, another message.
    EXPECT_EQ(verify("8765432187654321", kPub, msg, sig), -1);
    // A signature that does not match has its own message, apart from the argument errors.
    EXPECT_STREQ(pubErrmsg, "验签失败!");
    EXPECT_EQ(verify(nullptr, kPub, msg_of("message digesT"), sig), -1);
}

TEST(Sm2Key, AnnexSignatureWithFixedNonce) {
    FixedScalars k({from_hex(kK)});
    const std::string sig = sign(nullptr, kD, kPub, msg_of("message digest"));
    // r and s depend on d, the ID, the message and k alone, so with k fixed the text must match
    // byte for byte.
    EXPECT_EQ(sig, annex_signature_text());
    // 64 bytes are 21 groups of three and one byte over, and one byte over takes two pad
    // characters.
    EXPECT_EQ(sig.substr(86), "==");
}

TEST(Sm2Key, AnnexEncryptionWithFixedNonce) {
    const Bytes plain = msg_of("encryption standard");
    const Bytes c = from_hex(std::string("04") + kC1 + kC2 + kC3);  // 0x04 || C1 || C2 || C3
    const std::string expect = b64_encode(c);
    {
        // The inner scope ends the substitution before decryption, which has no use for a nonce.
        FixedScalars k({from_hex(kK)});
        EXPECT_EQ(encrypt(kPub, plain), expect);
    }
    int status = 0;
    const Bytes back = decrypt(kD, expect, &status);
    ASSERT_EQ(status, 19);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 19), plain);
    EXPECT_EQ(Bytes(back.begin() + 19, back.begin() + 22), Bytes(3, 0));
    // m is the decoded length, 116 here. The call writes 116 - 97 = 19 bytes of plaintext and
    // three zeros, 22 in all, so index 22 keeps its fill.
    EXPECT_EQ(back[22], 0x5a) << "m - 94 bytes are written";
}

// --- key generation and round trips ----------------------------------------

TEST(Sm2Key, KeygenTexts) {
    const KeyPair kp = keygen();
    for (const std::string *t : {&kp.pub, &kp.prv})
        for (char c : *t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *t;
    // A second pair must differ, which a generator stuck on one value would not give.
    EXPECT_NE(keygen().prv, kp.prv);
    const Bytes msg = msg_of("round trip");
    const std::string sig = sign(nullptr, kp.prv, kp.pub, msg);
    EXPECT_EQ(verify(nullptr, kp.pub, msg, sig), 0);
    int status = 0;
    const Bytes back = decrypt(kp.prv, encrypt(kp.pub, msg), &status);
    EXPECT_EQ(status, int(msg.size()));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + long(msg.size())), msg);
    // Lower-case forms and longer texts work too.
    std::string lower = kp.prv;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Mixes the accepted variants in one round trip: lower-case d, tails on both keys when signing
    // and another tail when verifying. None may change the result.
    EXPECT_EQ(verify(nullptr, kp.pub + "00", msg, sign(nullptr, lower + "tail", kp.pub + "tail", msg)), 0);
    EXPECT_EQ(decrypt(lower + "FF", encrypt(kp.pub + "junk", msg), &status)[0], msg[0]);
    EXPECT_EQ(status, int(msg.size()));
}

TEST(Sm2Key, KeygenNullPointers) {
    // Mended fault: refused instead of a crash; nothing is written.
    std::string buf(129, 'x');
    // The sentinel is put back before each call; otherwise the message of the first would satisfy
    // the check of the second.
    pubErrmsg = kSentinel;
    EXPECT_EQ(sm2_keygen(nullptr, uc(buf)), -3000);
    EXPECT_STREQ(pubErrmsg, "参数传入错误，不能为NULL!");
    pubErrmsg = kSentinel;
    EXPECT_EQ(sm2_keygen(uc(buf), nullptr), -3000);
    EXPECT_STREQ(pubErrmsg, "参数传入错误，不能为NULL!");
    EXPECT_EQ(sm2_keygen(nullptr, nullptr), -3000);
    // The valid pointer of each pair was refused too, so nothing may have reached it.
    EXPECT_EQ(buf, std::string(129, 'x'));
}

TEST(Sm2Key, DefaultIdForms) {
    const KeyPair kp = keygen();
    const Bytes msg = msg_of("default id");
    // Null, empty and spelled-out default ID give three different texts, as each signature has its
    // own nonce. What must agree is that each verifies under every form.
    std::vector<std::string> sigs = {sign(nullptr, kp.prv, kp.pub, msg), sign("", kp.prv, kp.pub, msg),
                                     sign("1234567812345678", kp.prv, kp.pub, msg)};
    std::string out(89, 'x');
    std::string prv = kp.prv, pub = kp.pub;
    Bytes m = msg;
    // sign_key has no ID argument and stands for the default, so its text joins the others in the
    // loop.
    ASSERT_EQ(sign_key(uc(prv), uc(pub), m.data(), int(m.size()), uc(out)), 88);
    sigs.push_back(out.substr(0, 88));
    for (std::string sig : sigs) {
        EXPECT_EQ(verify_key(uc(pub), m.data(), int(m.size()), uc(sig)), 0);
        EXPECT_EQ(verify(nullptr, kp.pub, msg, sig), 0);
        EXPECT_EQ(verify("", kp.pub, msg, sig), 0);
        EXPECT_EQ(verify("abcdefghijklmnop", kp.pub, msg, sig), -1);
    }
    // A signature under another ID verifies only with that ID.
    const std::string own = sign("abcdefghijklmnop", kp.prv, kp.pub, msg);
    // Shows that the ID really enters the hash and is not just checked for its length.
    EXPECT_EQ(verify("abcdefghijklmnop", kp.pub, msg, own), 0);
    EXPECT_EQ(verify(nullptr, kp.pub, msg, own), -1);
}

TEST(Sm2Key, AlteredSignatures) {
    const KeyPair kp = keygen();
    const Bytes msg = msg_of("altered");
    const Bytes rs = b64_decode(sign(nullptr, kp.prv, kp.pub, msg));
    // Three places in r (0..31) and three in s (32..63), with both ends of each, so that an
    // ignored byte would show.
    for (std::size_t i : {0u, 17u, 31u, 32u, 50u, 63u}) {
        Bytes bad = rs;
        bad[i] ^= 0x01;
        EXPECT_EQ(verify(nullptr, kp.pub, msg, b64_encode(bad)), -1) << i;
        EXPECT_STREQ(pubErrmsg, "验签失败!");
    }
    // r or s out of range: not an argument error.
    Bytes zero_r = rs;
    // r = 0 lies below the valid range 1..n - 1.
    std::fill(zero_r.begin(), zero_r.begin() + 32, 0);
    EXPECT_EQ(verify(nullptr, kp.pub, msg, b64_encode(zero_r)), -1);
    Bytes n_s = rs;
    const Bytes n = from_hex(kN);
    // s = n is the first value above the range. Reduced modulo n it would be 0, so it must be
    // compared before any reduction.
    std::copy(n.begin(), n.end(), n_s.begin() + 32);
    EXPECT_EQ(verify(nullptr, kp.pub, msg, b64_encode(n_s)), -1);
}

TEST(Sm2Key, EncryptionTexts) {
    const KeyPair kp = keygen();
    // One byte: 1 + 97 = 98 bytes, 132 characters.
    const std::string one = encrypt(kp.pub, {0x42});
    // 98 bytes make 33 groups, the last with two bytes, and 33 * 4 = 132.
    EXPECT_EQ(one.size(), 132u);
    EXPECT_EQ(b64_decode(one)[0], 0x04);
    int status = 0;
    const Bytes back = decrypt(kp.prv, one, &status);
    EXPECT_EQ(status, 1);
    // The plaintext byte is followed by three zeros, and the fifth byte is left alone.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), (Bytes{0x42, 0, 0, 0}));
    EXPECT_EQ(back[4], 0x5a);
    // Fresh randomness per call.
    EXPECT_NE(encrypt(kp.pub, {0x42}), one);
    // Text lengths: lengthEn64(plain_len + 97).
    for (int len : {2, 3, 4, 31, 32, 33, 100}) {
        // lengthEn64 rounds (len + 97) / 3 up, which is (len + 99) / 3 in integers. Length 2 gives
        // 99 bytes and 33 groups, length 3 gives 100 bytes and 34, so the first lengths cross a
        // group boundary.
        EXPECT_EQ(int(encrypt(kp.pub, Bytes(std::size_t(len), 1)).size()), 4 * ((len + 99) / 3)) << len;
    }
}

TEST(Sm2Key, InnerZeroBytes) {
    const KeyPair kp = keygen();
    const Bytes plain = {'a', 'b', 0, 'c', 0, 'd'};
    int status = 0;
    const Bytes back = decrypt(kp.prv, encrypt(kp.pub, plain), &status);
    EXPECT_EQ(status, 2);  // up to the first zero byte
    // The status stops at the first zero, but all six bytes are written, with the three zeros
    // after them. A caller with binary data has to know the length from elsewhere.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 9), (Bytes{'a', 'b', 0, 'c', 0, 'd', 0, 0, 0}));
    EXPECT_EQ(back[9], 0x5a);
    // A leading zero byte gives 0.
    decrypt(kp.prv, encrypt(kp.pub, {0, 1, 2}), &status);
    // 0 is therefore a success and not an error: only negative values are failures.
    EXPECT_EQ(status, 0);
}

TEST(Sm2Key, OffCurvePublicKey) {
    std::string bad = kPub;
    // kPub ends in 3, so the digit becomes 4. The text keeps its length and stays hex, and only
    // the curve equation can refuse it.
    bad[127] = bad[127] == '3' ? '4' : '3';  // y + 1
    const Bytes msg = msg_of("message digest");
    std::string out(200, 'x');
    Bytes m = msg;
    pubErrmsg = kSentinel;
    EXPECT_EQ(encrypt_key(uc(bad), m.data(), int(m.size()), uc(out)), -1);
    EXPECT_STREQ(pubErrmsg, "加密失败！");
    EXPECT_EQ(out, std::string(200, 'x'));
    pubErrmsg = kSentinel;
    // The signature is the valid annex one, so the key alone causes the refusal. It is reported as
    // a failed verification, not as a bad argument.
    EXPECT_EQ(verify(nullptr, bad, msg, annex_signature_text()), -1);
    EXPECT_STREQ(pubErrmsg, "验签失败!");
}

TEST(Sm2Key, AlteredCiphertext) {
    const KeyPair kp = keygen();
    const Bytes plain = msg_of("altered ciphertext");
    const Bytes c = b64_decode(encrypt(kp.pub, plain));
    // In C1 (x and y), C2 and C3; the leading 0x04 is not examined.
    for (std::size_t i : std::vector<std::size_t>{1, 33, 64, 70, 97, 100, c.size() - 1}) {
        // The plaintext has 18 bytes, so C2 covers 65..82 and C3 83..114. The indices take the
        // first bytes of x and y, the last of y, one in C2 and three in C3.
        Bytes bad = c;
        bad[i] ^= 0x80;
        int status = 0;
        const Bytes out = decrypt(kp.prv, b64_encode(bad), &status);
        EXPECT_EQ(status, -1) << i;
        EXPECT_STREQ(pubErrmsg, "解密失败!");
        // The text call holds the plaintext back until C3 has been checked, so the buffer keeps
        // its fill on failure.
        EXPECT_EQ(out, Bytes(out.size(), 0x5a)) << "plain written on failure";
    }
    Bytes prefix = c;
    prefix[0] = 0x02;
    int status = 0;
    decrypt(kp.prv, b64_encode(prefix), &status);
    EXPECT_EQ(status, int(plain.size()));
}

TEST(Sm2Key, SignatureTextSizes) {
    const KeyPair kp = keygen();
    const Bytes msg = msg_of("sizes");
    // Starts from a valid signature, so each row made from it fails for the one thing that was
    // changed.
    const Bytes rs = b64_decode(sign(nullptr, kp.prv, kp.pub, msg));
    struct Row {
        std::string text;
        int status;
        const char *message;
    } rows[] = {
        {"AAAAAAA", -3007, "签名参数传入错误，签名数据长度不对!"},  // 7 characters
        {"", -3007, "签名参数传入错误，签名数据长度不对!"},
        {"AAAAAAAA", -3008, "签名参数传入错误，签名数据长度不对!"},  // 6 bytes
        {b64_encode(Bytes(rs.begin(), rs.begin() + 63)), -3008, "签名参数传入错误，签名数据长度不对!"},
        {b64_encode([&] {
             // 65 bytes also encode to 88 characters, with a single pad. The text length is that
             // of a good signature, so only the decoded size can tell them apart.
             Bytes b = rs;
             b.push_back(0);
             return b;
         }()),
         -3008, "签名参数传入错误，签名数据长度不对!"},
        {b64_encode(rs) + "\n", -3, "base64解码失败！"},
        {"AAAAAAA===", -2, "base64解码失败！"},
        {"AAAA=AAA", -4, "base64解码失败！"},
        // Only the canonical text of r || s: without its "==" (it used to
        // decode to 63 bytes), or with bits set under them (it used to verify).
        {b64_encode(rs).substr(0, 86), -5, "base64解码失败！"},
        {b64_encode(rs).substr(0, 87), -5, "base64解码失败！"},
        {[&] {
             std::string t = b64_encode(rs);
             // The last character before "==" carries two data bits, so it is A, Q, g or w. The
             // next letter sets the lowest of the four unused bits while the decoded bytes stay
             // the same.
             t[85] = t[85] == 'A' ? 'B' : t[85] == 'Q' ? 'R' : t[85] == 'g' ? 'h' : 'x';
             return t;
         }(),
         -6, "base64解码失败！"},
    };
    for (const auto &row : rows) {
        // Several rows share a message, so the sentinel shows that each call sets it anew.
        pubErrmsg = kSentinel;
        EXPECT_EQ(verify(nullptr, kp.pub, msg, row.text), row.status) << row.text;
        EXPECT_STREQ(pubErrmsg, row.message) << row.text;
    }
}

TEST(Sm2Key, DecryptShortDecodings) {
    // At least 64 characters, but fewer than 97 bytes: refused without any
    // size derived from the length.
    const KeyPair kp = keygen();
    // These decode to 48, 75 and 96 bytes. The last is one short of 97, so the subtraction of 97
    // must not be made before the test.
    for (std::size_t chars : {64u, 100u, 128u}) {
        int status = 0;
        const Bytes out = decrypt(kp.prv, std::string(chars, 'A'), &status);
        EXPECT_EQ(status, -1) << chars;
        EXPECT_STREQ(pubErrmsg, "解密失败!");
        EXPECT_EQ(out, Bytes(out.size(), 0x5a));
    }
    // 63 characters: a length error whatever the text.
    int status = 0;
    // '!' is not a Base64 character, yet the status is -3002 and not a decoding error: the length
    // is tested before the decoder runs.
    decrypt(kp.prv, std::string(63, '!'), &status);
    EXPECT_EQ(status, -3002);
    EXPECT_STREQ(pubErrmsg, "密文长度不正确!");
}

TEST(Sm2Key, KeyThatCannotSign) {
    // Only d in [1, n - 2] can sign: d = n - 1 has no (1 + d)^-1, 0 is no key,
    // and n and above used to be read modulo n (n + 1 signed as d = 1, under a
    // public key that is not the one the text is meant for). Each is refused
    // with the same status, before any nonce is drawn.
    const char *keys[] = {
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",  // n - 1
        "0000000000000000000000000000000000000000000000000000000000000000",  // 0
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",  // n
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54124",  // n + 1
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",  // p
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",  // 2^256 - 1
    };
    Bytes msg = msg_of("m");
    // This public key belongs to none of the private keys tried, and the two accepted ones sign
    // all the same: the text call does not check that the pair matches.
    std::string pub = kPub;
    for (const char *key : keys) {
        std::string out(89, 'x'), d = key;
        pubErrmsg = kSentinel;
        EXPECT_EQ(sign_key1(nullptr, uc(d), uc(pub), msg.data(), 1, uc(out)), -3015) << key;
        EXPECT_STREQ(pubErrmsg, "私钥参数传入错误，不能用于签名!");
        // The refusal comes before anything is written, terminator included.
        EXPECT_EQ(out, std::string(89, 'x'));
        EXPECT_EQ(sign_key(uc(d), uc(pub), msg.data(), 1, uc(out)), -3015) << key;
    }
    // The ends of the range sign.
    for (const char *key : {"0000000000000000000000000000000000000000000000000000000000000001",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121"}) {
        std::string out(89, 'x'), d = key;
        // d = 1 and d = n - 2. Together with 0 and n - 1 above they fix both ends of the range
        // exactly.
        EXPECT_EQ(sign_key1(nullptr, uc(d), uc(pub), msg.data(), 1, uc(out)), 88) << key;
    }
}

// A failed OS generator is its own failure, -3016, wherever a draw is needed
// (signing used to report it as a key that cannot sign), and nothing is
// written.
TEST(Sm2Key, GeneratorFailure) {
    // Static, so the lambdas can use it. It is made before the draws are turned off, as keygen
    // itself needs one.
    static KeyPair kp = keygen();
    Bytes msg = msg_of("m");
    struct Case {
        const char *name;
        std::function<int(unsigned char *)> call;
    } cases[] = {
        {"keygen", [](unsigned char *o) { return sm2_keygen(o, o + 129); }},
        {"sign", [&](unsigned char *o) { return sign_key1(nullptr, uc(kp.prv), uc(kp.pub), msg.data(), 1, o); }},
        {"encrypt", [&](unsigned char *o) { return encrypt_key(uc(kp.pub), msg.data(), 1, o); }},
    };
    for (const Case &c : cases) {
        // Large enough for the keygen case, which puts the public text in the first 129 bytes and
        // the private one in the 65 after them.
        std::vector<unsigned char> out(256, kPattern);
        pubErrmsg = kSentinel;
        // The seam is on only around the one call and is turned off before the checks, so a failed
        // check cannot leave later tests without a generator.
        mvt::sm2::test_seam::fail_draws(true);
        const int r = c.call(out.data());
        mvt::sm2::test_seam::fail_draws(false);
        EXPECT_EQ(r, -3016) << c.name;
        EXPECT_STREQ(pubErrmsg, "随机数生成失败!") << c.name;
        EXPECT_EQ(out, std::vector<unsigned char>(256, kPattern)) << c.name;
    }
}

TEST(Sm2Key, FailureTable) {
    static KeyPair kp = keygen();
    // One character short of each required length, the nearest values that must be refused.
    static std::string prv63 = kp.prv.substr(0, 63), pub127 = kp.pub.substr(0, 127);
    static Bytes msg = msg_of("table");
    static std::string sig = sign(nullptr, kp.prv, kp.pub, msg);
    static std::string text = encrypt(kp.pub, msg);
    // Writable arrays, as the calls take non-const pointers; the lengths 15 and 17 lie on both
    // sides of the only accepted one.
    static unsigned char id15[] = "123456781234567", id17[] = "12345678123456789";
    using Call = std::function<int(unsigned char *)>;

    // These four builders turn an argument list into a callable for a table row. They capture
    // pointers, not contents, so the objects pointed to must live until expect_failures returns.
    auto sg = [](unsigned char *id, unsigned char *prv, unsigned char *pub, unsigned char *m, int len,
                 bool null_out) -> Call {
        // null_out passes null in place of the patterned buffer; the buffer is still compared
        // afterwards and must be intact.
        return [=](unsigned char *out) { return sign_key1(id, prv, pub, m, len, null_out ? nullptr : out); };
    };
    auto vf = [](unsigned char *id, unsigned char *pub, unsigned char *m, int len, unsigned char *s) -> Call {
        return [=](unsigned char *) { return verify_key1(id, pub, m, len, s); };
    };
    auto en = [](unsigned char *pub, unsigned char *p, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return encrypt_key(pub, p, len, null_out ? nullptr : out); };
    };
    auto de = [](unsigned char *prv, unsigned char *c, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return decrypt_key(prv, c, len, null_out ? nullptr : out); };
    };
    unsigned char *P = uc(kp.pub), *D = uc(kp.prv), *M = msg.data(), *S = uc(sig), *C = uc(text);
    // The message has 5 bytes, so the text stands for 102 and T is 136. The truncated row passes
    // 132 characters, which decode to 99 bytes: long enough for the size check, so it fails later,
    // with -1.
    const int T = int(text.size());
    const char *kMsgLen = "消息长度不正确!";
    const char *kPrvNull = "私钥参数传入错误，不能为NULL!";
    const char *kPubNull = "公钥参数传入错误，不能为NULL!";
    const char *kPrvShort = "私钥参数传入错误，长度不为64!";
    const char *kPubShort = "公钥参数传入错误，长度不为128!";
    const char *kSigNull = "签名参数传入错误，不能为NULL!";
    const char *kSigSize = "签名参数传入错误，签名数据长度不对!";
    const char *kUserId = "签名参数传入错误，userid长度不为16个字符!";
    // sig7 stops at the length test. b64bad has 8 characters and b64bad64 has 64, the least each
    // call lets through, so their blanks are left for the decoder to find.
    static std::string sig7 = "AAAAAAA", b64bad = "AAAA AAA", b64bad64 = std::string(63, 'A') + " ";

    // Many rows hold several faults at once, and the status tells which one is looked at first.
    // Moving a check in the library changes a row here even if the same inputs are still refused.
    expect_failures({
        // sign_key1: the user ID comes first, then the pointers, then lengths.
        {"sign 15-byte id with null msg", sg(id15, nullptr, nullptr, nullptr, 0, true), -3009, kUserId},
        {"sign 17-byte id", sg(id17, D, P, M, 5, false), -3009, kUserId},
        {"sign null msg", sg(nullptr, nullptr, nullptr, nullptr, 0, false), -3000, kNull},
        {"sign null singrs", sg(nullptr, nullptr, nullptr, M, 0, true), -3000, kNull},
        {"sign msg_len 0 before keys", sg(nullptr, nullptr, nullptr, M, 0, false), -3002, kMsgLen},
        {"sign msg_len -1", sg(nullptr, D, P, M, -1, false), -3002, kMsgLen},
        {"sign null prv before pub", sg(nullptr, nullptr, nullptr, M, 5, false), -3003, kPrvNull},
        {"sign null pub before short prv", sg(nullptr, uc(prv63), nullptr, M, 5, false), -3004, kPubNull},
        {"sign 63-char prv before short pub", sg(nullptr, uc(prv63), uc(pub127), M, 5, false), -3005, kPrvShort},
        {"sign 127-char pub", sg(nullptr, D, uc(pub127), M, 5, false), -3006, kPubShort},
        // verify_key1: msg first, the user ID only sixth.
        {"verify bad id with null msg", vf(id15, nullptr, nullptr, 0, nullptr), -3000, kNull},
        {"verify msg_len 0", vf(id15, nullptr, M, 0, nullptr), -3002, kMsgLen},
        {"verify null pub", vf(id15, nullptr, M, 5, nullptr), -3004, kPubNull},
        {"verify 127-char pub", vf(id15, uc(pub127), M, 5, nullptr), -3006, kPubShort},
        {"verify null singrs before id", vf(id15, P, M, 5, nullptr), -3007, kSigNull},
        {"verify bad id before short signature", vf(id17, P, M, 5, uc(sig7)), -3009, kUserId},
        {"verify 7-char signature", vf(nullptr, P, M, 5, uc(sig7)), -3007, kSigSize},
        {"verify bad Base64", vf(nullptr, P, M, 5, uc(b64bad)), -3, "base64解码失败！"},
        {"verify other message", vf(nullptr, P, M, 4, S), -1, "验签失败!"},
        // encrypt_key.
        {"encrypt null pub", en(nullptr, nullptr, 0, true), -3004, kPubNull},
        {"encrypt 127-char pub", en(uc(pub127), nullptr, 0, true), -3006, kPubShort},
        {"encrypt null plain", en(P, nullptr, 0, false), -3000, kNull},
        {"encrypt null cipher", en(P, M, 0, true), -3000, kNull},
        {"encrypt plain_len 0", en(P, M, 0, false), -3002, kPlainLen},
        {"encrypt plain_len INT_MIN", en(P, M, INT_MIN, false), -3002, kPlainLen},
        {"encrypt plain_len too large", en(P, M, 1610612637, false), -3012, kTooLong},
        {"encrypt plain_len INT_MAX", en(P, M, INT_MAX, false), -3012, kTooLong},
        // decrypt_key.
        {"decrypt null prv", de(nullptr, nullptr, 0, true), -3003, kPrvNull},
        {"decrypt 63-char prv", de(uc(prv63), nullptr, 0, true), -3005, kPrvShort},
        {"decrypt null cipher", de(D, nullptr, 0, false), -3000, kNull},
        {"decrypt null plain", de(D, C, 0, true), -3000, kNull},
        {"decrypt cipher_len 63", de(D, C, 63, false), -3002, kCipherLen},
        {"decrypt cipher_len 0", de(D, C, 0, false), -3002, kCipherLen},
        {"decrypt bad Base64", de(D, uc(b64bad64), 64, false), -3, "base64解码失败！"},
        {"decrypt truncated text", de(D, C, T - 4, false), -1, "解密失败!"},
    });
}

TEST(Sm2Key, HeapFailure) {
    static KeyPair kp = keygen();
    static Bytes msg = msg_of("heap");
    static std::string sig = sign(nullptr, kp.prv, kp.pub, msg);
    static std::string text = encrypt(kp.pub, msg);
    // Signing and verification work on the stack; encryption stages the
    // ciphertext for its encoding, decryption the decoded text.
    struct Op {
        const char *name;
        std::function<int(unsigned char *)> call;
        // How many heap requests one successful call makes. Zero also states that the operation
        // cannot fail for lack of memory.
        std::size_t requests;
    } ops[] = {
        {"sign", [](unsigned char *o) { return sign_key1(nullptr, uc(kp.prv), uc(kp.pub), msg.data(), 4, o); }, 0},
        {"verify", [](unsigned char *) { return verify_key1(nullptr, uc(kp.pub), msg.data(), 4, uc(sig)); }, 0},
        {"encrypt", [](unsigned char *o) { return encrypt_key(uc(kp.pub), msg.data(), 4, o); }, 1},
        {"decrypt", [](unsigned char *o) { return decrypt_key(uc(kp.prv), uc(text), int(text.size()), o); }, 1},
    };
    for (auto &op : ops) {
        std::vector<unsigned char> out(512, kPattern);
        // Clears the count before the run; the next call with 0 returns the number of requests
        // made since then.
        mvt::test_seam::fail_heap_request(0);
        // A successful run comes first, as the failures below must be due to the heap and not to
        // the arguments.
        ASSERT_GE(op.call(out.data()), 0) << op.name;
        EXPECT_EQ(mvt::test_seam::fail_heap_request(0), op.requests) << op.name;
        // Fails each request in turn, with the common checks in the helper. For the operations
        // with no requests the loop is empty.
        expect_each_heap_failure(op.name, op.requests, out, op.call, [](std::size_t, int r) {
            EXPECT_EQ(r, -3013);
            EXPECT_STREQ(pubErrmsg, "内存分配失败!");
        });
    }
    // The largest plain_len whose text fits passes the length check.
    std::vector<unsigned char> out(16, kPattern);
    // The message holds four bytes, far less than the length claimed below. Failing the first
    // request ends the call before the plaintext is read.
    mvt::test_seam::fail_heap_request(1);
    // (1610612636 + 99) / 3 is 536870911 groups, or 2147483644 characters, which fits an int. One
    // byte more makes 536870912 groups and 2147483648 characters, above INT_MAX, and gives -3012
    // in the table.
    EXPECT_EQ(encrypt_key(uc(kp.pub), msg.data(), 1610612636, out.data()), -3013);
    mvt::test_seam::fail_heap_request(0);
}

// --- kept keys ----------------------------------------------------------

// A kept key for the test's scope.
class Kept {
public:
    // A null prv makes a key that can only verify and encrypt; a null id is passed with length 0
    // and selects the default.
    Kept(const char *prv, const char *pub, const char *id = nullptr) {
        EXPECT_EQ(mvt_sm2_key_new(&key_, prv ? uc(prv) : nullptr, uc(pub), id ? uc(id) : nullptr,
                                  id ? int(std::strlen(id)) : 0),
                  0)
            << last_message();
    }
    ~Kept() { mvt_sm2_key_free(key_); }
    // The object owns the handle, and a copy would free it a second time.
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;
    mvt_sm2_key *get() const { return key_; }
    Bytes sign(const Bytes &msg) const {
        Bytes sig(64);
        // An assertion on the returned size lets callers use the 64 bytes without a status of
        // their own.
        EXPECT_EQ(mvt_sm2_key_sign(key_, msg.data(), int(msg.size()), sig.data()), 64);
        return sig;
    }
    int verify(const Bytes &msg, const Bytes &sig) const {
        return mvt_sm2_key_verify(key_, msg.data(), int(msg.size()), sig.data());
    }
    Bytes encrypt(const Bytes &msg) const {
        // Exactly the output size: 0x04, C1, C2 and C3, with no terminator as in the text form.
        Bytes ct(msg.size() + 97);
        EXPECT_EQ(mvt_sm2_key_encrypt(key_, msg.data(), int(msg.size()), ct.data()), int(msg.size() + 97));
        return ct;
    }
    int decrypt(const Bytes &ct, Bytes &out) const {
        // Exactly the plaintext length, since the kept key adds no zero bytes. Below 97 bytes the
        // unsigned difference would wrap, so the buffer is empty then. The fill tells bytes left
        // alone from bytes wiped to zero.
        out.assign(ct.size() < 97 ? 0 : ct.size() - 97, 0x5a);
        return mvt_sm2_key_decrypt(key_, ct.data(), int(ct.size()), out.data());
    }

private:
    mvt_sm2_key *key_ = nullptr;
};

TEST(Sm2KeptKey, AnnexSignatureAndEncryptionWithFixedNonce) {
    Kept key(kD, kPub);
    {
        FixedScalars k({from_hex(kK)});
        // This signature fills the pool while the source is fixed, so the nonces left in it are
        // all kK. That is why the rest of the test goes on with another key.
        EXPECT_EQ(b64_encode(key.sign(msg_of("message digest"))), annex_signature_text());
    }
    Kept fresh(kD, kPub);  // its pool holds nothing of the fixed nonce
    const Bytes plain = msg_of("encryption standard");
    {
        FixedScalars k({from_hex(kK)});
        // Encryption asks the scalar source for its nonce here, and the raw result must equal the
        // annex bytes.
        EXPECT_EQ(fresh.encrypt(plain), from_hex(std::string("04") + kC1 + kC2 + kC3));
    }
    const Bytes annex = from_hex(std::string("04") + kC1 + kC2 + kC3);
    Bytes back;
    // The full 19 bytes with no zeros after them, in contrast to decrypt_key.
    ASSERT_EQ(fresh.decrypt(annex, back), 19);
    EXPECT_EQ(back, plain);
    // Upper case and a tail beyond 64 or 128 characters, as the text operations.
    std::string upper = std::string(kPub) + "ZZ", dupper = std::string(kD) + "ZZ";
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    Kept same(dupper.c_str(), upper.c_str());
    // Verifying the annex signature shows that the upper-case text with its tail was read as the
    // same point.
    EXPECT_EQ(same.verify(msg_of("message digest"), b64_decode(annex_signature_text())), 0);
}

// Kept-key signatures and ciphertexts are those of the text operations, both
// ways, with the default ID and another.
TEST(Sm2KeptKey, AgreesWithTheTextOperations) {
    const KeyPair kp = keygen();
    for (const char *id : {static_cast<const char *>(nullptr), "abcdefghijklmnop"}) {
        Kept key(kp.prv.c_str(), kp.pub.c_str(), id);
        // Made from the public text alone, it stands for the other party: it checks what key signs
        // and encrypts what key can open.
        Kept pub_only(nullptr, kp.pub.c_str(), id);
        for (std::size_t len : {1, 19, 32, 33, 200, 1000}) {
            Bytes msg = mvt_test::pseudo_random_bytes(len, 900 + len);
            msg[0] = 0;  // zero bytes are data
            const Bytes sig = key.sign(msg);
            EXPECT_EQ(verify(id, kp.pub, msg, b64_encode(sig)), 0) << len;
            EXPECT_EQ(pub_only.verify(msg, sig), 0) << len;
            EXPECT_EQ(pub_only.verify(msg, b64_decode(sign(id, kp.prv, kp.pub, msg))), 0) << len;
            // Swaps the two IDs, so the signature is tried under the one it was not made with, in
            // both rounds of the loop.
            EXPECT_EQ(verify(id ? nullptr : "abcdefghijklmnop", kp.pub, msg, b64_encode(sig)), -1) << "other ID";
            const Bytes ct = pub_only.encrypt(msg);
            int status = 0;
            const Bytes back = decrypt(kp.prv, b64_encode(ct), &status);
            // The bytes are compared instead of the status: msg[0] is 0, so decrypt_key reports 0
            // here although the plaintext is whole.
            EXPECT_EQ(Bytes(back.begin(), back.begin() + long(len)), msg) << len;
            Bytes mine;
            // The same ciphertext through the kept key returns len, because its result is not cut
            // at a zero byte.
            EXPECT_EQ(key.decrypt(b64_decode(encrypt(kp.pub, msg)), mine), int(len));
            EXPECT_EQ(mine, msg);
            EXPECT_EQ(key.decrypt(key.encrypt(msg), mine), int(len));
            EXPECT_EQ(mine, msg);
        }
    }
}

TEST(Sm2KeptKey, AlteredSignaturesAndCiphertexts) {
    const KeyPair kp = keygen();
    Kept key(kp.prv.c_str(), kp.pub.c_str());
    const Bytes msg = msg_of("altered");
    const Bytes sig = key.sign(msg);
    // The first and last bytes of r and of s.
    for (std::size_t i : {0, 31, 32, 63}) {
        Bytes bad = sig;
        bad[i] ^= 0x01;
        EXPECT_EQ(key.verify(msg, bad), -1) << i;
        EXPECT_STREQ(pubErrmsg, "验签失败!");
    }
    EXPECT_EQ(key.verify(msg, Bytes(64, 0)), -1) << "r = s = 0";
    // 64 bytes holding n twice: both values are just above the range, as in the text test.
    EXPECT_EQ(key.verify(msg, b64_decode(b64_encode(from_hex(std::string(kN) + kN)))), -1) << "r = s = n";
    const Bytes ct = key.encrypt(msg);
    // The first byte of x, one inside y, the last of y, the first of C2 and the last of C3.
    for (std::size_t i : {std::size_t{1}, std::size_t{40}, std::size_t{64}, std::size_t{65}, ct.size() - 1}) {
        Bytes bad = ct, out;
        bad[i] ^= 0x01;
        EXPECT_EQ(key.decrypt(bad, out), -1) << i;
        EXPECT_STREQ(pubErrmsg, "解密失败!");
        // The buffer was filled with 0x5a, so zeros mean that the kept call wiped it. The text
        // call behaves differently and leaves its buffer as it was.
        EXPECT_EQ(out, Bytes(out.size(), 0)) << "nothing of an unchecked plaintext is left";
    }
    Bytes out, other = ct;
    other[0] = 0x02;  // the first byte is not examined
    EXPECT_EQ(key.decrypt(other, out), int(msg.size()));
}

// Nonces come from a pool filled in batches: none may come twice, also
// across several fills.
TEST(Sm2KeptKey, NoncesNeverRepeat) {
    const KeyPair kp = keygen();
    Kept key(kp.prv.c_str(), kp.pub.c_str());
    const Bytes msg = msg_of("same message");
    std::set<std::string> rs;
    // Eight more than three batches, so a fourth fill is started and the step from one batch to
    // the next is crossed three times.
    constexpr int kSignatures = 3 * mvt::sm2::NoncePool::kBatch + 8;
    for (int i = 0; i < kSignatures; ++i) {
        const Bytes sig = key.sign(msg);
        EXPECT_EQ(key.verify(msg, sig), 0);
        // r is the message hash plus the x coordinate of k G, modulo n. The message and the key
        // stay the same, so a repeated nonce would give a repeated r and a smaller set.
        rs.insert(mvt_test::to_hex(sig.data(), 32));
    }
    EXPECT_EQ(rs.size(), std::size_t(kSignatures));
}

// A 32-byte big-endian value with the given bits set.
Bytes with_bits(const std::vector<int> &bits) {
    Bytes b(32, 0);
    // Bit 0 is the lowest bit of the last byte. Bit 251 falls in byte 31 - 31 = 0 under the mask 1
    // << 3, so that byte becomes 0x08.
    for (int i : bits) b[std::size_t(31 - i / 8)] = uint8_t(b[std::size_t(31 - i / 8)] | (1u << (i % 8)));
    return b;
}

// One batch of the pool made from chosen nonces (the scalar seam): k whose
// comb digits (signed 7-bit windows) take the batch's affine additions
// through their exceptional cases, zero digits and the sum still at
// infinity for many windows, beside plain ones. Every kept signature must
// be the one the text call makes with the same k.
TEST(Sm2KeptKey, ChosenNoncesSignAsTheTextCall) {
    // Mostly one or two set bits, which leave nearly all windows zero. Bits 6, 13 and 20 are the
    // top bits of their 7-bit windows, where a signed digit meets its limit.
    std::vector<Bytes> ks = {
        with_bits({0}),         with_bits({1}),        with_bits({6}),       with_bits({0, 6}),
        with_bits({7}),         with_bits({14}),       with_bits({126}),     with_bits({251}),
        with_bits({6, 251}),    with_bits({0, 250}),   with_bits({13, 20}),  with_bits({7, 255}),
        with_bits({6, 13, 20}), with_bits({100, 101}), with_bits({70, 200}), with_bits({254, 255}),
    };
    std::vector<int> sixty_fours;
    // The top bit of each of the 36 windows, from 6 up to 7 * 35 + 6 = 251.
    for (int w = 0; w < 36; ++w) sixty_fours.push_back(7 * w + 6);
    Bytes ones(32, 0), sparse(32, 0);
    ks.push_back(with_bits(sixty_fours));  // every digit 64
    // Bytes 12 to 31 are the low 20 bytes, that is 160 bits, all set.
    for (std::size_t i = 12; i < 32; ++i) ones[i] = 0xFF;
    ks.push_back(ones);  // 2^160 - 1: every digit between the ends zero
    for (std::size_t i = 0; i < 32; i += 5) sparse[i] = 0x81;
    ks.push_back(sparse);
    for (const char *h : {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",   // n - 1
                          "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D540E3"})  // n - 64
        ks.push_back(from_hex(h));
    // 21 nonces are chosen by hand, and random ones fill the batch up to kBatch. With exactly one
    // batch, the first signature draws all of them and no second fill follows.
    for (std::size_t i = 0; ks.size() < std::size_t(mvt::sm2::NoncePool::kBatch); ++i) {
        Bytes k = mvt_test::pseudo_random_bytes(32, 4000 + i);
        // n starts with FF, so a clear top bit keeps the value below it and no candidate is drawn
        // again for being out of range.
        k[0] &= 0x7F;  // below n
        ks.push_back(k);
    }
    const Bytes msg = msg_of("chosen nonces");
    std::set<std::string> want, got;
    for (const Bytes &k : ks) {
        // A new source for each k: the text call draws one nonce per signature, so each text
        // belongs to a known k.
        FixedScalars fixed({k});
        want.insert(sign(nullptr, kD, kPub, msg));
    }
    Kept key(kD, kPub);
    {
        FixedScalars fixed(ks);  // the first signature fills the pool with all of them
        // Each signature takes one nonce of the batch. The results go into a set, so the order in
        // which the pool hands them out does not matter.
        for (std::size_t i = 0; i < ks.size(); ++i) got.insert(b64_encode(key.sign(msg)));
    }
    // Without this, two nonces giving the same signature could hide a missing one: the sets could
    // match with fewer entries than nonces.
    EXPECT_EQ(want.size(), ks.size());
    EXPECT_EQ(got, want);
}

// The pool's heap requests, and what a signature does when one fails: the
// first signature asks for the pool's room and then for the fill's working
// memory; without either it takes a nonce of its own by the one-shot k G,
// and a later signature fills the pool. Kept signatures ask for nothing
// else.
TEST(Sm2KeptKey, PoolWithoutMemoryStillSigns) {
    const KeyPair kp = keygen();
    const Bytes msg = msg_of("no memory for the pool");
    struct Case {
        const char *name;
        std::size_t fail;         // the request that fails
        // The failed request counts too. With no room, the first signature makes one request,
        // which fails, and the second makes both; with no fill memory, the first makes two and the
        // second only the one for the fill.
        std::size_t requests[3];  // by the first three signatures
    } cases[] = {
        {"no room", 1, {1, 2, 0}},         // then the room and the fill
        {"no fill memory", 2, {2, 1, 0}},  // the room stays, then the fill
        {"no failure", 0, {2, 0, 0}},
    };
    for (const Case &c : cases) {
        // A new key for each case, since the pool belongs to the key and would otherwise be filled
        // already.
        Kept key(kp.prv.c_str(), kp.pub.c_str());
        std::set<std::string> rs;
        // Drops the requests made while the key was created, so the count starts at the first
        // signature.
        mvt::test_seam::fail_heap_request(0);
        mvt::test_seam::fail_heap_request(c.fail);
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes sig = key.sign(msg);
            // Returns the count since the last call and turns the failure off for the signatures
            // after it. It is read before the verification, whose own requests, if it made any,
            // would be charged to the next signature.
            EXPECT_EQ(mvt::test_seam::fail_heap_request(0), c.requests[i]) << c.name << " signature " << i;
            EXPECT_EQ(key.verify(msg, sig), 0) << c.name;
            rs.insert(mvt_test::to_hex(sig.data(), 32));
        }
        // The nonce taken without the pool must differ from the pooled ones as well.
        EXPECT_EQ(rs.size(), 3u) << c.name;
    }
}

#if !defined(_WIN32)
// After fork() the child must not sign with the nonces its parent made
// ahead: the same message would give the same r in both.
TEST(Sm2KeptKey, ForkedChildMakesItsOwnNonces) {
    const KeyPair kp = keygen();
    Kept key(kp.prv.c_str(), kp.pub.c_str());
    const Bytes msg = msg_of("fork");
    // Without this signature the pool would be empty at the fork, and both processes would draw
    // their own nonces anyway.
    key.sign(msg);  // the pool now holds nonces made ahead
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes no gtest checks, because their results would be lost with its copy of
        // the process. It reports through the pipe and its exit status.
        Bytes sig(64);
        const int n = mvt_sm2_key_sign(key.get(), msg.data(), int(msg.size()), sig.data());
        // 64 bytes are below the size that POSIX keeps whole in one pipe write, so the parent's
        // single read can expect all of them.
        const ssize_t w = write(pipe_fd[1], sig.data(), sig.size());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, so the test
        // output is not printed twice.
        _exit(n == 64 && w == 64 ? 0 : 1);
    }
    // The same key and message as in the child, and the next signature in both, so a shared pool
    // would hand out the same nonce.
    const Bytes mine = key.sign(msg);
    Bytes theirs(64);
    ASSERT_EQ(read(pipe_fd[0], theirs.data(), theirs.size()), 64);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    // The first 32 bytes are r, which repeats exactly when the nonce gives the same point x.
    EXPECT_NE(Bytes(mine.begin(), mine.begin() + 32), Bytes(theirs.begin(), theirs.begin() + 32));
    // The child's signature must also be valid, so a garbled one cannot pass merely by being
    // different.
    EXPECT_EQ(key.verify(msg, theirs), 0);
}
#endif

TEST(Sm2KeptKey, CreationFailures) {
    static KeyPair kp = keygen(), other = keygen();
    static std::string prv63 = kp.prv.substr(0, 63), pub127 = kp.pub.substr(0, 127);
    // Changes only the last digit of y, so the length and hex checks pass and the curve equation
    // decides.
    static std::string off_curve = kp.pub.substr(0, 127) + (kp.pub[127] == '0' ? "1" : "0");
    // x = p stands for 0 modulo p. Such a coordinate has to be refused and not reduced.
    static std::string x_is_p = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF" + kp.pub.substr(64);
    // The private values around the valid range: 0, n and n - 1.
    static std::string d0(64, '0'), dn = kN, dn1 = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122";
    static unsigned char id[] = "1234567812345678";
    // SM2 hashes the ID length in bits as a 16-bit number. 8192 bytes are 65536 bits, the first
    // length that does not fit.
    static unsigned char long_id[8192] = {};
    static std::string not_hex_prv = kp.prv, not_hex_pub = kp.pub;
    // The first digit of one key and the last of the other, so that a check that stops early or
    // starts late would show.
    not_hex_prv[0] = 'G';
    not_hex_pub[127] = 'g';
    // *key keeps what it held: a failure writes nothing.
    auto nw = [](const char *prv, const char *pub, unsigned char *uid, int uid_len, bool null_key = false) {
        return [=](unsigned char *out) {
            // The patterned buffer plays the part of the caller's key pointer. expect_failure
            // compares it afterwards, which proves that a refused creation leaves *key unchanged.
            auto **slot = reinterpret_cast<mvt_sm2_key **>(out);
            return mvt_sm2_key_new(null_key ? nullptr : slot, prv ? uc(prv) : nullptr, pub ? uc(pub) : nullptr, uid,
                                   uid_len);
        };
    };
    const char *P = kp.pub.c_str(), *D = kp.prv.c_str();
    // The last row has a valid private key and a valid point that do not belong together, so it
    // passes the single checks and is refused for the mismatch.
    expect_failures({
        {"null key first", nw(nullptr, nullptr, id, 15, true), -3000, kNull},
        {"ID of 8192 bytes", nw(D, P, long_id, 8192), -3009, "签名参数传入错误，userid长度不为16个字符!"},
        {"ID length -1", nw(D, P, id, -1), -3009, "签名参数传入错误，userid长度不为16个字符!"},
        {"ID length INT_MIN", nw(D, P, id, INT_MIN), -3009, "签名参数传入错误，userid长度不为16个字符!"},
        {"private key not hex", nw(not_hex_prv.c_str(), P, nullptr, 0), -3102, "密钥参数传入错误，不是十六进制文本!"},
        {"public key not hex", nw(nullptr, not_hex_pub.c_str(), nullptr, 0), -3102,
         "密钥参数传入错误，不是十六进制文本!"},
        {"null public key", nw(D, nullptr, nullptr, 0), -3004, "公钥参数传入错误，不能为NULL!"},
        {"63-character private key", nw(prv63.c_str(), P, nullptr, 0), -3005, "私钥参数传入错误，长度不为64!"},
        {"127-character public key", nw(nullptr, pub127.c_str(), nullptr, 0), -3006, "公钥参数传入错误，长度不为128!"},
        {"public key off the curve", nw(D, off_curve.c_str(), nullptr, 0), -3017, "公钥参数传入错误，不是曲线上的点!"},
        {"x = p", nw(nullptr, x_is_p.c_str(), nullptr, 0), -3017, "公钥参数传入错误，不是曲线上的点!"},
        {"d = 0", nw(d0.c_str(), P, nullptr, 0), -3015, "私钥参数传入错误，不能用于签名!"},
        {"d = n - 1", nw(dn1.c_str(), P, nullptr, 0), -3015, "私钥参数传入错误，不能用于签名!"},
        {"d = n", nw(dn.c_str(), P, nullptr, 0), -3015, "私钥参数传入错误，不能用于签名!"},
        {"another key's d", nw(other.prv.c_str(), P, nullptr, 0), -3018, "私钥与公钥不匹配!"},
    });
    // The heap request for the key object.
    mvt_sm2_key *key = nullptr;
    mvt::test_seam::fail_heap_request(1);
    EXPECT_EQ(mvt_sm2_key_new(&key, uc(D), uc(P), nullptr, 0), -3013);
    mvt::test_seam::fail_heap_request(0);
    // Null before and after: no half-made object is handed out when memory runs out.
    EXPECT_EQ(key, nullptr);
    EXPECT_STREQ(pubErrmsg, "内存分配失败!");
    // Freeing null must do nothing, which lets destructors such as Kept's run after a failed
    // creation.
    mvt_sm2_key_free(nullptr);
}

TEST(Sm2KeptKey, OperationFailures) {
    static KeyPair kp = keygen();
    // Two keys with the same public half; pub_only shows which operations need the private one.
    static Kept key(kp.prv.c_str(), kp.pub.c_str()), pub_only(nullptr, kp.pub.c_str());
    static Bytes msg = msg_of("table");
    // A 5-byte message, so ct has 102 bytes. Changing only the length passed in a row is enough to
    // make a call fail.
    static Bytes sig = key.sign(msg), ct = key.encrypt(msg);
    mvt_sm2_key *K = key.get(), *Q = pub_only.get();
    unsigned char *M = msg.data(), *S = sig.data(), *C = ct.data();
    const int L = int(ct.size());
    using Call = std::function<int(unsigned char *)>;
    // Builders as in the table of the text calls, with the key handle in place of the key texts
    // and the ID.
    auto sg = [](mvt_sm2_key *k, unsigned char *m, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return mvt_sm2_key_sign(k, m, len, null_out ? nullptr : out); };
    };
    auto vf = [](mvt_sm2_key *k, unsigned char *m, int len, unsigned char *s) -> Call {
        return [=](unsigned char *) { return mvt_sm2_key_verify(k, m, len, s); };
    };
    auto en = [](mvt_sm2_key *k, unsigned char *m, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return mvt_sm2_key_encrypt(k, m, len, null_out ? nullptr : out); };
    };
    auto de = [](mvt_sm2_key *k, unsigned char *c, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return mvt_sm2_key_decrypt(k, c, len, null_out ? nullptr : out); };
    };
    const char *kMsgLen = "消息长度不正确!", *kPrvNull = "私钥参数传入错误，不能为NULL!";
    // INT_MAX - 96 is the first length for which adding 97 goes beyond an int. The limit is higher
    // than for encrypt_key, because there is no Base64 growth. 96 bytes is one less than a
    // ciphertext with no C2.
    expect_failures({
        {"sign null key", sg(nullptr, M, 5, false), -3000, kNull},
        {"sign null msg", sg(K, nullptr, 5, false), -3000, kNull},
        {"sign null sig", sg(K, M, 5, true), -3000, kNull},
        {"sign msg_len -1", sg(K, M, -1, false), -3002, kMsgLen},
        {"sign null msg, msg_len -1", sg(K, nullptr, -1, false), -3000, kNull},
        {"sign public key only", sg(Q, M, 5, false), -3003, kPrvNull},
        {"verify null key", vf(nullptr, M, 5, S), -3000, kNull},
        {"verify null msg", vf(K, nullptr, 5, S), -3000, kNull},
        {"verify msg_len -1", vf(K, M, -1, S), -3002, kMsgLen},
        {"verify null sig", vf(K, M, 5, nullptr), -3007, "签名参数传入错误，不能为NULL!"},
        {"verify other message", vf(K, M, 4, S), -1, "验签失败!"},
        {"encrypt null key", en(nullptr, M, 5, false), -3000, kNull},
        {"encrypt null out", en(K, M, 5, true), -3000, kNull},
        {"encrypt msg_len 0", en(K, M, 0, false), -3002, kPlainLen},
        {"encrypt msg_len too large", en(K, M, INT_MAX - 96, false), -3012, kTooLong},
        {"decrypt null key", de(nullptr, C, L, false), -3000, kNull},
        {"decrypt null ct", de(K, nullptr, L, false), -3000, kNull},
        {"decrypt public key only", de(Q, C, L, false), -3003, kPrvNull},
        {"decrypt 96 bytes", de(K, C, 96, false), -3002, kCipherLen},
    });
}

TEST(Sm2Key, SuccessKeepsLastMessage) {
    const KeyPair kp = keygen();
    Bytes msg = msg_of("keep");
    // Fails on purpose, to leave a message behind.
    EXPECT_EQ(verify(nullptr, kp.pub, msg, "short"), -3007);
    const char *before = pubErrmsg;
    EXPECT_EQ(verify(nullptr, kp.pub, msg, sign(nullptr, kp.prv, kp.pub, msg)), 0);
    (void)encrypt(kp.pub, msg);
    // Compares pointers, not texts: signing, verification and encryption that succeed must not
    // assign pubErrmsg at all.
    EXPECT_EQ(pubErrmsg, before);
}

TEST(Sm2Key, InitUserId) {
    // Null has its own status, and any text under 16 characters shares -4002.
    EXPECT_EQ(init_userid(nullptr), -4001);
    EXPECT_EQ(init_userid(uc("123456781234567")), -4002);
    EXPECT_EQ(init_userid(uc("")), -4002);
    EXPECT_EQ(init_userid(uc("1234567812345678")), 0);
    // Only a lower limit applies here, unlike the ID of sign_key1, which must have exactly 16
    // characters.
    EXPECT_EQ(init_userid(uc("12345678123456789abc")), 0);
    // No message.
    pubErrmsg = kSentinel;
    (void)init_userid(nullptr);
    // The pointer is still the sentinel, so this call reports through its status alone.
    EXPECT_EQ(pubErrmsg, kSentinel);
}

TEST(Sm2Key, GetRand) {
    // Both draws must fall within one second to be comparable. An attempt that crosses a second is
    // repeated, up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t t0 = std::time(nullptr);
        const int a = getRand(), b = getRand();
        const std::time_t t1 = std::time(nullptr);
        // The same five values as the envelope stride: 1 to 4, and 6 where a remainder would be 0.
        EXPECT_TRUE(a == 1 || a == 2 || a == 3 || a == 4 || a == 6) << a;
        if (t0 == t1) {
            // Equal clock readings before and after mean that both calls saw the same second, and
            // so the same seed and result.
            EXPECT_EQ(a, b);  // reseeded with the same second
            return;
        }
    }
}

}  // namespace
}  // namespace facade_test
