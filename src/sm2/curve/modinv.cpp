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
// proven bound is 741 here). Steps after g = 0 only double the matrix,
// which the division by 2^B per batch accounts for. f ends as
// +-gcd(m, x) = +-1 for x != 0.
//
// Numbers are kept as signed B-bit limbs (value = sum l_i 2^(B i), all but
// the top limb in [0, 2^B), the top one signed), so that a B-step
// transition matrix (entries |.| <= 2^B, each row's absolute sum <= 2^B)
// applies to them with products twice the limb width. Besides f and g we
// keep d, e in [0, m) with d x == f and e x == g (mod m), each batch
// dividing by 2^B modulo m. With 64-bit limbs B = 62: five limbs, 128-bit
// products, 10 batches (620 steps). With 32-bit limbs B = 30: nine limbs,
// 64-bit products, 20 batches (600 steps); on i686 this replaces a Fermat
// chain of some 270 field products.
#include "sm2/curve/modinv.h"

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

namespace {

#if defined(MVT_CURVE_LIMB64)
using Limb = int64_t;         // signed limb
using ULimb = uint64_t;       // the same bits, unsigned
using Wide = __int128;        // products and their sums
constexpr int kBits = 62;     // B
constexpr int kLimbs = 5;     // 5 * 62 = 310 bits
constexpr int kBatches = 10;  // 10 * 62 = 620 >= 590
#else
using Limb = int32_t;
using ULimb = uint32_t;
using Wide = int64_t;
constexpr int kBits = 30;
constexpr int kLimbs = 9;     // 9 * 30 = 270 bits
constexpr int kBatches = 20;  // 20 * 30 = 600 >= 590
#endif
constexpr int kLimbWidth = 8 * sizeof(Limb);
constexpr ULimb kMask = (ULimb{1} << kBits) - 1;

struct Signed {
    Limb v[kLimbs];
};

struct ModParams {
    Signed m;    // the modulus in signed-B form
    ULimb minv;  // m^-1 mod 2^B
};

// Bits B i .. B i + B - 1 of a 256-bit value (the top limb takes the rest).
constexpr Signed to_signed(const uint64_t a[4]) noexcept {
    Signed r{};
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kBits * i, w = bit / 64, off = bit % 64;
        uint64_t x = bit < 256 ? a[w] >> off : 0;
        if (off + kBits > 64 && w + 1 < 4) x |= a[w + 1] << (64 - off);
        r.v[i] = static_cast<Limb>(i < kLimbs - 1 ? x & kMask : x);
    }
    return r;
}

// A value in [0, 2^256) with limbs normalised -> four 64-bit limbs.
inline void from_signed(uint64_t r[4], const Signed &a) noexcept {
    for (int i = 0; i < 4; ++i) r[i] = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kBits * i, w = bit / 64, off = bit % 64;
        if (bit >= 256) break;  // public: limb position
        const uint64_t l = static_cast<ULimb>(a.v[i]);
        r[w] |= l << off;
        if (off + kBits > 64 && w + 1 < 4) r[w + 1] |= l >> (64 - off);
    }
}

// m^-1 mod 2^B, from -m^-1 mod 2^64.
constexpr ULimb inverse_b(uint64_t m0) { return static_cast<ULimb>(0 - constants::neg_inverse_64(m0)) & kMask; }
constexpr ModParams kParamsP = {to_signed(constants::kP.v), inverse_b(constants::kP.v[0])};
constexpr ModParams kParamsN = {to_signed(constants::kN.v), inverse_b(constants::kN.v[0])};
static_assert(((kParamsP.minv * static_cast<ULimb>(constants::kP.v[0])) & kMask) == 1 &&
              ((kParamsN.minv * static_cast<ULimb>(constants::kN.v[0])) & kMask) == 1);

struct Trans {
    Limb u, v, q, r;
};

