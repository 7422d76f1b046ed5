// Bernstein-Yang constant-time inversion with 32-bit limbs: the algorithm
// of modinv.cpp (read its comment first), in batches of 30 divsteps on
// numbers kept as nine signed 30-bit limbs (value = sum l_i 2^(30 i), l_0..l_7
// in [0, 2^30), l_8 signed), so that every product of a matrix entry
// (|.| <= 2^30) and a limb fits an int64 with room for three of them. 20
// batches of 30 = 600 >= 590 divsteps. On i686 this replaces a Fermat chain
// of some 270 field products.
#include "sm2/curve/modinv.h"

#if defined(MVT_CURVE_LIMB32)

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

namespace {

constexpr int kLimbs = 9;
constexpr uint32_t kM30 = (uint32_t{1} << 30) - 1;

struct S30 {
    int32_t v[kLimbs];
};

struct ModParams {
    S30 m;            // the modulus in signed-30 form
    uint32_t minv30;  // m^-1 mod 2^30
};

// Bits 30i .. 30i + 29 of a 256-bit value (limb 8 gets bits 240..255).
constexpr S30 to_s30(const uint64_t a[4]) noexcept {
    S30 r{};
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = 30 * i, w = bit / 64, off = bit % 64;
        uint64_t x = a[w] >> off;
        if (off > 34 && w + 1 < 4) x |= a[w + 1] << (64 - off);
        r.v[i] = static_cast<int32_t>(i < kLimbs - 1 ? x & kM30 : x);
    }
    return r;
}

// A value in [0, 2^256) with limbs normalised -> four 64-bit limbs.
inline void from_s30(uint64_t r[4], const S30 &a) noexcept {
    for (int i = 0; i < 4; ++i) r[i] = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = 30 * i, w = bit / 64, off = bit % 64;
        const uint64_t l = static_cast<uint32_t>(a.v[i]);
        r[w] |= l << off;
        if (off > 34 && w + 1 < 4) r[w + 1] |= l >> (64 - off);
    }
}

// m^-1 mod 2^30, from -m^-1 mod 2^64.
constexpr uint32_t inverse_30(uint64_t m0) { return static_cast<uint32_t>(0 - constants::neg_inverse_64(m0)) & kM30; }
constexpr ModParams kParamsP = {to_s30(constants::kP.v), inverse_30(constants::kP.v[0])};
constexpr ModParams kParamsN = {to_s30(constants::kN.v), inverse_30(constants::kN.v[0])};
static_assert(((kParamsP.minv30 * static_cast<uint32_t>(constants::kP.v[0])) & kM30) == 1 &&
              ((kParamsN.minv30 * static_cast<uint32_t>(constants::kN.v[0])) & kM30) == 1);

struct Trans {
    int32_t u, v, q, r;
};

// 30 divsteps on the low 30 bits of f (odd) and g; returns the new zeta.
// 2^30 (f', g') = [[u, v], [q, r]] (f, g); the steps as in divsteps_62.
int32_t divsteps_30(int32_t zeta, uint32_t f, uint32_t g, Trans &t) noexcept {
    uint32_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 30; ++i) {
        uint32_t s = static_cast<uint32_t>(zeta >> 31);  // all-ones if delta > 0
        const uint32_t o = ct::value_barrier(0u - (g & 1));
        const uint32_t x = (f ^ s) - s, y = (u ^ s) - s, z = (v ^ s) - s;
        g += x & o;
        q += y & o;
        r += z & o;
        s = ct::value_barrier(s & o);                                        // swap
        zeta = static_cast<int32_t>((static_cast<uint32_t>(zeta) ^ s) - 1);  // -zeta - 2 or zeta - 1
        f += g & s;
        u += q & s;
        v += r & s;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = static_cast<int32_t>(u);
    t.v = static_cast<int32_t>(v);
    t.q = static_cast<int32_t>(q);
    t.r = static_cast<int32_t>(r);
    return zeta;
}

inline int64_t mul(int32_t a, int32_t b) noexcept { return static_cast<int64_t>(a) * b; }

// (f, g) <- [[u, v], [q, r]] (f, g) / 2^30, exact by construction of t.
void update_fg(S30 &f, S30 &g, const Trans &t) noexcept {
    int64_t cf = mul(t.u, f.v[0]) + mul(t.v, g.v[0]);
    int64_t cg = mul(t.q, f.v[0]) + mul(t.r, g.v[0]);
    cf >>= 30;  // low 30 bits are zero
    cg >>= 30;
    for (int i = 1; i < kLimbs; ++i) {
        cf += mul(t.u, f.v[i]) + mul(t.v, g.v[i]);
        cg += mul(t.q, f.v[i]) + mul(t.r, g.v[i]);
        f.v[i - 1] = static_cast<int32_t>(static_cast<uint32_t>(cf) & kM30);
        g.v[i - 1] = static_cast<int32_t>(static_cast<uint32_t>(cg) & kM30);
        cf >>= 30;
        cg >>= 30;
    }
    f.v[kLimbs - 1] = static_cast<int32_t>(cf);  // |f|, |g| < 2^257: fits
    g.v[kLimbs - 1] = static_cast<int32_t>(cg);
}

