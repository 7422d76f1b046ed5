// The SM2 curve arithmetic against libgcrypt's multiprecision integers:
// field elements mod p (byte conversion with its range check, add, sub, neg,
// mul, sqr, inverse, equality) and scalars mod n (range check, reduction,
// add, sub, mul, inverse), plus base_mul, point_mul and joint_mul against
// libgcrypt's curve arithmetic.
// Input: operation byte, a (32 bytes), b (32 bytes).
#include "fuzz_support.h"
#include "sm2/curve/curve.h"

namespace {

using mvt_fuzz::Bytes;
using namespace mvt::curve;

// Modulus of the field checks; kN is the modulus of the scalar checks. Both are read once into
// static Mod objects by the fuzz entry.
const char *kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char *kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// Returns a newly allocated integer that the caller owns.
gcry_mpi_t mpi_hex(const char *hex) {
    gcry_mpi_t m = nullptr;
    FUZZ_CHECK(gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex, 0, nullptr) == 0);
    return m;
}
// Reads exactly 32 bytes as an unsigned big-endian number, leading zeros allowed. The caller must
// release the result.
gcry_mpi_t mpi_bytes(const uint8_t b[32]) {
    gcry_mpi_t m = nullptr;
    FUZZ_CHECK(gcry_mpi_scan(&m, GCRYMPI_FMT_USG, b, 32, nullptr) == 0);
    return m;
}
// 32 bytes big-endian of m (< 2^256).
void mpi_out(uint8_t out[32], gcry_mpi_t m) {
    uint8_t buf[40];
    size_t n = 0;
    std::memset(out, 0, 32);
    // The memset has already written the whole answer for zero.
    if (gcry_mpi_cmp_ui(m, 0) == 0) return;
    FUZZ_CHECK(gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m) == 0 && n <= 32);
    // The printed form has no leading zeros, so it is right-aligned: 0x0102 prints as n = 2 bytes
    // and lands in out[30] and out[31].
    std::memcpy(out + 32 - n, buf, n);
}

// Reference arithmetic for one modulus, used for both p and n. It never releases m, which has to
// outlive it.
struct Mod {
    gcry_mpi_t m;
    // r = op(a, b) mod m for op in 0..5: add, sub, mul, sqr(a), inverse(a), neg(a).
    void apply(uint8_t out[32], int op, const uint8_t a[32], const uint8_t b[32]) const {
        // Both operands are copied into integers before out is written, so out may be the same
        // buffer as a or b.
        gcry_mpi_t x = mpi_bytes(a), y = mpi_bytes(b), r = gcry_mpi_new(256);
        switch (op) {
            case 0:
                gcry_mpi_addm(r, x, y, m);
                break;
            case 1:
                gcry_mpi_subm(r, x, y, m);
                break;
            case 2:
                gcry_mpi_mulm(r, x, y, m);
                break;
            case 3:
                gcry_mpi_mulm(r, x, x, m);
                break;
            case 4:
                // Zero has no inverse and gcry_mpi_invm would report failure. The expected result
                // is fixed at 0, which the code under test must return too.
                if (gcry_mpi_cmp_ui(x, 0) == 0)
                    gcry_mpi_set_ui(r, 0);
                else
                    FUZZ_CHECK(gcry_mpi_invm(r, x, m));
                break;
            default:
                // For x = 0 this computes m - 0 mod m = 0, so the negation of zero stays in range.
                gcry_mpi_subm(r, m, x, m);
                break;
        }
        mpi_out(out, r);
        gcry_mpi_release(x);
        gcry_mpi_release(y);
        gcry_mpi_release(r);
    }
    // Strict comparison: a value equal to the modulus already counts as out of range.
    bool below(const uint8_t a[32]) const {
        gcry_mpi_t x = mpi_bytes(a);
        const bool r = gcry_mpi_cmp(x, m) < 0;
        gcry_mpi_release(x);
        return r;
    }
    // a mod m into out.
    void reduce(uint8_t out[32], const uint8_t a[32]) const {
        gcry_mpi_t x = mpi_bytes(a), r = gcry_mpi_new(256);
        gcry_mpi_mod(r, x, m);
        mpi_out(out, r);
        gcry_mpi_release(x);
        gcry_mpi_release(r);
    }
};

