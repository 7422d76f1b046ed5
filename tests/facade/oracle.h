// Independent references for the facade tests: a plain Base64 coder, the
// envelope key derivation written out from its definition, PKCS #7-style
// padding, and SM4 from libgcrypt. None of them calls the library.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morvetilcane.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace facade_test {

using Bytes = std::vector<uint8_t>;

inline unsigned char *uc(const char *s) { return reinterpret_cast<unsigned char *>(const_cast<char *>(s)); }
inline unsigned char *uc(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }
inline unsigned char *uc(Bytes &b) { return b.data(); }

// RFC 4648 Base64, written the obvious way.
inline std::string b64_encode(const Bytes &in) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
    }
    if (in.size() - i == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (in.size() - i == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict decoder for well-formed texts (length a multiple of 4).
inline Bytes b64_decode(const std::string &in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    EXPECT_EQ(in.size() % 4, 0u) << in;
    for (std::size_t i = 0; i + 4 <= in.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = in[i + k];
            if (c == '=') {
                ++pad;
                v <<= 6;
                continue;
            }
            int x = val(c);
            EXPECT_GE(x, 0) << "bad Base64 character in " << in;
            v = (v << 6) | uint32_t(x < 0 ? 0 : x);
        }
        out.push_back(uint8_t(v >> 16));
        if (pad < 2) out.push_back(uint8_t(v >> 8));
        if (pad < 1) out.push_back(uint8_t(v));
    }
    return out;
}

inline Bytes pad16(const Bytes &in) {
    Bytes out = in;
    const std::size_t p = 16 - in.size() % 16;
    out.insert(out.end(), p, uint8_t(p));
    return out;
}

// SM4 of whole blocks with libgcrypt (ECB when iv is empty).
inline Bytes gcry_sm4(const Bytes &key, const Bytes &iv, const Bytes &data, bool encrypt) {
    mvt_test::init_gcrypt();
    gcry_cipher_hd_t h;
    const int mode = iv.empty() ? GCRY_CIPHER_MODE_ECB : GCRY_CIPHER_MODE_CBC;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, mode, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    if (!iv.empty()) {
        EXPECT_EQ(gcry_cipher_setiv(h, iv.data(), iv.size()), 0u);
    }
    Bytes out(data.size());
    const gcry_error_t err = encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size())
                                     : gcry_cipher_decrypt(h, out.data(), out.size(), data.data(), data.size());
    EXPECT_EQ(err, 0u);
    gcry_cipher_close(h);
    return out;
}

// The envelope derivation from its definition: 31-multiplier hash, stride
// |h| mod 5 (0 -> 6), 32 characters picked with wrap to 1, 2, ..., hex.
inline int32_t ref_hash(const std::string &s) {
    uint32_t h = 0;
    for (unsigned char c : s) h = h * 31u + c;
    return static_cast<int32_t>(h);
}
inline int ref_stride(int32_t h) {
    const int64_t m = h < 0 ? -int64_t(h) : int64_t(h);
    return m % 5 == 0 ? 6 : int(m % 5);
}
inline std::string ref_picked(const std::string &s) {
    const std::size_t stride = std::size_t(ref_stride(ref_hash(s)));
    std::string out;
    std::size_t pos = 0, start = 0;
    for (int i = 0; i < 32; ++i) {
        pos += stride;
        if (pos >= s.size()) pos = ++start;
        out += s[pos];
    }
    return out;
}
inline Bytes ref_envelope_key(const std::string &pub_key_text) { return mvt_test::from_hex(ref_picked(pub_key_text)); }

// Expected envelope / SM4 key-string ciphertext text.
inline std::string ref_sm4_text(const Bytes &key, const Bytes &iv, const Bytes &plain) {
    return b64_encode(gcry_sm4(key, iv, pad16(plain), true));
}

// A hex text of len characters, alternately upper and lower case letters.
inline std::string hex_text(std::size_t len, uint64_t seed) {
    const Bytes r = mvt_test::pseudo_random_bytes(len, seed);
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += (i % 2 ? "0123456789abcdef" : "0123456789ABCDEF")[r[i] & 15];
    return s;
}

// pubErrmsg as a string ("" when null).
inline std::string last_message() { return pubErrmsg ? std::string(pubErrmsg) : std::string(); }

}  // namespace facade_test
