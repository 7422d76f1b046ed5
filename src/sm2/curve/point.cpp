// Point formulas in Jacobian coordinates (x = X/Z^2, y = Y/Z^3) for a = -3,
// conversions and the curve check.
#include "sm2/curve/point.h"

#include "common/ct.h"
#include "common/ruled_out.h"
#include "common/secure_wipe.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

namespace {

// Montgomery forms (x * 2^256 mod p) of G and b.
constexpr Fe fe_const(const constants::U256 &x) noexcept { return Fe{{x.v[0], x.v[1], x.v[2], x.v[3]}}; }
constexpr Fe kB = fe_const(constants::kBMont);

void point_cmov(JacobianPoint &r, uint64_t mask, const JacobianPoint &a) noexcept {
    fe_cmov(r.x, mask, a.x);
    fe_cmov(r.y, mask, a.y);
    fe_cmov(r.z, mask, a.z);
}

}  // namespace

void point_set_infinity(JacobianPoint &r) noexcept {
    fe_set_one(r.x);
    fe_set_one(r.y);
    fe_set_zero(r.z);
}

uint64_t point_is_infinity(const JacobianPoint &p) noexcept { return fe_is_zero(p.z); }

void point_from_affine(JacobianPoint &r, const AffinePoint &a) noexcept {
    r.x = a.x;
    r.y = a.y;
    fe_set_one(r.z);
}

// clang-format off
// dbl-2001-b rearranged to 4M + 4S and 12 additions (the additions cost
// a third of a multiplication each here). With gamma2 = 2 Y^2:
//   delta = Z^2, alpha = 3 (X - delta)(X + delta), beta4 = 2 X gamma2 (= 4 X Y^2),
//   X3 = alpha^2 - 2 beta4, Z3 = 2 Y Z, Y3 = alpha (beta4 - X3) - 2 gamma2^2.
// Infinity (Z = 0) gives Z3 = 0; no point of order 2 exists (n is odd).
void point_double(JacobianPoint &r, const JacobianPoint &a) noexcept {
    // Products that do not depend on each other stand next to each other, so
    // that the processor overlaps them.
    Fe delta, gamma2, beta4, alpha, t, u, x3, y3, z3, y4;
    fe_sqr(delta, a.z);
    fe_sqr(gamma2, a.y);
    fe_mul(z3, a.y, a.z);
    fe_sub(t, a.x, delta);
    fe_add(u, a.x, delta);
    fe_add(gamma2, gamma2, gamma2);    // 2 Y^2
    fe_mul(alpha, t, u);
    fe_mul(beta4, a.x, gamma2);
    fe_sqr(y4, gamma2);                // 4 Y^4
    fe_add(t, alpha, alpha);
    fe_add(alpha, t, alpha);           // alpha = 3 (X - delta)(X + delta)
    fe_add(beta4, beta4, beta4);       // 4 X Y^2
    fe_sqr(x3, alpha);
    fe_add(z3, z3, z3);                // Z3 = 2 Y Z
    fe_add(t, beta4, beta4);
    fe_sub(x3, x3, t);                 // X3 = alpha^2 - 8 beta
    fe_sub(t, beta4, x3);
    fe_mul(y3, alpha, t);
    fe_add(y4, y4, y4);                // 8 Y^4
    fe_sub(y3, y3, y4);                // Y3 = alpha (4 beta - X3) - 8 Y^4
    r.x = x3;
    r.y = y3;
    r.z = z3;
}

