// libgcrypt as the oracle for the curve tests: byte strings <-> MPIs, the
// curve context, and a deterministic source of test values.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace curve_test {

using Bytes32 = std::array<uint8_t, 32>;

// Domain parameters of the curve as big-endian hex: field prime p, group order n, coefficient b
// and the generator G = (Gx, Gy). The coefficient a is p - 3, which is why the curve equation in
// the tests reads x^3 - 3x + b.
constexpr const char *kPHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
constexpr const char *kNHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
constexpr const char *kBHex = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
constexpr const char *kGxHex = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
constexpr const char *kGyHex = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

// Right-aligns the decoded bytes, so short strings work as small integers: "01FF" decodes to 2
// bytes, which land at offset 30 and give 511. The input must decode to at most 32 bytes, because
// the unsigned offset 32 - v.size() would wrap.
inline Bytes32 b32(const std::string &hex) {
    std::vector<uint8_t> v = mvt_test::from_hex(hex);
    Bytes32 r{};
    std::copy(v.begin(), v.end(), r.begin() + (32 - v.size()));
    return r;
}

// Owning MPI handle.
class Mpi {
public:
    Mpi() : m_(gcry_mpi_new(256)) {}
    explicit Mpi(const uint8_t *p, size_t len = 32) : m_(nullptr) {
        // The scan allocates the MPI and stores it in m_, so nothing may be allocated there
        // beforehand. The bytes are read as an unsigned big-endian number.
        gcry_mpi_scan(&m_, GCRYMPI_FMT_USG, p, len, nullptr);
    }
    explicit Mpi(const Bytes32 &b) : Mpi(b.data()) {}
    ~Mpi() { gcry_mpi_release(m_); }
    Mpi(const Mpi &) = delete;
    Mpi &operator=(const Mpi &) = delete;
    gcry_mpi_t get() const { return m_; }
    // Fixed-width inverse of the scanning constructor. The print emits no leading zero bytes, so
    // the result is right-aligned in a zeroed array; the value must be below 2^256.
    Bytes32 bytes() const {
        Bytes32 r{};
        unsigned char buf[64];
        size_t n = 0;
        gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m_);
        // Zero has no significant bytes, so the length is forced to 0 and r keeps its zero fill.
        if (gcry_mpi_cmp_ui(m_, 0) == 0) n = 0;
        EXPECT_LE(n, 32u);
        std::copy(buf, buf + n, r.begin() + (32 - n));
        return r;
    }

private:
    gcry_mpi_t m_;
};

// The SM2 curve in libgcrypt.
class GcryCurve {
public:
    GcryCurve() {
        mvt_test::init_gcrypt();
        gpg_error_t err = gcry_mpi_ec_new(&ctx_, nullptr, "sm2p256v1");
        EXPECT_EQ(err, 0u);
        // The last argument asks for a copy, so this object owns g_ and the destructor releases
        // it.
        g_ = gcry_mpi_ec_get_point("g", ctx_, 1);
    }
    ~GcryCurve() {
        gcry_mpi_point_release(g_);
        gcry_ctx_release(ctx_);
    }
    GcryCurve(const GcryCurve &) = delete;
    GcryCurve &operator=(const GcryCurve &) = delete;

    // k*P (P = G when px is null); false for infinity.
    bool mul(Bytes32 &x, Bytes32 &y, const Bytes32 &k, const Bytes32 *px = nullptr, const Bytes32 *py = nullptr) {
        // own stays null when the borrowed g_ is used, so the cleanup below frees a point made
        // here but leaves the shared generator alone.
        gcry_mpi_point_t p = g_, own = nullptr;
        // A non-null px requires a non-null py, which is dereferenced without a test.
        if (px) {
            own = point(*px, *py);
            p = own;
        }
        gcry_mpi_point_t r = gcry_mpi_point_new(0);
        Mpi km(k);
        gcry_mpi_ec_mul(r, km.get(), p, ctx_);
        bool ok = affine(x, y, r);
        gcry_mpi_point_release(r);
        if (own) gcry_mpi_point_release(own);
        return ok;
    }
    // s*G + t*P; false for infinity.
    bool joint(Bytes32 &x, Bytes32 &y, const Bytes32 &s, const Bytes32 &t, const Bytes32 &px, const Bytes32 &py) {
        // Two separate multiplications and one addition, so the reference result shares no
        // interleaving with the joint ladder it is compared to.
        gcry_mpi_point_t p = point(px, py), a = gcry_mpi_point_new(0), b = gcry_mpi_point_new(0),
                         r = gcry_mpi_point_new(0);
        Mpi sm(s), tm(t);
        gcry_mpi_ec_mul(a, sm.get(), g_, ctx_);
        gcry_mpi_ec_mul(b, tm.get(), p, ctx_);
        gcry_mpi_ec_add(r, a, b, ctx_);
        bool ok = affine(x, y, r);
        for (auto q : {p, a, b, r}) gcry_mpi_point_release(q);
        return ok;
    }

private:
    // Returns a new point that the caller must release. The coordinates are copied into it, so the
    // temporary MPIs can go; Z = 1 marks them as affine.
    gcry_mpi_point_t point(const Bytes32 &x, const Bytes32 &y) {
        Mpi xm(x), ym(y);
        gcry_mpi_t one = gcry_mpi_set_ui(nullptr, 1);
        gcry_mpi_point_t p = gcry_mpi_point_set(nullptr, xm.get(), ym.get(), one);
        gcry_mpi_release(one);
        return p;
    }
    bool affine(Bytes32 &x, Bytes32 &y, gcry_mpi_point_t p) {
        Mpi xm, ym;
        if (gcry_mpi_ec_get_affine(xm.get(), ym.get(), p, ctx_) != 0) {
            // Infinity yields zeroed coordinates, which is also what expect_point requires of
            // point_to_bytes.
            x = Bytes32{};
            y = Bytes32{};
            return false;
        }
        x = xm.bytes();
        y = ym.bytes();
        return true;
    }
    gcry_ctx_t ctx_ = nullptr;
    gcry_mpi_point_t g_ = nullptr;
};

// Deterministic 32-byte values; every eighth one is pushed to an edge
// (top bits all ones, many zero limbs, ...) so that carries get exercised.
class Values {
public:
    explicit Values(uint64_t seed) : seed_(seed) {}
    Bytes32 next() {
        // The byte source is reseeded with seed_ + count_, so nearby seeds overlap: seed 100 at
        // count 3 and seed 103 at count 0 start from the same bytes.
        std::vector<uint8_t> v = mvt_test::pseudo_random_bytes(32, seed_ + count_);
        Bytes32 r{};
        std::copy(v.begin(), v.end(), r.begin());
        // Odd counts are patched and even ones pass unchanged. Results can be n or more, as in
        // case 1, where the top 96 bits are ones, so users must reduce them first.
        switch (count_++ % 8) {
            case 1:
                std::fill(r.begin(), r.begin() + 12, 0xff);
                break;  // near 2^256
            case 3:
                std::fill(r.begin(), r.begin() + 24, 0x00);
                break;  // small
            case 5:
                std::fill(r.begin() + 8, r.end(), 0xff);
                break;  // low limbs all ones
            case 7:
                std::fill(r.begin() + 4, r.begin() + 20, 0x00);
                break;  // sparse
            default:
                break;
        }
        return r;
    }

private:
    uint64_t seed_;
    uint64_t count_ = 0;
};

inline std::string hex(const Bytes32 &b) { return mvt_test::to_hex(b.data(), b.size()); }

}  // namespace curve_test
