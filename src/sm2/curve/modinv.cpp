// Bernstein-Yang constant-time inversion ("Fast constant-time gcd
// computation and modular inversion", 2019), in the variant with delta
// starting at 1/2 (their "hddivstep"):
//   delta > 0 and g odd: (delta, f, g) <- (1 - delta, g, (g - f) / 2)
//   g odd:               (delta, f, g) <- (1 + delta, f, (g + f) / 2)
//   otherwise:           (delta, f, g) <- (1 + delta, f, g / 2)
// from (1/2, m, x), kept as the integer zeta = -(delta + 1/2) (divsteps.h
// runs the steps). For 0 <= x < m < 2^256 at most 590 of these steps bring
// g to 0: the bound computed for this variant and 256-bit inputs by
// P. Wuille ("safegcd-bounds", 2021) with the method of the paper's proof
// for integers; the paper's own bound, for the variant from delta = 1, is
// (49 d + 57) / 17 = 741 steps for d = 256 bits. The slowest inputs a
// search found need 542 (the tests keep them). Steps after g = 0 only
// double the matrix, which the division per batch accounts for. f ends as
// +-gcd(m, x) = +-1 for x != 0.
//
// Numbers are kept as signed B-bit limbs (value = sum l_i 2^(B i), all but
// the top limb in [0, 2^B), the top one signed), so that a batch's
// transition matrix (entries |.| <= 2^B, each row's absolute sum <= 2^B)
// applies to them with products twice the limb width. Besides f and g we
// keep d, e in (-2m, m) with d x == f and e x == g (mod m), each batch
// dividing by 2^B modulo m; only the result is brought into [0, m). With
// 64-bit limbs B = 62: five limbs, 128-bit products, 10 batches of 59 steps
// (590) whose matrices come scaled by 2^3. With 32-bit limbs B = 30: nine
// limbs, 64-bit products, 20 batches of 30 steps (600); on i686 this
// replaces a Fermat chain of some 270 field products.
#include "sm2/curve/modinv.h"

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/divsteps.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