namespace {

// The end both addition cores share: r = (X3, Y3, Z3) with
//   X3 = R^2 - J - 2V, Y3 = R (V - X3) - 2 SJ (SJ = S1 J, or Y1 J when Z2 = 1).
inline void add_tail(JacobianPoint &r, const Fe &rr2, const Fe &rr, const Fe &j, const Fe &v, const Fe &sj,
                     const Fe &z3) noexcept {
    Fe x3, y3, t;
    fe_sub(x3, rr2, j);
    fe_sub(x3, x3, v);
    fe_sub(x3, x3, v);
    fe_sub(t, v, x3);
    fe_mul(y3, rr, t);
    fe_add(t, sj, sj);
    fe_sub(y3, y3, t);
    r.x = x3;
    r.y = y3;
    r.z = z3;
}

// add-2007-bl core with Z2^2 and Z2^3 given, 11M + 3S (Z3 by products:
// fewer additions). Also returns H and R = 2(S2 - S1): H = 0 and R = 0 means
// a == b (finite), H = 0 alone means a == -b (then Z3 = 0).
void add_core_zz(JacobianPoint &r, Fe &h, Fe &rr, const JacobianPoint &a, const JacobianPoint &b, const Fe &z2z2,
                 const Fe &z2z2z2) noexcept {
    Fe z1z1, u1, u2, s1, s2, i, j, v, rr2, z3;
    fe_sqr(z1z1, a.z);
    fe_mul(u1, a.x, z2z2);
    fe_mul(s1, a.y, z2z2z2);
    fe_mul(s2, b.y, a.z);
    fe_mul(z3, a.z, b.z);
    fe_mul(u2, b.x, z1z1);
    fe_mul(s2, s2, z1z1);
    fe_sub(h, u2, u1);
    fe_sub(rr, s2, s1);
    fe_add(i, h, h);
    fe_add(rr, rr, rr);
    fe_sqr(i, i);                      // I = (2H)^2
    fe_sqr(rr2, rr);
    fe_add(z3, z3, z3);
    fe_mul(j, h, i);
    fe_mul(v, u1, i);
    fe_mul(z3, z3, h);                 // Z3 = 2 Z1 Z2 H (= ((Z1 + Z2)^2 - Z1Z1 - Z2Z2) H)
    fe_mul(s1, s1, j);
    add_tail(r, rr2, rr, j, v, s1, z3);
}

// The general core, 12M + 4S.
void add_core(JacobianPoint &r, Fe &h, Fe &rr, const JacobianPoint &a, const JacobianPoint &b) noexcept {
    Fe z2z2, z2z2z2;
    fe_sqr(z2z2, b.z);
    fe_mul(z2z2z2, z2z2, b.z);
    add_core_zz(r, h, rr, a, b, z2z2, z2z2z2);
}

// madd-2007-bl core (Z2 = 1), 8M + 3S (Z3 by a product), same H and R as add_core.
void add_affine_core(JacobianPoint &r, Fe &h, Fe &rr, const JacobianPoint &a, const AffinePoint &q) noexcept {
    Fe z1z1, u2, s2, hh, i, j, v, t, rr2, z3;
    fe_sqr(z1z1, a.z);
    fe_mul(s2, q.y, a.z);
    fe_mul(u2, q.x, z1z1);
    fe_mul(s2, s2, z1z1);
    fe_sub(h, u2, a.x);
    fe_sub(rr, s2, a.y);
    fe_add(rr, rr, rr);
    fe_sqr(hh, h);
    fe_sqr(rr2, rr);
    fe_mul(z3, a.z, h);
    fe_add(i, hh, hh);
    fe_add(i, i, i);                   // I = 4 HH
    fe_mul(j, h, i);
    fe_mul(v, a.x, i);
    fe_add(z3, z3, z3);                // Z3 = 2 Z1 H (= (Z1 + H)^2 - Z1Z1 - HH)
    fe_mul(t, a.y, j);
    add_tail(r, rr2, rr, j, v, t, z3);
}

}  // namespace

