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

// Every backend this processor runs; says once that the IFMA lanes are
// skipped where it cannot.
inline std::vector<const Ops *> backends() {
    std::vector<const Ops *> v{&portable_ops()};
    if (const Ops *ifma = ifma_ops()) {
        v.push_back(ifma);
        v.push_back(ifma2_ops());
    } else {
        static bool said = false;
        if (!said) {
            std::printf(
                "note: this processor has no AVX-512 IFMA: the IFMA lanes are skipped, the portable lanes run\n");
            said = true;
        }
    }
    return v;
}

// The value sum l_i 2^(52 i) of a lane (limbs below 2^64) as 40 bytes
// big-endian.
inline Mpi lane_value(const Elems &e, int lane) {
    uint8_t bytes[40] = {};
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 64; ++b) {
            if (((e.l[i][lane] >> b) & 1) == 0) continue;
            // add 2^(52 i + b), carrying
            for (int pos = 52 * i + b; pos < 320; ++pos) {
                uint8_t &byte = bytes[39 - pos / 8];
                const uint8_t bit = static_cast<uint8_t>(1u << (pos % 8));
                byte ^= bit;
                if (byte & bit) break;
            }
        }
    }
    return Mpi(bytes, sizeof bytes);
}

// Sets a lane to a value below 2^260 in normalised limbs.
inline void set_lane(Elems &e, int lane, const Mpi &v) {
    unsigned char buf[64];
    size_t len = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &len, v.get());
    if (gcry_mpi_cmp_ui(v.get(), 0) == 0) len = 0;
    ASSERT_LE(len, 33u);
    uint8_t bytes[40] = {};
    std::copy(buf, buf + len, bytes + 40 - len);
    for (int i = 0; i < 5; ++i) {
        uint64_t x = 0;
        for (int b = 51; b >= 0; --b) {
            const int pos = 52 * i + b;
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

// A reduced lane element: limbs 0..3 below 2^52, limb 4 below 2^49, the
// value below 2p.
inline ::testing::AssertionResult is_reduced(const Elems &e, int lane, const Mpi &p) {
    for (int i = 0; i < 4; ++i)
        if (e.l[i][lane] >> 52) return ::testing::AssertionFailure() << "limb " << i << " not normalised";
    if (e.l[4][lane] >> 49) return ::testing::AssertionFailure() << "limb 4 too big";
    Mpi twice;
    gcry_mpi_add(twice.get(), p.get(), p.get());
    Mpi v = lane_value(e, lane);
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

}  // namespace lanes_test
