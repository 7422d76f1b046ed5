// Bernstein-Yang constant-time inversion ("Fast constant-time gcd
// computation and modular inversion", 2019), in the variant with delta
// starting at 1/2 (their "hddivstep"):
//   delta > 0 and g odd: (delta, f, g) <- (1 - delta, g, (g - f) / 2)
//   g odd:               (delta, f, g) <- (1 + delta, f, (g + f) / 2)
//   otherwise:           (delta, f, g) <- (1 + delta, f, g / 2)
// from (1/2, m, x), kept as the integer zeta = -(delta + 1/2) (delta > 0
// iff zeta < 0; 1 - delta is -zeta - 2, 1 + delta is zeta - 1). For
// 0 <= x < m < 2^256 at most 590 of these steps bring g to 0 (the bound
// computed for this variant and 256-bit inputs; the original variant's
// proven bound is 741 here). We always run 10 batches of 62 = 620; steps
// after g = 0 only double the matrix, which the division by 2^62 per batch
// accounts for. f ends as +-gcd(m, x) = +-1 for x != 0.
//
// Numbers are kept as five signed 62-bit limbs (value = sum l_i 2^(62 i),
// l_0..l_3 in [0, 2^62), l_4 signed), so that a 62-step transition matrix
// (entries |.| <= 2^62, each row's absolute sum <= 2^62) applies to them
// with 128-bit products. Besides f and g we keep d, e in [0, m) with
// d x == f and e x == g (mod m), each batch dividing by 2^62 modulo m.
#include "sm2/curve/modinv.h"

#if defined(MVT_CURVE_LIMB64)

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

namespace {

using s128 = __int128;
constexpr uint64_t kM62 = (uint64_t{1} << 62) - 1;

struct S62 {
    int64_t v[5];
};

struct ModParams {
    S62 m;            // the modulus in signed-62 form
    uint64_t minv62;  // m^-1 mod 2^62
};

constexpr S62 to_s62_const(const uint64_t a[4]) {
    return S62{{static_cast<int64_t>(a[0] & kM62), static_cast<int64_t>(((a[0] >> 62) | (a[1] << 2)) & kM62),
                static_cast<int64_t>(((a[1] >> 60) | (a[2] << 4)) & kM62),
                static_cast<int64_t>(((a[2] >> 58) | (a[3] << 6)) & kM62), static_cast<int64_t>(a[3] >> 56)}};
}

// m^-1 mod 2^62, from -m^-1 mod 2^64.
constexpr uint64_t inverse_62(uint64_t m0) { return (0 - constants::neg_inverse_64(m0)) & kM62; }
constexpr ModParams kParamsP = {to_s62_const(constants::kP.v), inverse_62(constants::kP.v[0])};
constexpr ModParams kParamsN = {to_s62_const(constants::kN.v), inverse_62(constants::kN.v[0])};
static_assert(((kParamsP.minv62 * constants::kP.v[0]) & kM62) == 1 &&
              ((kParamsN.minv62 * constants::kN.v[0]) & kM62) == 1);

inline void to_s62(S62 &r, const uint64_t a[4]) noexcept { r = to_s62_const(a); }

// a in [0, 2^256) in signed-62 form with limbs normalised -> 4 limbs.
inline void from_s62(uint64_t r[4], const S62 &a) noexcept {
    uint64_t l0 = static_cast<uint64_t>(a.v[0]), l1 = static_cast<uint64_t>(a.v[1]), l2 = static_cast<uint64_t>(a.v[2]),
             l3 = static_cast<uint64_t>(a.v[3]), l4 = static_cast<uint64_t>(a.v[4]);
    r[0] = l0 | (l1 << 62);
    r[1] = (l1 >> 2) | (l2 << 60);
    r[2] = (l2 >> 4) | (l3 << 58);
    r[3] = (l3 >> 6) | (l4 << 56);
}

struct Trans {
    int64_t u, v, q, r;
};

// 62 divsteps on the low 62 bits of f (odd) and g; returns the new zeta.
// The matrix t satisfies 2^62 (f', g') = [[u, v], [q, r]] (f, g). Each step
// is branch-free. With s = (zeta < 0) and o = (g odd): g += (s ? -f : f)
// when o; then when s and o (the swap), f += g, which makes f the old g and
// leaves g = g - f; finally g /= 2. The f row doubles instead of the g row
// halving, which keeps the entries integral (|u| + |v| <= 2^62, likewise
// |q| + |r|).
int64_t divsteps_62(int64_t zeta, uint64_t f, uint64_t g, Trans &t) noexcept {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; ++i) {
        uint64_t s = static_cast<uint64_t>(zeta >> 63);  // all-ones if delta > 0
        uint64_t o = ct::value_barrier(0 - (g & 1));
        uint64_t x = (f ^ s) - s, y = (u ^ s) - s, z = (v ^ s) - s;
        g += x & o;
        q += y & o;
        r += z & o;
        s = ct::value_barrier(s & o);                                        // swap
        zeta = static_cast<int64_t>((static_cast<uint64_t>(zeta) ^ s) - 1);  // -zeta - 2 or zeta - 1
        f += g & s;
        u += q & s;
        v += r & s;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = static_cast<int64_t>(u);
    t.v = static_cast<int64_t>(v);
    t.q = static_cast<int64_t>(q);
    t.r = static_cast<int64_t>(r);
    return zeta;
}

// (f, g) <- [[u, v], [q, r]] (f, g) / 2^62, exact by construction of t.
void update_fg(S62 &f, S62 &g, const Trans &t) noexcept {
    s128 cf = static_cast<s128>(t.u) * f.v[0] + static_cast<s128>(t.v) * g.v[0];
    s128 cg = static_cast<s128>(t.q) * f.v[0] + static_cast<s128>(t.r) * g.v[0];
    cf >>= 62;  // low 62 bits are zero
    cg >>= 62;
    for (int i = 1; i < 5; ++i) {
        cf += static_cast<s128>(t.u) * f.v[i] + static_cast<s128>(t.v) * g.v[i];
        cg += static_cast<s128>(t.q) * f.v[i] + static_cast<s128>(t.r) * g.v[i];
        f.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cf) & kM62);
        g.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cg) & kM62);
        cf >>= 62;
        cg >>= 62;
    }
    f.v[4] = static_cast<int64_t>(cf);  // |f|, |g| < 2^257: fits
    g.v[4] = static_cast<int64_t>(cg);
}