namespace {

using divsteps_detail::Trans;

#if defined(MVT_CURVE_LIMB64)
using Limb = int64_t;         // signed limb
using ULimb = uint64_t;       // the same bits, unsigned
using Wide = __int128;        // products and their sums
constexpr int kBits = 62;     // B
constexpr int kLimbs = 5;     // 5 * 62 = 310 bits
constexpr int kBatches = 10;  // 10 * 59 = 590 steps
#else
using Limb = int32_t;
using ULimb = uint32_t;
using Wide = int64_t;
constexpr int kBits = 30;
constexpr int kLimbs = 9;     // 9 * 30 = 270 bits
constexpr int kBatches = 20;  // 20 * 30 = 600 >= 590 steps
#endif
constexpr int kLimbWidth = 8 * sizeof(Limb);
constexpr ULimb kMask = (ULimb{1} << kBits) - 1;

struct Signed {
    Limb v[kLimbs];
};

struct ModParams {
    Signed m;         // the modulus, normalised limbs
    Signed balanced;  // the same value with limbs in [-2^(B-1), 2^(B-1))
    ULimb minv;       // m^-1 mod 2^B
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

// Limbs moved into [-2^(B-1), 2^(B-1)), the top one taking the carry. The
// form of p makes most of them 0, +-1 or a signed power of two (with B = 62:
// -1, 4 - 2^34, 0, -2^38, 2^8), and n's top ones too, which the compiler
// turns into no product, a negation or a shift.
constexpr Signed balance(Signed a) noexcept {
    for (int i = 0; i < kLimbs - 1; ++i) {
        if (a.v[i] >= (Limb{1} << (kBits - 1))) {
            a.v[i] -= Limb{1} << kBits;
            a.v[i + 1] += 1;
        }
    }
    return a;
}

// m^-1 mod 2^B, from -m^-1 mod 2^64.
constexpr ULimb inverse_b(uint64_t m0) { return static_cast<ULimb>(0 - constants::neg_inverse_64(m0)) & kMask; }
constexpr ModParams params(const uint64_t m[4]) noexcept {
    return {to_signed(m), balance(to_signed(m)), inverse_b(m[0])};
}
template <Modulus which>
inline constexpr ModParams kParams = params(which == Modulus::kPrimeP ? constants::kP.v : constants::kN.v);
static_assert(((kParams<Modulus::kPrimeP>.minv * static_cast<ULimb>(constants::kP.v[0])) & kMask) == 1 &&
              ((kParams<Modulus::kOrderN>.minv * static_cast<ULimb>(constants::kN.v[0])) & kMask) == 1);

inline Wide mul(Limb a, Limb b) noexcept { return static_cast<Wide>(a) * b; }
inline Limb low_bits(Wide x) noexcept { return static_cast<Limb>(static_cast<ULimb>(x) & kMask); }

// (f, g) <- [[u, v], [q, r]] (f, g) / 2^B, exact by construction of t; g
// left as it is without with_g (the last batch).
template <bool with_g>
inline void update_fg(Signed &f, Signed &g, const Trans &t) noexcept {
    Wide cf = mul(t.u, f.v[0]) + mul(t.v, g.v[0]), cg = 0;
    if constexpr (with_g) cg = mul(t.q, f.v[0]) + mul(t.r, g.v[0]);
    cf >>= kBits;  // low B bits are zero
    cg >>= kBits;
    for (int i = 1; i < kLimbs; ++i) {
        cf += mul(t.u, f.v[i]) + mul(t.v, g.v[i]);
        f.v[i - 1] = low_bits(cf);
        cf >>= kBits;
        if constexpr (with_g) {
            cg += mul(t.q, f.v[i]) + mul(t.r, g.v[i]);
            g.v[i - 1] = low_bits(cg);
            cg >>= kBits;
        }
    }
    f.v[kLimbs - 1] = static_cast<Limb>(cf);  // |f|, |g| <= 2^256: fits
    if constexpr (with_g) g.v[kLimbs - 1] = static_cast<Limb>(cg);
}

// Normalised limbs -> all-ones if the value is negative.
inline ULimb sign_mask(const Signed &a) noexcept {
    return ct::value_barrier(static_cast<ULimb>(a.v[kLimbs - 1] >> (kLimbWidth - 1)));
}

// a += m where add is all-ones; a = -a where neg is all-ones. Carries
// normalised.
inline void add_masked(Signed &a, const Signed &m, ULimb add) noexcept {
    Limb c = 0;
    for (int i = 0; i < kLimbs - 1; ++i) {
        const Limb s = a.v[i] + static_cast<Limb>(static_cast<ULimb>(m.v[i]) & add) + c;
        a.v[i] = static_cast<Limb>(static_cast<ULimb>(s) & kMask);
        c = s >> kBits;  // arithmetic shift: -1, 0 or 1
    }
    a.v[kLimbs - 1] += static_cast<Limb>(static_cast<ULimb>(m.v[kLimbs - 1]) & add) + c;
}
inline void negate_masked(Signed &a, ULimb neg) noexcept {
    Limb c = 0;
    for (int i = 0; i < kLimbs - 1; ++i) {
        const Limb s = static_cast<Limb>((static_cast<ULimb>(a.v[i]) ^ neg) - neg) + c;
        a.v[i] = static_cast<Limb>(static_cast<ULimb>(s) & kMask);
        c = s >> kBits;
    }
    a.v[kLimbs - 1] = static_cast<Limb>((static_cast<ULimb>(a.v[kLimbs - 1]) ^ neg) - neg) + c;
}

// (d, e) <- [[u, v], [q, r]] (d, e) / 2^B mod m, for d, e in (-2m, m),
// results in (-2m, m) again, with normalised limbs. With D = d + m where
// d < 0 (likewise E), D, E lie in (-m, m) and u D + v E = u d + v e + c m
// for c = (u if d < 0) + (v if e < 0). Taking k in [0, 2^B) with
// u D + v E - k m = 0 mod 2^B, that sum lies in (-2^(B+1) m, 2^B m) since
// |u| + |v| <= 2^B: its quotient lies in (-2m, m). So each row adds
// (c - k) m, |c - k| < 2^(B+1) fitting a limb, and three products of a limb
// and a value below 2^B fit the wide type.
template <bool with_e>
inline void update_de(Signed &d, Signed &e, const Trans &t, const ModParams &p) noexcept {
    const Signed &m = p.balanced;
    const ULimb sd = sign_mask(d), se = sign_mask(e);
    Limb md = static_cast<Limb>((static_cast<ULimb>(t.u) & sd) + (static_cast<ULimb>(t.v) & se));
    Limb me = static_cast<Limb>((static_cast<ULimb>(t.q) & sd) + (static_cast<ULimb>(t.r) & se));
    Wide cd = mul(t.u, d.v[0]) + mul(t.v, e.v[0]), ce = 0;
    if constexpr (with_e) ce = mul(t.q, d.v[0]) + mul(t.r, e.v[0]);
    // k = (low limb of the sum with c m) m^-1 mod 2^B, subtracted from c
    md -= static_cast<Limb>((p.minv * static_cast<ULimb>(cd) + static_cast<ULimb>(md)) & kMask);
    me -= static_cast<Limb>((p.minv * static_cast<ULimb>(ce) + static_cast<ULimb>(me)) & kMask);
    cd += mul(md, m.v[0]);
    ce += mul(me, m.v[0]);
    cd >>= kBits;  // low B bits are zero
    ce >>= kBits;
    for (int i = 1; i < kLimbs; ++i) {
        cd += mul(t.u, d.v[i]) + mul(t.v, e.v[i]) + mul(md, m.v[i]);
        d.v[i - 1] = low_bits(cd);
        cd >>= kBits;
        if constexpr (with_e) {
            ce += mul(t.q, d.v[i]) + mul(t.r, e.v[i]) + mul(me, m.v[i]);
            e.v[i - 1] = low_bits(ce);
            ce >>= kBits;
        }
    }
    d.v[kLimbs - 1] = static_cast<Limb>(cd);
    if constexpr (with_e) e.v[kLimbs - 1] = static_cast<Limb>(ce);
}

// The inversion modulo one of the two moduli, its constants folded in.
// e starts at c instead of 1: every invariant scales by c.
template <Modulus which>
void modinv_mod(uint64_t r[4], const uint64_t x[4], const uint64_t c[4]) noexcept {
    static_assert(kBatches * divsteps_detail::kSteps >= 590);
    constexpr const ModParams &p = kParams<which>;
    struct {
        Signed f, g, d, e;
        Trans t, run[2];
    } w = {p.m, to_signed(x), {}, to_signed(c), {}, {}};  // one wipe at the end
    auto &[f, g, d, e, t, run] = w;
    Limb zeta = -1;  // delta = 1/2
    for (int i = 0; i < kBatches - 1; ++i) {
        zeta = divsteps_detail::batch(zeta, static_cast<ULimb>(f.v[0]), static_cast<ULimb>(g.v[0]), t, run);
        update_fg<true>(f, g, t);
        update_de<true>(d, e, t, p);
    }
    // The last batch: only f's sign and d are wanted.
    divsteps_detail::batch(zeta, static_cast<ULimb>(f.v[0]), static_cast<ULimb>(g.v[0]), t, run);
    update_fg<false>(f, g, t);
    update_de<false>(d, e, t, p);
    // f = +-1 (or m for x = 0, when d = 0): x^-1 = f d, brought from
    // (-2m, m) into [0, m) through (-m, m).
    add_masked(d, p.balanced, sign_mask(d));
    negate_masked(d, sign_mask(f));
    add_masked(d, p.balanced, sign_mask(d));
    from_signed(r, d);
    secure_wipe(&w, sizeof w);
}

}  // namespace

void modinv(uint64_t r[4], const uint64_t x[4], const uint64_t c[4], Modulus which) noexcept {
    if (which == Modulus::kPrimeP)  // public: which modulus
        modinv_mod<Modulus::kPrimeP>(r, x, c);
    else
        modinv_mod<Modulus::kOrderN>(r, x, c);
}

void modinv(uint64_t r[4], const uint64_t x[4], Modulus which) noexcept {
    static constexpr uint64_t kOne[4] = {1, 0, 0, 0};
    modinv(r, x, kOne, which);
}

}  // namespace mvt::curve
