// Shared by the batch tests: key pairs, messages of mixed lengths, the
// single calls as the reference, and the three paths (the IFMA lanes, the
// AVX2 lanes and the one-shot code, each where the processor has it).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "facade/oracle.h"
#include "morvetilcane.h"
#include "support/cpu_guard.h"

namespace batch_test {

using facade_test::Bytes;
using facade_test::uc;

inline constexpr const char *kNHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
inline constexpr const char *kPHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
inline constexpr int kSizes[] = {0, 1, 7, 8, 9, 64, 1000};

struct Pair {
    std::string pub_text, prv_text;
    Bytes pub, prv;  // x || y, d
};
inline Pair make_pair() {
    std::string pub(129, 0), prv(65, 0);
    EXPECT_EQ(sm2_keygen(uc(pub), uc(prv)), 0);
    pub.resize(128);
    prv.resize(64);
    return {pub, prv, mvt_test::from_hex(pub), mvt_test::from_hex(prv)};
}

// Messages whose lengths cross the SM3 block boundaries of Z || M.
inline Bytes message(std::size_t i) {
    static const std::size_t kLens[] = {0, 1, 31, 32, 33, 55, 56, 63, 64, 65, 100, 119, 120, 1000, 4099};
    return mvt_test::pseudo_random_bytes(kLens[i % (sizeof kLens / sizeof kLens[0])], 1000 + i);
}

// A kept key, freed at the end of the scope.
class Kept {
public:
    Kept(const std::string &pub, const std::string *prv, const unsigned char *id = nullptr, int id_len = 0) {
        status_ = mvt_sm2_key_new(&key_, prv ? uc(const_cast<std::string &>(*prv)) : nullptr,
                                  uc(const_cast<std::string &>(pub)), id, id_len);
    }
    ~Kept() { mvt_sm2_key_free(key_); }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;
    mvt_sm2_key *get() const { return key_; }
    int status() const { return status_; }

private:
    mvt_sm2_key *key_ = nullptr;
    int status_;
};

inline Bytes sign_single(mvt_sm2_key *key, const Bytes &msg) {
    Bytes sig(64);
    EXPECT_EQ(mvt_sm2_key_sign(key, msg.data(), int(msg.size()), sig.data()), 64);
    return sig;
}

// Pointer and length arrays over a list of byte strings.
struct Arrays {
    std::vector<const unsigned char *> ptr;
    std::vector<int> len;
    explicit Arrays(const std::vector<Bytes> &items) {
        for (const Bytes &b : items) {
            ptr.push_back(b.data());
            len.push_back(int(b.size()));
        }
    }
};

// The paths: the best lanes the processor has (IFMA, else AVX2), the AVX2
// lanes (IFMA off), and the one-shot code (IFMA and AVX2 off). Where a
// processor lacks a feature two paths are the same.
struct Path {
    const char *name;
    uint32_t off;
};
inline const Path kPaths[] = {
    {"Lanes", 0}, {"Avx2Lanes", mvt::cpu::kAvx512ifma}, {"OneShot", mvt::cpu::kAvx512ifma | mvt::cpu::kAvx2}};

// big-endian 32-byte helpers for r and s
inline Bytes n_minus(const Bytes &v) {  // n - v mod 2^256
    const Bytes n = mvt_test::from_hex(kNHex);
    Bytes r(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        const int d = int(n[std::size_t(i)]) - int(v[std::size_t(i)]) - borrow;
        r[std::size_t(i)] = uint8_t(d);
        borrow = d < 0;
    }
    return r;
}

}  // namespace batch_test