// a += m where mask is all-ones, then carries normalised (limbs 0..3 in
// [0, 2^62), limb 4 signed).
inline void add_masked(S62 &a, const S62 &m, uint64_t mask) noexcept {
    int64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        int64_t s = a.v[i] + static_cast<int64_t>(static_cast<uint64_t>(m.v[i]) & mask) + c;
        if (i < 4) {
            a.v[i] = static_cast<int64_t>(static_cast<uint64_t>(s) & kM62);
            c = s >> 62;  // arithmetic shift: -1, 0 or 1
        } else {
            a.v[i] = s;
        }
    }
}

// a in [-m, 2m) -> [0, m).
inline void normalise(S62 &a, const S62 &m) noexcept {
    add_masked(a, m, ct::value_barrier(static_cast<uint64_t>(a.v[4] >> 63)));  // negative: + m
    S62 s = a;
    int64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        int64_t x = s.v[i] - m.v[i] + c;
        if (i < 4) {
            s.v[i] = static_cast<int64_t>(static_cast<uint64_t>(x) & kM62);
            c = x >> 62;
        } else {
            s.v[i] = x;
        }
    }
    uint64_t keep = ct::value_barrier(static_cast<uint64_t>(s.v[4] >> 63));  // a - m < 0: keep a
    for (int i = 0; i < 5; ++i)
        a.v[i] = static_cast<int64_t>((static_cast<uint64_t>(a.v[i]) & keep) | (static_cast<uint64_t>(s.v[i]) & ~keep));
}

// (d, e) <- [[u, v], [q, r]] (d, e) / 2^62 mod m, for d, e in [0, m); the
// results come back in [0, m). Adding k m with k in [0, 2^62) makes each sum
// divisible by 2^62; the quotient lies in [-m, 2m) since |u| + |v| <= 2^62.
void update_de(S62 &d, S62 &e, const Trans &t, const ModParams &p) noexcept {
    const S62 &m = p.m;
    s128 cd = static_cast<s128>(t.u) * d.v[0] + static_cast<s128>(t.v) * e.v[0];
    s128 ce = static_cast<s128>(t.q) * d.v[0] + static_cast<s128>(t.r) * e.v[0];
    uint64_t kd = (0 - static_cast<uint64_t>(cd) * p.minv62) & kM62;
    uint64_t ke = (0 - static_cast<uint64_t>(ce) * p.minv62) & kM62;
    cd += static_cast<s128>(kd) * m.v[0];
    ce += static_cast<s128>(ke) * m.v[0];
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < 5; ++i) {
        cd += static_cast<s128>(t.u) * d.v[i] + static_cast<s128>(t.v) * e.v[i] + static_cast<s128>(kd) * m.v[i];
        ce += static_cast<s128>(t.q) * d.v[i] + static_cast<s128>(t.r) * e.v[i] + static_cast<s128>(ke) * m.v[i];
        d.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cd) & kM62);
        e.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(ce) & kM62);
        cd >>= 62;
        ce >>= 62;
    }
    d.v[4] = static_cast<int64_t>(cd);
    e.v[4] = static_cast<int64_t>(ce);
    normalise(d, m);
    normalise(e, m);
}

}  // namespace

void modinv(uint64_t r[4], const uint64_t x[4], Modulus which) noexcept {
    const ModParams &p = which == Modulus::kPrimeP ? kParamsP : kParamsN;  // public: which modulus
    S62 f = p.m, g, d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}};
    to_s62(g, x);
    int64_t zeta = -1;  // delta = 1/2
    Trans t;
    for (int i = 0; i < 10; ++i) {
        zeta = divsteps_62(zeta, static_cast<uint64_t>(f.v[0]), static_cast<uint64_t>(g.v[0]), t);
        update_fg(f, g, t);
        update_de(d, e, t, p);
    }
    // f = +-1 (or +-m for x = 0, when d = 0 anyway): x^-1 = f d.
    uint64_t neg = ct::value_barrier(static_cast<uint64_t>(f.v[4] >> 63));
    S62 nd = {{-d.v[0], -d.v[1], -d.v[2], -d.v[3], -d.v[4]}};
    add_masked(nd, p.m, ~uint64_t{0});  // m - d in (0, m], carries normalised
    normalise(nd, p.m);                 // d = 0 gives m - 0 = m -> 0
    for (int i = 0; i < 5; ++i)
        d.v[i] = static_cast<int64_t>((static_cast<uint64_t>(nd.v[i]) & neg) | (static_cast<uint64_t>(d.v[i]) & ~neg));
    from_s62(r, d);
    secure_wipe(&f, sizeof f);
    secure_wipe(&g, sizeof g);
    secure_wipe(&d, sizeof d);
    secure_wipe(&e, sizeof e);
    secure_wipe(&nd, sizeof nd);
    secure_wipe(&t, sizeof t);
}

}  // namespace mvt::curve

#endif  // MVT_CURVE_LIMB64