namespace {

// Co-Z arithmetic (Meloni): points that share one Z add for 5M + 2S instead
// of a general addition's 12M + 4S, and the sum comes with the first operand
// rescaled to its Z, ready for the next addition. Used for tables of small
// multiples of a finite P, where the formulas' one exception (equal x, that
// is jP = +-P) cannot occur. Straight-line code.

// From P = (x, y, 1): twice = 2P and same = P with the Z of twice.
//   B = X^2, E = Y^2, L = E^2, S = 2((X + E)^2 - B - L) (= 4 X Y^2), M = 3B - 3,
//   X2 = M^2 - 2S, Y2 = M (S - X2) - 8L, Z2 = 2Y; same = (S, 8L, Z2).
void double_co_z(JacobianPoint &twice, JacobianPoint &same, const AffinePoint &p) noexcept {
    Fe b, e, l, s, m, t, x2, y2, z2;
    fe_sqr(b, p.x);
    fe_sqr(e, p.y);
    fe_sqr(l, e);
    fe_add(t, p.x, e);
    fe_sqr(t, t);
    fe_sub(t, t, b);
    fe_sub(t, t, l);
    fe_add(s, t, t);
    fe_set_one(t);
    fe_sub(m, b, t);
    fe_add(t, m, m);
    fe_add(m, t, m);                   // M = 3 (B - 1)
    fe_sqr(x2, m);
    fe_sub(x2, x2, s);
    fe_sub(x2, x2, s);
    fe_sub(t, s, x2);
    fe_mul(y2, m, t);
    fe_add(l, l, l);
    fe_add(l, l, l);
    fe_add(l, l, l);                   // 8L
    fe_sub(y2, y2, l);
    fe_add(z2, p.y, p.y);
    twice = JacobianPoint{x2, y2, z2};
    same = JacobianPoint{s, l, z2};
}

// table[j] = table[j - 1] + step for j in [from, count), step sharing the Z
// of table[from - 1]. With step = (X1, Y1, Z) and table[j - 1] = (X2, Y2, Z):
//   A = (X2 - X1)^2, B = X1 A, C = X2 A, D = (Y2 - Y1)^2, E = Y1 (C - B),
//   X3 = D - B - C, Y3 = (Y2 - Y1)(B - X3) - E, Z3 = Z (X2 - X1); step becomes (B, E, Z3).
void add_chain_co_z(JacobianPoint *table, int from, int count, JacobianPoint step) noexcept {
    for (int j = from; j < count; ++j) {
        const JacobianPoint &q = table[j - 1];
        Fe a, b, c, d, e, t, dx, dy, x3, y3, z3;
        fe_sub(dx, q.x, step.x);
        fe_sub(dy, q.y, step.y);
        fe_sqr(a, dx);
        fe_sqr(d, dy);
        fe_mul(z3, q.z, dx);
        fe_mul(b, step.x, a);
        fe_mul(c, q.x, a);
        fe_sub(t, c, b);
        fe_sub(x3, d, b);
        fe_sub(x3, x3, c);
        fe_mul(e, step.y, t);
        fe_sub(t, b, x3);
        fe_mul(y3, dy, t);
        fe_sub(y3, y3, e);
        table[j] = JacobianPoint{x3, y3, z3};
        step = JacobianPoint{b, e, z3};
    }
    secure_wipe(&step, sizeof step);
}

}  // namespace

// clang-format on

void point_multiples(JacobianPoint *table, const AffinePoint &p, int count) noexcept {
    JacobianPoint same;
    point_from_affine(table[0], p);
    double_co_z(table[1], same, p);
    add_chain_co_z(table, 2, count, same);
}

void point_odd_multiples(JacobianPoint *table, const AffinePoint &p, int count) noexcept {
    JacobianPoint twice;
    double_co_z(twice, table[0], p);
    add_chain_co_z(table, 1, count, twice);
}

// Every case by masks: the sum, the doubling of a and both infinities are
// all computed and the right one selected.
void point_add(JacobianPoint &r, const JacobianPoint &a, const JacobianPoint &b) noexcept {
    JacobianPoint sum, dbl;
    Fe h, rr;
    uint64_t a_inf = point_is_infinity(a), b_inf = point_is_infinity(b);
    add_core(sum, h, rr, a, b);
    point_double(dbl, a);
    uint64_t same = fe_is_zero(h) & fe_is_zero(rr) & ~a_inf & ~b_inf;
    point_cmov(sum, same, dbl);
    point_cmov(sum, a_inf, b);
    point_cmov(sum, b_inf, a);
    r = sum;
}

void point_add_distinct(JacobianPoint &r, const JacobianPoint &a, const JacobianPoint &b) noexcept {
    JacobianPoint sum;
    Fe h, rr;
    uint64_t a_inf = point_is_infinity(a), b_inf = point_is_infinity(b);
    add_core(sum, h, rr, a, b);
    MVT_RULED_OUT(fe_is_zero(h) & fe_is_zero(rr) & ~a_inf & ~b_inf);  // a == b: the callers' arguments
    point_cmov(sum, a_inf, b);
    point_cmov(sum, b_inf, a);
    r = sum;
}

