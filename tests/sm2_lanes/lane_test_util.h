// Shared by the lane tests: the backends to run, raw lane values as
// libgcrypt MPIs, and the bounds a reduced lane element keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "lane_harness.h"
#include "sm2/curve/curve.h"
#include "sm2_curve/oracle.h"

namespace lanes_test {

using curve_test::b32;
using curve_test::Bytes32;
using curve_test::hex;

// An owning, movable MPI.
class Mpi {
public:
    Mpi() : m_(gcry_mpi_new(0)) {}
    Mpi(const uint8_t *p, size_t len) : m_(nullptr) { gcry_mpi_scan(&m_, GCRYMPI_FMT_USG, p, len, nullptr); }
    explicit Mpi(const Bytes32 &b) : Mpi(b.data(), b.size()) {}
    Mpi(Mpi &&o) noexcept : m_(o.m_) { o.m_ = nullptr; }
    Mpi &operator=(Mpi &&o) noexcept {
        std::swap(m_, o.m_);
        return *this;
    }
    ~Mpi() { gcry_mpi_release(m_); }
    gcry_mpi_t get() const { return m_; }

private:
    gcry_mpi_t m_;
};

// Every backend this processor runs; says once that the IFMA or AVX2 lanes
// are skipped where it cannot.
inline std::vector<const Ops *> backends() {
    std::vector<const Ops *> v{&portable_ops()};
    static bool said = false;
    if (const Ops *ifma = ifma_ops()) {
        v.push_back(ifma);
        v.push_back(ifma2_ops());
    } else if (!said) {
        std::printf("note: this processor has no AVX-512 IFMA: the IFMA lanes are skipped\n");
    }
    if (const Ops *avx2 = avx2_ops()) {
        v.push_back(avx2);
    } else if (!said) {
        std::printf("note: no AVX2 lanes on this processor or build: they are skipped\n");
    }
    said = true;
    return v;
}
// The backends whose field has limbs limbs (5: 52-bit, 9: 29-bit).
inline std::vector<const Ops *> field_backends(int limbs) {
    std::vector<const Ops *> v;
    for (const Ops *ops : backends())
        if (ops->limbs == limbs) v.push_back(ops);
    return v;
}

// The value sum l_i 2^(bits i) of a lane (limbs below 2^64) as 40 bytes
// big-endian.
inline Mpi lane_value(const Elems &e, int lane, int limbs = 5, int bits = 52) {
    uint8_t bytes[40] = {};
    for (int i = 0; i < limbs; ++i) {
        for (int b = 0; b < 64; ++b) {
            if (((e.l[i][lane] >> b) & 1) == 0) continue;
            // add 2^(bits i + b), carrying
            for (int pos = bits * i + b; pos < 320; ++pos) {
                uint8_t &byte = bytes[39 - pos / 8];
                const uint8_t bit = static_cast<uint8_t>(1u << (pos % 8));
                byte ^= bit;
                if (byte & bit) break;
            }
        }
    }
    return Mpi(bytes, sizeof bytes);
}

// Sets a lane to a value below 2^260 (2^262 for 29-bit limbs) in
// normalised limbs, the top limb taking the rest.
inline void set_lane(Elems &e, int lane, const Mpi &v, int limbs = 5, int bits = 52) {
    unsigned char buf[64];
    size_t len = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &len, v.get());
    if (gcry_mpi_cmp_ui(v.get(), 0) == 0) len = 0;
    ASSERT_LE(len, 33u);
    uint8_t bytes[40] = {};
    std::copy(buf, buf + len, bytes + 40 - len);
    for (int i = 0; i < limbs; ++i) {
        uint64_t x = 0;
        const int width = i < limbs - 1 ? bits : 320 - bits * i;
        for (int b = width - 1; b >= 0; --b) {
            const int pos = bits * i + b;
            x = (x << 1) | ((bytes[39 - pos / 8] >> (pos % 8)) & 1);
        }
        e.l[i][lane] = x;
    }
}

inline Mpi mpi_hex(const char *h) {
    const std::vector<uint8_t> v = mvt_test::from_hex(h);
    return Mpi(v.data(), v.size());
}
inline bool mpi_eq(const Mpi &a, const Mpi &b) { return gcry_mpi_cmp(a.get(), b.get()) == 0; }
inline std::string mpi_hex_string(const Mpi &a) {
    unsigned char *buf = nullptr;
    gcry_mpi_aprint(GCRYMPI_FMT_HEX, &buf, nullptr, a.get());
    std::string s(reinterpret_cast<char *>(buf));
    gcry_free(buf);
    return s;
}

