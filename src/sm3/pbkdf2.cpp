// PBKDF2-HMAC-SM3: T_i = U_1 ^ ... ^ U_c with U_1 = HMAC(P, S || INT(i)) and
// U_j = HMAC(P, U_{j-1}). The inner and outer pads are absorbed into two
// contexts once; every HMAC then starts from copies of them.
#include "sm3/pbkdf2.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "sm3/sm3.h"

namespace mvt::sm3 {
namespace {

struct Keyed {
    Context inner, outer;  // the states after ipad and opad
    Context work;
    uint8_t ipad[kBlockLen], opad[kBlockLen];
};

// HMAC(P, first || second) from the keyed states.
void keyed_hmac(Keyed &k, uint8_t out[kDigestLen], std::span<const uint8_t> first,
                std::span<const uint8_t> second) noexcept {
    k.work = k.inner;
    update(k.work.stream(), first);
    update(k.work.stream(), second);
    uint8_t inner[kDigestLen];
    finish(k.work.stream(), inner);
    k.work = k.outer;
    update(k.work.stream(), {inner, kDigestLen});
    finish(k.work.stream(), out);
    secure_wipe(inner, sizeof inner);
}

}  // namespace

void pbkdf2_hmac(std::span<uint8_t> out, std::span<const uint8_t> pass, std::span<const uint8_t> salt,
                 uint32_t iterations) noexcept {
    Keyed k;
    WipeOnExit<Keyed> wipe_k(k);
    // The pads as hmac_init makes them, each absorbed into its own state.
    hmac_init({k.inner.stream(), k.ipad, k.opad}, pass);
    init(k.outer.stream());
    update(k.outer.stream(), k.opad);
    init(k.inner.stream());
    update(k.inner.stream(), k.ipad);

    uint8_t u[kDigestLen], t[kDigestLen];
    WipeOnExit<uint8_t[kDigestLen]> wipe_u(u);
    WipeOnExit<uint8_t[kDigestLen]> wipe_t(t);
    for (uint32_t block = 1; !out.empty(); ++block) {
        const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                                  static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
        keyed_hmac(k, u, salt, index);
        std::memcpy(t, u, kDigestLen);
        for (uint32_t j = 1; j < iterations; ++j) {
            keyed_hmac(k, u, {u, kDigestLen}, {});
            for (std::size_t b = 0; b < kDigestLen; ++b) t[b] ^= u[b];
        }
        const std::size_t n = out.size() < kDigestLen ? out.size() : kDigestLen;
        std::memcpy(out.data(), t, n);
        out = out.subspan(n);
    }
}

}  // namespace mvt::sm3