// B divsteps on the low B bits of f (odd) and g; returns the new zeta.
// The matrix t satisfies 2^B (f', g') = [[u, v], [q, r]] (f, g). Each step
// is branch-free. With s = (zeta < 0) and o = (g odd): g += (s ? -f : f)
// when o; then when s and o (the swap), f += g, which makes f the old g and
// leaves g = g - f; finally g /= 2. The f row doubles instead of the g row
// halving, which keeps the entries integral (|u| + |v| <= 2^B, likewise
// |q| + |r|).
Limb divsteps(Limb zeta, ULimb f, ULimb g, Trans &t) noexcept {
    ULimb u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kBits; ++i) {
        ULimb s = static_cast<ULimb>(zeta >> (kLimbWidth - 1));  // all-ones if delta > 0
        const ULimb o = ct::value_barrier(ULimb{0} - (g & 1));
        const ULimb x = (f ^ s) - s, y = (u ^ s) - s, z = (v ^ s) - s;
        g += x & o;
        q += y & o;
        r += z & o;
        s = ct::value_barrier(s & o);                                  // swap
        zeta = static_cast<Limb>((static_cast<ULimb>(zeta) ^ s) - 1);  // -zeta - 2 or zeta - 1
        f += g & s;
        u += q & s;
        v += r & s;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = static_cast<Limb>(u);
    t.v = static_cast<Limb>(v);
    t.q = static_cast<Limb>(q);
    t.r = static_cast<Limb>(r);
    return zeta;
}

inline Wide mul(Limb a, Limb b) noexcept { return static_cast<Wide>(a) * b; }
inline Limb low_bits(Wide x) noexcept { return static_cast<Limb>(static_cast<ULimb>(x) & kMask); }

// (f, g) <- [[u, v], [q, r]] (f, g) / 2^B, exact by construction of t.
void update_fg(Signed &f, Signed &g, const Trans &t) noexcept {
    Wide cf = mul(t.u, f.v[0]) + mul(t.v, g.v[0]);
    Wide cg = mul(t.q, f.v[0]) + mul(t.r, g.v[0]);
    cf >>= kBits;  // low B bits are zero
    cg >>= kBits;
    for (int i = 1; i < kLimbs; ++i) {
        cf += mul(t.u, f.v[i]) + mul(t.v, g.v[i]);
        cg += mul(t.q, f.v[i]) + mul(t.r, g.v[i]);
        f.v[i - 1] = low_bits(cf);
        g.v[i - 1] = low_bits(cg);
        cf >>= kBits;
        cg >>= kBits;
    }
    f.v[kLimbs - 1] = static_cast<Limb>(cf);  // |f|, |g| < 2^257: fits
    g.v[kLimbs - 1] = static_cast<Limb>(cg);
}

// a += m where mask is all-ones, then carries normalised.
inline void add_masked(Signed &a, const Signed &m, ULimb mask) noexcept {
    Limb c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const Limb s = a.v[i] + static_cast<Limb>(static_cast<ULimb>(m.v[i]) & mask) + c;
        if (i < kLimbs - 1) {
            a.v[i] = static_cast<Limb>(static_cast<ULimb>(s) & kMask);
            c = s >> kBits;  // arithmetic shift: -1, 0 or 1
        } else {
            a.v[i] = s;
        }
    }
}

// a in [-m, 2m) -> [0, m).
inline void normalise(Signed &a, const Signed &m) noexcept {
    add_masked(a, m, ct::value_barrier(static_cast<ULimb>(a.v[kLimbs - 1] >> (kLimbWidth - 1))));  // negative: + m
    Signed s = a;
    Limb c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const Limb x = s.v[i] - m.v[i] + c;
        if (i < kLimbs - 1) {
            s.v[i] = static_cast<Limb>(static_cast<ULimb>(x) & kMask);
            c = x >> kBits;
        } else {
            s.v[i] = x;
        }
    }
    const ULimb keep = ct::value_barrier(static_cast<ULimb>(s.v[kLimbs - 1] >> (kLimbWidth - 1)));  // a < m: keep a
    for (int i = 0; i < kLimbs; ++i)
        a.v[i] = static_cast<Limb>((static_cast<ULimb>(a.v[i]) & keep) | (static_cast<ULimb>(s.v[i]) & ~keep));
}