// a += m where mask is all-ones, carries normalised.
inline void add_masked(S30 &a, const S30 &m, uint32_t mask) noexcept {
    int32_t c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const int32_t s = a.v[i] + static_cast<int32_t>(static_cast<uint32_t>(m.v[i]) & mask) + c;
        if (i < kLimbs - 1) {
            a.v[i] = static_cast<int32_t>(static_cast<uint32_t>(s) & kM30);
            c = s >> 30;  // arithmetic shift: -1, 0 or 1
        } else {
            a.v[i] = s;
        }
    }
}

// a in [-m, 2m) -> [0, m).
inline void normalise(S30 &a, const S30 &m) noexcept {
    add_masked(a, m, ct::value_barrier(static_cast<uint32_t>(a.v[kLimbs - 1] >> 31)));  // negative: + m
    S30 s = a;
    int32_t c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const int32_t x = s.v[i] - m.v[i] + c;
        if (i < kLimbs - 1) {
            s.v[i] = static_cast<int32_t>(static_cast<uint32_t>(x) & kM30);
            c = x >> 30;
        } else {
            s.v[i] = x;
        }
    }
    const uint32_t keep = ct::value_barrier(static_cast<uint32_t>(s.v[kLimbs - 1] >> 31));  // a - m < 0: keep a
    for (int i = 0; i < kLimbs; ++i)
        a.v[i] = static_cast<int32_t>((static_cast<uint32_t>(a.v[i]) & keep) | (static_cast<uint32_t>(s.v[i]) & ~keep));
}

// (d, e) <- [[u, v], [q, r]] (d, e) / 2^30 mod m, for d, e in [0, m); the
// results come back in [0, m) (see update_de of modinv.cpp).
void update_de(S30 &d, S30 &e, const Trans &t, const ModParams &p) noexcept {
    const S30 &m = p.m;
    int64_t cd = mul(t.u, d.v[0]) + mul(t.v, e.v[0]);
    int64_t ce = mul(t.q, d.v[0]) + mul(t.r, e.v[0]);
    const int32_t kd = static_cast<int32_t>((0u - static_cast<uint32_t>(cd) * p.minv30) & kM30);
    const int32_t ke = static_cast<int32_t>((0u - static_cast<uint32_t>(ce) * p.minv30) & kM30);
    cd += mul(kd, m.v[0]);
    ce += mul(ke, m.v[0]);
    cd >>= 30;
    ce >>= 30;
    for (int i = 1; i < kLimbs; ++i) {
        cd += mul(t.u, d.v[i]) + mul(t.v, e.v[i]) + mul(kd, m.v[i]);
        ce += mul(t.q, d.v[i]) + mul(t.r, e.v[i]) + mul(ke, m.v[i]);
        d.v[i - 1] = static_cast<int32_t>(static_cast<uint32_t>(cd) & kM30);
        e.v[i - 1] = static_cast<int32_t>(static_cast<uint32_t>(ce) & kM30);
        cd >>= 30;
        ce >>= 30;
    }
    d.v[kLimbs - 1] = static_cast<int32_t>(cd);
    e.v[kLimbs - 1] = static_cast<int32_t>(ce);
    normalise(d, m);
    normalise(e, m);
}

}  // namespace

void modinv(uint64_t r[4], const uint64_t x[4], Modulus which) noexcept {
    const ModParams &p = which == Modulus::kPrimeP ? kParamsP : kParamsN;  // public: which modulus
    S30 f = p.m, g = to_s30(x), d = {}, e = {};
    e.v[0] = 1;
    int32_t zeta = -1;  // delta = 1/2
    Trans t;
    for (int i = 0; i < 20; ++i) {
        zeta = divsteps_30(zeta, static_cast<uint32_t>(f.v[0]), static_cast<uint32_t>(g.v[0]), t);
        update_fg(f, g, t);
        update_de(d, e, t, p);
    }
    // f = +-1 (or +-m for x = 0, when d = 0 anyway): x^-1 = f d.
    const uint32_t neg = ct::value_barrier(static_cast<uint32_t>(f.v[kLimbs - 1] >> 31));
    S30 nd;
    for (int i = 0; i < kLimbs; ++i) nd.v[i] = -d.v[i];
    add_masked(nd, p.m, ~uint32_t{0});  // m - d in (0, m], carries normalised
    normalise(nd, p.m);                 // d = 0 gives m - 0 = m -> 0
    for (int i = 0; i < kLimbs; ++i)
        d.v[i] = static_cast<int32_t>((static_cast<uint32_t>(nd.v[i]) & neg) | (static_cast<uint32_t>(d.v[i]) & ~neg));
    from_s30(r, d);
    secure_wipe(&f, sizeof f);
    secure_wipe(&g, sizeof g);
    secure_wipe(&d, sizeof d);
    secure_wipe(&e, sizeof e);
    secure_wipe(&nd, sizeof nd);
    secure_wipe(&t, sizeof t);
}

}  // namespace mvt::curve

#endif  // MVT_CURVE_LIMB32
