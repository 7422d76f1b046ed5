// Shared by the hardening suites: the key pair of GB/T 32918.5 Annex A as
// facade key texts, and the facade operations as a table of calls on fixed
// valid inputs, each writing into one caller buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "morvetilcane.h"

namespace hardening_test {

using Bytes = std::vector<unsigned char>;

// GB/T 32918.5 Annex A: d and P = dG (x || y).
inline unsigned char kPrv[] = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
inline unsigned char kPub[] =
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
inline unsigned char kUserId[] = "ALICE123@YAHOO.C";  // 16 bytes
// GB/T 32907 Appendix A key, used as a key and as an IV text.
inline unsigned char kSm4Key[] = "0123456789ABCDEFFEDCBA9876543210";

inline Bytes message(std::size_t len) {
    Bytes m(len);
    for (std::size_t i = 0; i < len; ++i) m[i] = static_cast<unsigned char>('a' + i % 26);
    return m;
}

struct Operation {
    std::string name;
    std::function<int(unsigned char *out)> call;  // out: out_len bytes
    std::size_t out_len;
};

inline int len_of(const Bytes &b) { return static_cast<int>(b.size()); }

// Every facade operation once, on inputs prepared here by the operations
// themselves (a failure in preparing them fails the test that asked).
inline std::vector<Operation> facade_operations() {
    static Bytes msg = message(45);
    std::vector<Operation> ops;
    auto text_of = [](int n, const unsigned char *buf) { return Bytes(buf, buf + (n > 0 ? n : 0)); };

    unsigned char buf[512];
    int n = gm_ecb_encrypt_key(kPub, msg.data(), len_of(msg), buf);
    EXPECT_GT(n, 0);
    static Bytes envelope;
    envelope = text_of(n, buf);
    n = sm4_ecb_encrypt_key(kSm4Key, msg.data(), len_of(msg), buf);
    EXPECT_GT(n, 0);
    static Bytes ecb;
    ecb = text_of(n, buf);
    n = sm4_cbc_encrypt_key(kSm4Key, kSm4Key, msg.data(), len_of(msg), buf);
    EXPECT_GT(n, 0);
    static Bytes cbc;
    cbc = text_of(n, buf);
    n = sign_key1(kUserId, kPrv, kPub, msg.data(), len_of(msg), buf);
    EXPECT_EQ(n, 88);
    static Bytes sig;
    sig = text_of(n, buf);
    sig.push_back(0);
    n = sign_key(kPrv, kPub, msg.data(), len_of(msg), buf);
    EXPECT_EQ(n, 88);
    static Bytes sig_default;
    sig_default = text_of(n, buf);
    sig_default.push_back(0);
    n = encrypt_key(kPub, msg.data(), len_of(msg), buf);
    EXPECT_GT(n, 0);
    static Bytes sm2;
    sm2 = text_of(n, buf);

    const std::size_t enc_out = static_cast<std::size_t>(lengthEn64(48)) + 1;
    ops.push_back({"gm_ecb_encrypt_key",
                   [](unsigned char *o) { return gm_ecb_encrypt_key(kPub, msg.data(), len_of(msg), o); }, enc_out});
    ops.push_back({"gm_ecb_decrypt_key",
                   [](unsigned char *o) { return gm_ecb_decrypt_key(kPub, envelope.data(), len_of(envelope), o); },
                   envelope.size()});
    ops.push_back({"sm4_ecb_encrypt_key",
                   [](unsigned char *o) { return sm4_ecb_encrypt_key(kSm4Key, msg.data(), len_of(msg), o); }, enc_out});
    ops.push_back({"sm4_ecb_decrypt_key",
                   [](unsigned char *o) { return sm4_ecb_decrypt_key(kSm4Key, ecb.data(), len_of(ecb), o); },
                   ecb.size()});
    ops.push_back({"sm4_cbc_encrypt_key",
                   [](unsigned char *o) { return sm4_cbc_encrypt_key(kSm4Key, kSm4Key, msg.data(), len_of(msg), o); },
                   enc_out});
    ops.push_back({"sm4_cbc_decrypt_key",
                   [](unsigned char *o) { return sm4_cbc_decrypt_key(kSm4Key, kSm4Key, cbc.data(), len_of(cbc), o); },
                   cbc.size()});
    ops.push_back(
        {"sign_key1", [](unsigned char *o) { return sign_key1(kUserId, kPrv, kPub, msg.data(), len_of(msg), o); }, 89});
    ops.push_back({"sign_key", [](unsigned char *o) { return sign_key(kPrv, kPub, msg.data(), len_of(msg), o); }, 89});
    // The verifications write nothing; the buffer is unused.
    ops.push_back({"verify_key1",
                   [](unsigned char *) { return verify_key1(kUserId, kPub, msg.data(), len_of(msg), sig.data()); }, 1});
    ops.push_back({"verify_key",
                   [](unsigned char *) { return verify_key(kPub, msg.data(), len_of(msg), sig_default.data()); }, 1});
    ops.push_back({"encrypt_key", [](unsigned char *o) { return encrypt_key(kPub, msg.data(), len_of(msg), o); },
                   static_cast<std::size_t>(lengthEn64(45 + 97)) + 1});
    ops.push_back(
        {"decrypt_key", [](unsigned char *o) { return decrypt_key(kPrv, sm2.data(), len_of(sm2), o); }, sm2.size()});
    ops.push_back({"sm2_keygen", [](unsigned char *o) { return sm2_keygen(o, o + 129); }, 129 + 65});
    return ops;
}

// The result each operation gives on the inputs above.
inline int expected_result(const std::string &name) {
    if (name.find("verify") == 0 || name == "sm2_keygen") return 0;
    if (name.find("sign") == 0) return 88;
    if (name.find("decrypt") != std::string::npos) return 45;
    if (name == "encrypt_key") return lengthEn64(45 + 97);
    return lengthEn64(48);
}

}  // namespace hardening_test