// (d, e) <- [[u, v], [q, r]] (d, e) / 2^B mod m, for d, e in [0, m); the
// results come back in [0, m). Adding k m with k in [0, 2^B) makes each sum
// divisible by 2^B; the quotient lies in [-m, 2m) since |u| + |v| <= 2^B.
// Three products of a limb and a value below 2^B fit the wide type.
void update_de(Signed &d, Signed &e, const Trans &t, const ModParams &p) noexcept {
    const Signed &m = p.m;
    Wide cd = mul(t.u, d.v[0]) + mul(t.v, e.v[0]);
    Wide ce = mul(t.q, d.v[0]) + mul(t.r, e.v[0]);
    const Limb kd = static_cast<Limb>((ULimb{0} - static_cast<ULimb>(cd) * p.minv) & kMask);
    const Limb ke = static_cast<Limb>((ULimb{0} - static_cast<ULimb>(ce) * p.minv) & kMask);
    cd += mul(kd, m.v[0]);
    ce += mul(ke, m.v[0]);
    cd >>= kBits;
    ce >>= kBits;
    for (int i = 1; i < kLimbs; ++i) {
        cd += mul(t.u, d.v[i]) + mul(t.v, e.v[i]) + mul(kd, m.v[i]);
        ce += mul(t.q, d.v[i]) + mul(t.r, e.v[i]) + mul(ke, m.v[i]);
        d.v[i - 1] = low_bits(cd);
        e.v[i - 1] = low_bits(ce);
        cd >>= kBits;
        ce >>= kBits;
    }
    d.v[kLimbs - 1] = static_cast<Limb>(cd);
    e.v[kLimbs - 1] = static_cast<Limb>(ce);
    normalise(d, m);
    normalise(e, m);
}

}  // namespace

void modinv(uint64_t r[4], const uint64_t x[4], Modulus which) noexcept {
    const ModParams &p = which == Modulus::kPrimeP ? kParamsP : kParamsN;  // public: which modulus
    Signed f = p.m, g = to_signed(x), d = {}, e = {};
    e.v[0] = 1;
    Limb zeta = -1;  // delta = 1/2
    Trans t;
    for (int i = 0; i < kBatches; ++i) {
        zeta = divsteps(zeta, static_cast<ULimb>(f.v[0]), static_cast<ULimb>(g.v[0]), t);
        update_fg(f, g, t);
        update_de(d, e, t, p);
    }
    // f = +-1 (or +-m for x = 0, when d = 0 anyway): x^-1 = f d.
    const ULimb neg = ct::value_barrier(static_cast<ULimb>(f.v[kLimbs - 1] >> (kLimbWidth - 1)));
    Signed nd;
    for (int i = 0; i < kLimbs; ++i) nd.v[i] = -d.v[i];
    add_masked(nd, p.m, ~ULimb{0});  // m - d in (0, m], carries normalised
    normalise(nd, p.m);              // d = 0 gives m - 0 = m -> 0
    for (int i = 0; i < kLimbs; ++i)
        d.v[i] = static_cast<Limb>((static_cast<ULimb>(nd.v[i]) & neg) | (static_cast<ULimb>(d.v[i]) & ~neg));
    from_signed(r, d);
    secure_wipe(&f, sizeof f);
    secure_wipe(&g, sizeof g);
    secure_wipe(&d, sizeof d);
    secure_wipe(&e, sizeof e);
    secure_wipe(&nd, sizeof nd);
    secure_wipe(&t, sizeof t);
}

}  // namespace mvt::curve