void point_add_affine_incomplete(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept {
    JacobianPoint sum, qj;
    Fe h, rr;
    uint64_t a_inf = point_is_infinity(a);
    add_affine_core(sum, h, rr, a, q);
    point_from_affine(qj, q);
    point_cmov(sum, a_inf, qj);
    r = sum;
}

void point_add_affine_complete(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept {
    JacobianPoint sum, dbl, qj;
    Fe h, rr;
    uint64_t a_inf = point_is_infinity(a);
    add_affine_core(sum, h, rr, a, q);  // a == -q: H = 0, so Z3 = 2 Z1 H = 0
    point_double(dbl, a);
    point_from_affine(qj, q);
    point_cmov(sum, fe_is_zero(h) & fe_is_zero(rr) & ~a_inf, dbl);
    point_cmov(sum, a_inf, qj);
    r = sum;
}

namespace {
// The cases the addition formulas do not cover, on public data: h = 0 means
// equal x, so the sum is 2a (rr = 0, equal points) or infinity (a = -b).
void finish_add_vartime(JacobianPoint &r, const JacobianPoint &sum, const Fe &h, const Fe &rr,
                        const JacobianPoint &a) noexcept {
    if (fe_is_zero(h)) {
        if (fe_is_zero(rr)) {
            point_double(r, a);
        } else {
            point_set_infinity(r);
        }
        return;
    }
    r = sum;
}
}  // namespace

void point_cache(CachedPoint &r, const JacobianPoint &p) noexcept {
    r.p = p;
    fe_sqr(r.zz, p.z);
    fe_mul(r.zzz, r.zz, p.z);
}

void point_add_cached_vartime(JacobianPoint &r, const JacobianPoint &a, const CachedPoint &b) noexcept {
    if (point_is_infinity(a)) {  // public data throughout
        r = b.p;
        return;
    }
    if (point_is_infinity(b.p)) {
        r = a;
        return;
    }
    JacobianPoint sum;
    Fe h, rr;
    add_core_zz(sum, h, rr, a, b.p, b.zz, b.zzz);
    finish_add_vartime(r, sum, h, rr, a);
}

void point_add_affine_vartime(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept {
    if (point_is_infinity(a)) {  // public data throughout
        point_from_affine(r, q);
        return;
    }
    JacobianPoint sum;
    Fe h, rr;
    add_affine_core(sum, h, rr, a, q);
    finish_add_vartime(r, sum, h, rr, a);
}

bool point_to_affine(AffinePoint &r, const JacobianPoint &p) noexcept {
    Fe zinv, zinv2;
    fe_inv(zinv, p.z);  // 0 for infinity: the coordinates come out as 0
    fe_sqr(zinv2, zinv);
    fe_mul(r.x, p.x, zinv2);
    fe_mul(zinv2, zinv2, zinv);
    fe_mul(r.y, p.y, zinv2);
    return (point_is_infinity(p) & 1) == 0;
}

bool point_to_bytes(uint8_t x[32], uint8_t y[32], const JacobianPoint &p) noexcept {
    AffinePoint a;
    bool finite = point_to_affine(a, p);
    fe_to_bytes(x, a.x);
    fe_to_bytes(y, a.y);
    return finite;
}

// clang-format off
bool point_is_on_curve(const AffinePoint &p) noexcept {
    Fe lhs, rhs, t;
    fe_sqr(lhs, p.y);
    fe_sqr(rhs, p.x);
    fe_mul(rhs, rhs, p.x);             // x^3
    fe_add(t, p.x, p.x);
    fe_add(t, t, p.x);
    fe_sub(rhs, rhs, t);               // x^3 - 3x
    fe_add(rhs, rhs, kB);
    return (fe_equal(lhs, rhs) & 1) != 0;
}
// clang-format on

bool point_from_bytes(AffinePoint &r, const uint8_t x[32], const uint8_t y[32]) noexcept {
    bool ok = fe_from_bytes(r.x, x);
    ok = fe_from_bytes(r.y, y) && ok;
    if (!ok || !point_is_on_curve(r)) {  // public: the input point is public
        fe_set_zero(r.x);
        fe_set_zero(r.y);
        return false;
    }
    return true;
}

// Prefix products c_i = Z_0 ... Z_i, one inversion of c_(count-1), then
// back to front: 1/Z_i = c_(i-1) / c_i, and 1/c_(i-1) = Z_i / c_i.
void points_to_affine(AffinePoint *out, const JacobianPoint *in, int count, Fe *scratch) noexcept {
    scratch[0] = in[0].z;
    for (int i = 1; i < count; ++i) fe_mul(scratch[i], scratch[i - 1], in[i].z);
    Fe inv, zinv, zinv2;
    fe_inv(inv, scratch[count - 1]);
    for (int i = count - 1; i >= 0; --i) {
        if (i > 0) {  // public: position
            fe_mul(zinv, inv, scratch[i - 1]);
            fe_mul(inv, inv, in[i].z);
        } else {
            zinv = inv;
        }
        fe_sqr(zinv2, zinv);
        fe_mul(out[i].x, in[i].x, zinv2);
        fe_mul(zinv2, zinv2, zinv);
        fe_mul(out[i].y, in[i].y, zinv2);
    }
    secure_wipe(&inv, sizeof inv);
    secure_wipe(&zinv, sizeof zinv);
    secure_wipe(&zinv2, sizeof zinv2);
    secure_wipe(scratch, sizeof(Fe) * static_cast<std::size_t>(count));
}

}  // namespace mvt::curve