// Affine k*P (P = G when px is null) by libgcrypt; false for infinity.
bool gcrypt_mul(uint8_t x[32], uint8_t y[32], const uint8_t k[32], const Fe *px = nullptr, const Fe *py = nullptr) {
    // Built on the first call and kept for the life of the process, so later inputs reuse the same
    // curve context.
    static gcry_ctx_t ctx = [] {
        gcry_ctx_t c = nullptr;
        FUZZ_CHECK(gcry_mpi_ec_new(&c, nullptr, "sm2p256v1") == 0);
        return c;
    }();
    gcry_mpi_point_t p;
    if (px) {
        uint8_t bx[32], by[32];
        fe_to_bytes(bx, *px);
        fe_to_bytes(by, *py);
        gcry_mpi_t mx = mpi_bytes(bx), my = mpi_bytes(by), one = gcry_mpi_set_ui(nullptr, 1);
        // The point takes ownership of mx, my and one, so they must not be released here. With z =
        // 1 the projective point equals the affine one.
        p = gcry_mpi_point_snatch_set(nullptr, mx, my, one);
    } else {
        // The last argument asks for a copy, so both branches yield a point this function owns and
        // releases at the end.
        p = gcry_mpi_ec_get_point("g", ctx, 1);
    }
    gcry_mpi_t mk = mpi_bytes(k);
    gcry_mpi_point_t r = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(r, mk, p, ctx);
    gcry_mpi_t ax = gcry_mpi_new(0), ay = gcry_mpi_new(0);
    // The affine conversion fails for the point at infinity; x and y are then left unwritten.
    const bool finite = gcry_mpi_ec_get_affine(ax, ay, r, ctx) == 0;
    if (finite) {
        mpi_out(x, ax);
        mpi_out(y, ay);
    }
    gcry_mpi_release(ax);
    gcry_mpi_release(ay);
    gcry_mpi_release(mk);
    gcry_mpi_point_release(r);
    gcry_mpi_point_release(p);
    return finite;
}