// A reduced lane element: limbs below 2^bits but the top one, which is
// below 2^(257 - bits (limbs - 1)) (52-bit limbs: limb 4 below 2^49), the
// value below 2p.
inline ::testing::AssertionResult is_reduced(const Elems &e, int lane, const Mpi &p, int limbs = 5, int bits = 52) {
    for (int i = 0; i < limbs - 1; ++i)
        if (e.l[i][lane] >> bits) return ::testing::AssertionFailure() << "limb " << i << " not normalised";
    if (e.l[limbs - 1][lane] >> (257 - bits * (limbs - 1))) return ::testing::AssertionFailure() << "top limb too big";
    Mpi twice;
    gcry_mpi_add(twice.get(), p.get(), p.get());
    Mpi v = lane_value(e, lane, limbs, bits);
    if (gcry_mpi_cmp(v.get(), twice.get()) >= 0) return ::testing::AssertionFailure() << "value >= 2p";
    return ::testing::AssertionSuccess();
}

// Scalars and points of curve.h.
inline mvt::curve::Scalar scalar_of(const Bytes32 &b) {
    mvt::curve::Scalar s;
    mvt::curve::scalar_reduce_bytes(s, b.data());
    return s;
}
inline Bytes32 bytes_of(const mvt::curve::Scalar &s) {
    Bytes32 b;
    mvt::curve::scalar_to_bytes(b.data(), s);
    return b;
}
// The same point, or both at infinity.
inline ::testing::AssertionResult same_point(const JacobianPoint &got, const JacobianPoint &want) {
    Bytes32 gx, gy, wx, wy;
    const bool gf = mvt::curve::point_to_bytes(gx.data(), gy.data(), got);
    const bool wf = mvt::curve::point_to_bytes(wx.data(), wy.data(), want);
    if (gf != wf) return ::testing::AssertionFailure() << (gf ? "finite, want infinity" : "infinity, want finite");
    if (gx != wx || gy != wy) return ::testing::AssertionFailure() << hex(gx) << " " << hex(gy) << " want " << hex(wx);
    return ::testing::AssertionSuccess();
}

inline Mpi mod(const Mpi &a, const Mpi &m) {
    Mpi r;
    gcry_mpi_mod(r.get(), a.get(), m.get());
    return r;
}

// The Montgomery product a b / 2^bits mod p, and what it needs: 2^-bits
// mod p.
inline Mpi inverse_power_of_two(int bits, const Mpi &p) {
    Mpi r = mpi_hex("01"), inv;
    gcry_mpi_mul_2exp(r.get(), r.get(), static_cast<unsigned long>(bits));
    gcry_mpi_invm(inv.get(), r.get(), p.get());
    return inv;
}
inline Mpi montgomery_product(const Mpi &a, const Mpi &b, const Mpi &r_inverse, const Mpi &p) {
    Mpi r;
    gcry_mpi_mulm(r.get(), a.get(), b.get(), p.get());
    gcry_mpi_mulm(r.get(), r.get(), r_inverse.get(), p.get());
    return r;
}

// The product tests' calls: ops.mul and ops.sqr over every ordered pair of
// the values, then over each value with itself in all lanes, ops.lanes pairs
// a call (the values set in ops' limbs); check(prod, sq, lane, x, y, what)
// for every lane, stopping at its first failure.
template <class Check>
void products_over_pairs(const Ops &ops, const std::vector<Mpi> &v, Check check) {
    const int n = static_cast<int>(v.size());
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) pairs.push_back({i, j});
    for (int i = 0; i < n; ++i)
        for (int l = 0; l < kMaxLanes; ++l) pairs.push_back({i, i});
    for (size_t start = 0; start < pairs.size(); start += ops.lanes) {
        Elems a{}, b{}, prod{}, sq{};
        for (int l = 0; l < ops.lanes; ++l) {
            const auto &pr = pairs[(start + l) % pairs.size()];
            set_lane(a, l, v[pr.first], ops.limbs, ops.limb_bits);
            set_lane(b, l, v[pr.second], ops.limbs, ops.limb_bits);
        }
        ops.mul(prod, a, b);
        ops.sqr(sq, a);
        for (int l = 0; l < ops.lanes; ++l) {
            const auto &pr = pairs[(start + l) % pairs.size()];
            const Mpi &x = v[pr.first], &y = v[pr.second];
            check(prod, sq, l, x, y, std::string(ops.name) + " " + mpi_hex_string(x) + " * " + mpi_hex_string(y));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace lanes_test
