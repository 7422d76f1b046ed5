// SM2 curve arithmetic: ours beside OpenSSL (EC_POINT_mul on NID_sm2) and
// libgcrypt (gcry_mpi_ec_mul on sm2p256v1), same scalars, same run.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstring>

#include "sm2/curve/curve.h"
#include "sm2/curve/point.h"

namespace {

using namespace mvt::curve;

// Fixed, full-size scalars (below n).
const uint8_t kK[32] = {0x6c, 0xb2, 0x8d, 0x99, 0x38, 0x5c, 0x17, 0x5c, 0x94, 0xf9, 0x4e, 0x93, 0x48, 0x17, 0x66, 0x3f,
                        0xc1, 0x76, 0xd9, 0x25, 0xdd, 0x72, 0xb7, 0x27, 0x26, 0x0d, 0xba, 0xae, 0x1f, 0xb2, 0xf9, 0x6f};
// Also the private key behind the public point: each of the three libraries computes P = kT * G
// from it, so they all multiply the same point.
const uint8_t kT[32] = {0x3f, 0x59, 0x10, 0x8c, 0x55, 0xfb, 0x27, 0x10, 0x4b, 0x6a, 0x15, 0x60, 0x12, 0x4d, 0x2a, 0x03,
                        0x82, 0x18, 0x5e, 0x64, 0x08, 0x83, 0xdf, 0x2e, 0x17, 0x62, 0x2f, 0x6c, 0x58, 0xf2, 0x2b, 0x11};

// Both constants are already below n, so the reduction does not change their value.
Scalar scalar(const uint8_t *b) {
    Scalar s;
    scalar_reduce_bytes(s, b);
    return s;
}

// P = kT * G in affine form, the form that point_mul, joint_mul and key_tables take. The
// benchmarks call it before their loops, so its cost is not timed.
AffinePoint public_point() {
    JacobianPoint j;
    AffinePoint a;
    base_mul(j, scalar(kT));
    point_to_affine(a, j);
    return a;
}

void BM_curve_ours_base_mul(benchmark::State &state) {
    Scalar k = scalar(kK);
    JacobianPoint r;
    for (auto _ : state) {
        base_mul(r, k);
        benchmark::DoNotOptimize(r);
        // The mask limits the change to 8 bits, which leaves the leading byte 0x6c alone, far
        // below the 0xff that n begins with. It also makes each multiplication depend on the
        // result of the one before.
        k.v[0] ^= r.x.v[0] & 0xff;  // vary k a little, stays below n
    }
}
BENCHMARK(BM_curve_ours_base_mul);

// k*G and the affine coordinates as bytes: the whole public-key computation.
void BM_curve_ours_keygen_point(benchmark::State &state) {
    Scalar k = scalar(kK);
    JacobianPoint r;
    uint8_t x[32], y[32];
    for (auto _ : state) {
        base_mul(r, k);
        // Leaving Jacobian coordinates takes a field inversion, which this figure includes and the
        // plain base_mul figure does not.
        point_to_bytes(x, y, r);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_curve_ours_keygen_point);

void BM_curve_ours_point_mul(benchmark::State &state) {
    Scalar k = scalar(kK);
    AffinePoint p = public_point();
    JacobianPoint r;
    for (auto _ : state) {
        point_mul(r, p, k);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_curve_ours_point_mul);

void BM_curve_ours_joint_mul(benchmark::State &state) {
    Scalar s = scalar(kK), t = scalar(kT);
    AffinePoint p = public_point();
    JacobianPoint r;
    for (auto _ : state) {
        // Computes s * G + t * P, the shape of a signature verification. With P = kT * G the
        // result is (kK + kT * kT) * G, the same as in the OpenSSL and libgcrypt versions.
        joint_mul(r, s, t, p);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_curve_ours_joint_mul);

void BM_curve_ours_fe_mul(benchmark::State &state) {
    Fe a = generator().x, b = generator().y;
    for (auto _ : state) {
        // The result is the next input, so a product cannot start before the last one is done:
        // this measures latency.
        fe_mul(a, a, b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_curve_ours_fe_mul);

void BM_curve_ours_fe_sqr(benchmark::State &state) {
    Fe a = generator().x;
    for (auto _ : state) {
        fe_sqr(a, a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_curve_ours_fe_sqr);

// Four independent chains of products: the throughput beside the latency
// above (items_per_second counts products).
void BM_curve_ours_fe_mul_throughput(benchmark::State &state) {
    Fe a[4] = {generator().x, generator().y, generator().x, generator().y}, b = generator().y;
    fe_add(a[2], a[2], b);
    fe_sub(a[3], a[3], b);
    for (auto _ : state) {
        // Each product depends only on its own chain's previous value, so the processor may
        // overlap the four.
        for (Fe &x : a) fe_mul(x, x, b);
        benchmark::DoNotOptimize(a);
    }
    // Four products an iteration: 1000 iterations count as 4000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_curve_ours_fe_mul_throughput);

void BM_curve_ours_fe_sqr_throughput(benchmark::State &state) {
    Fe a[4] = {generator().x, generator().y, generator().x, generator().y};
    // Elements 2 and 3 start as copies of x and y; turning them into x + y and y - x gives four
    // chains with different values.
    fe_add(a[2], a[2], a[1]);
    fe_sub(a[3], a[3], a[0]);
    for (auto _ : state) {
        for (Fe &x : a) fe_sqr(x, x);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_curve_ours_fe_sqr_throughput);

// The multiplications of a kept public point: its tables of P and 2^128 P.
void BM_curve_ours_point_mul_kept(benchmark::State &state) {
    Scalar k = scalar(kK);
    static KeyTables tables;
    // The tables must be filled before point_mul_tables reads them. They are rebuilt each time the
    // framework enters this function, but ahead of the loop, so the figure leaves out the cost of
    // preparing a key.
    key_tables(tables, public_point());
    JacobianPoint r;
    for (auto _ : state) {
        point_mul_tables(r, tables, k);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_curve_ours_point_mul_kept);

void BM_curve_ours_joint_mul_kept(benchmark::State &state) {
    Scalar s = scalar(kK), t = scalar(kT);
    static KeyTables tables;
    key_tables(tables, public_point());
    JacobianPoint r;
    for (auto _ : state) {
        joint_mul_tables(r, s, t, tables);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_curve_ours_joint_mul_kept);

void BM_curve_ours_fe_inv(benchmark::State &state) {
    Fe a = generator().x;
    for (auto _ : state) {
        // Inverting in place swaps between x and its inverse, so the input is never zero and each
        // call waits for the last.
        fe_inv(a, a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_curve_ours_fe_inv);

void BM_curve_ours_scalar_inverse(benchmark::State &state) {
    Scalar a = scalar(kK);
    for (auto _ : state) {
        // As with the field inversion, the value alternates between kK and its inverse modulo n.
        scalar_inverse(a, a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_curve_ours_scalar_inverse);

// ---- OpenSSL ----
struct OsslCurve {
    // Members are initialized in the order they are declared, so group has to stay ahead of p and
    // r, which are created from it.
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *k = BN_bin2bn(kK, 32, nullptr), *t = BN_bin2bn(kT, 32, nullptr);
    EC_POINT *p = EC_POINT_new(group), *r = EC_POINT_new(group);
    // With only the generator's scalar given, EC_POINT_mul computes t * G, which makes p the
    // public point.
    OsslCurve() { EC_POINT_mul(group, p, t, nullptr, nullptr, ctx); }
    ~OsslCurve() {
        EC_POINT_free(p);
        EC_POINT_free(r);
        BN_free(k);
        BN_free(t);
        BN_CTX_free(ctx);
        EC_GROUP_free(group);
    }
};

void BM_curve_openssl_base_mul(benchmark::State &state) {
    OsslCurve c;
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(c.group, c.r, c.k, nullptr, nullptr, c.ctx));
}
BENCHMARK(BM_curve_openssl_base_mul);

void BM_curve_openssl_keygen_point(benchmark::State &state) {
    OsslCurve c;
    BIGNUM *x = BN_new(), *y = BN_new();
    for (auto _ : state) {
        EC_POINT_mul(c.group, c.r, c.k, nullptr, nullptr, c.ctx);
        // Asks for the affine coordinates, so that the conversion is timed here as it is in our
        // keygen_point.
        benchmark::DoNotOptimize(EC_POINT_get_affine_coordinates(c.group, c.r, x, y, c.ctx));
    }
    BN_free(x);
    BN_free(y);
}
BENCHMARK(BM_curve_openssl_keygen_point);

void BM_curve_openssl_point_mul(benchmark::State &state) {
    OsslCurve c;
    // The null scalar drops the generator term and leaves k * P.
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(c.group, c.r, nullptr, c.p, c.k, c.ctx));
}
BENCHMARK(BM_curve_openssl_point_mul);

void BM_curve_openssl_joint_mul(benchmark::State &state) {
    OsslCurve c;
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(c.group, c.r, c.k, c.p, c.t, c.ctx));
}
BENCHMARK(BM_curve_openssl_joint_mul);

// ---- libgcrypt ----
struct GcryCurve {
    gcry_ctx_t ctx = nullptr;
    // g stays null here because it can only be fetched once the constructor has made ctx; the
    // other points need no context.
    gcry_mpi_point_t g = nullptr, p = gcry_mpi_point_new(0), r = gcry_mpi_point_new(0), r2 = gcry_mpi_point_new(0);
    gcry_mpi_t k = nullptr, t = nullptr;
    GcryCurve() {
        gcry_mpi_ec_new(&ctx, nullptr, "sm2p256v1");
        // The last argument asks for a copy, which belongs to this object and is released with the
        // other points.
        g = gcry_mpi_ec_get_point("g", ctx, 1);
        gcry_mpi_scan(&k, GCRYMPI_FMT_USG, kK, 32, nullptr);
        gcry_mpi_scan(&t, GCRYMPI_FMT_USG, kT, 32, nullptr);
        // The public point t * G, as in the other two libraries.
        gcry_mpi_ec_mul(p, t, g, ctx);
    }
    ~GcryCurve() {
        for (auto q : {g, p, r, r2}) gcry_mpi_point_release(q);
        gcry_mpi_release(k);
        gcry_mpi_release(t);
        gcry_ctx_release(ctx);
    }
};

void BM_curve_gcrypt_base_mul(benchmark::State &state) {
    GcryCurve c;
    for (auto _ : state) gcry_mpi_ec_mul(c.r, c.k, c.g, c.ctx);
}
BENCHMARK(BM_curve_gcrypt_base_mul);

void BM_curve_gcrypt_point_mul(benchmark::State &state) {
    GcryCurve c;
    for (auto _ : state) gcry_mpi_ec_mul(c.r, c.k, c.p, c.ctx);
}
BENCHMARK(BM_curve_gcrypt_point_mul);

// libgcrypt has no public joint multiplication: two products and a sum.
void BM_curve_gcrypt_joint_mul(benchmark::State &state) {
    GcryCurve c;
    for (auto _ : state) {
        gcry_mpi_ec_mul(c.r, c.k, c.g, c.ctx);
        // The second product needs a point of its own, r2, since r still holds k * G for the sum.
        gcry_mpi_ec_mul(c.r2, c.t, c.p, c.ctx);
        gcry_mpi_ec_add(c.r, c.r, c.r2, c.ctx);
    }
}
BENCHMARK(BM_curve_gcrypt_joint_mul);

}  // namespace