void check_point(const JacobianPoint &p, bool finite, const uint8_t x[32], const uint8_t y[32]) {
    uint8_t px[32], py[32];
    // Both sides must agree on infinity first; x and y hold valid data only when finite is true.
    FUZZ_CHECK(point_to_bytes(px, py, p) == finite);
    if (finite) FUZZ_CHECK(std::memcmp(px, x, 32) == 0 && std::memcmp(py, y, 32) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mvt_fuzz::init_gcrypt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Must run before the statics on the next line, whose initialisers already call libgcrypt.
    mvt_fuzz::init_gcrypt();
    static const Mod p{mpi_hex(kP)}, n{mpi_hex(kN)};
    mvt_fuzz::Reader rd(data, size);
    const int op = rd.byte();
    Bytes a = rd.take(32), b = rd.take(32);
    // Pads a short input with zeros, since everything below reads 32 bytes.
    a.resize(32);
    b.resize(32);
    uint8_t want[32], got[32], ra[32], rb[32];

    // Operation bytes 0 to 127 test the field, 128 to 255 the scalars and points.
    if (op < 128) {  // field
        Fe x, y, r;
        FUZZ_CHECK(fe_from_bytes(x, a.data()) == p.below(a.data()));
        FUZZ_CHECK(fe_from_bytes(y, b.data()) == p.below(b.data()));
        p.reduce(ra, a.data());
        p.reduce(rb, b.data());
        // The raw bytes may have been out of range, so x and y are loaded again from the reduced
        // values, which must be accepted.
        FUZZ_CHECK(fe_from_bytes(x, ra) && fe_from_bytes(y, rb));
        fe_to_bytes(got, x);
        FUZZ_CHECK(std::memcmp(got, ra, 32) == 0);
        // For example, op 13 gives 6, the equality and zero tests in the default case.
        const int f = op % 7;
        switch (f) {
            case 0:
                fe_add(r, x, y);
                break;
            case 1:
                fe_sub(r, x, y);
                break;
            case 2:
                fe_mul(r, x, y);
                break;
            case 3:
                fe_sqr(r, x);
                break;
            case 4:
                fe_inv(r, x);
                break;
            case 5:
                fe_neg(r, x);
                break;
            default:
                FUZZ_CHECK((fe_equal(x, y) != 0) == (std::memcmp(ra, rb, 32) == 0));
                FUZZ_CHECK((fe_is_zero(x) != 0) == (std::memcmp(ra, Bytes(32, 0).data(), 32) == 0));
                return 0;
        }
        // Cases 0 to 5 above use the same numbering as Mod::apply, so the two switches must be
        // changed together.
        p.apply(want, f, ra, rb);
        fe_to_bytes(got, r);
        FUZZ_CHECK(std::memcmp(got, want, 32) == 0);
        return 0;
    }
    Scalar s, t, r;
    FUZZ_CHECK(scalar_from_bytes(s, a.data()) == n.below(a.data()));
    n.reduce(ra, a.data());
    n.reduce(rb, b.data());
    // Replaces the s of the range check; inputs of n or more must come out reduced, as in ra.
    scalar_reduce_bytes(s, a.data());
    scalar_reduce_bytes(t, b.data());
    scalar_to_bytes(got, s);
    FUZZ_CHECK(std::memcmp(got, ra, 32) == 0);
    // For example, op 128 gives 0 (add), 133 gives 5 (base_mul) and 135 gives 7 (joint_mul).
    const int f = op % 8;
    if (f < 5) {
        switch (f) {
            case 0:
                scalar_add(r, s, t);
                break;
            case 1:
                scalar_sub(r, s, t);
                break;
            case 2:
                scalar_mul(r, s, t);
                break;
            case 3:
                scalar_mul(r, s, s);
                break;
            default:
                scalar_inverse(r, s);
                break;
        }
        n.apply(want, f, ra, rb);
        scalar_to_bytes(got, r);
        FUZZ_CHECK(std::memcmp(got, want, 32) == 0);
        return 0;
    }
    JacobianPoint q;
    uint8_t x[32], y[32];
    if (f == 5) {  // base_mul
        base_mul(q, s);
        // A zero scalar is a valid case here: both sides must then report infinity.
        check_point(q, gcrypt_mul(x, y, ra), x, y);
    } else {  // P = t*G (t != 0), then s*P by point_mul and s*G + t*P by joint_mul
        // With t = 0, P would be infinity, which has no affine coordinates to load into pt.
        if (scalar_is_zero(t)) return 0;
        uint8_t px[32], py[32];
        FUZZ_CHECK(gcrypt_mul(px, py, rb));
        AffinePoint pt;
        FUZZ_CHECK(point_from_bytes(pt, px, py));
        if (f == 6) {
            point_mul(q, pt, s);
            check_point(q, gcrypt_mul(x, y, ra, &pt.x, &pt.y), x, y);
        } else {
            joint_mul(q, s, t, pt);
            // s*G + t*(t*G) = (s + t^2)*G
            uint8_t k[32];
            // Operation 3 squares t and operation 0 then adds s in place. With s = 5 and t = 3, k
            // becomes 9, then 14, and joint_mul must equal 14*G.
            n.apply(k, 3, rb, rb);
            n.apply(k, 0, ra, k);
            check_point(q, gcrypt_mul(x, y, k), x, y);
        }
    }
    return 0;
}
