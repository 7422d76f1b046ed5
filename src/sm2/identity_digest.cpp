// The identity digest Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA)
// and the message digest e = SM3(Z || M) that signing takes, both hashed
// piece by piece: nothing is copied, so any message length works.
#include "sm2/sm2.h"

namespace mvt::sm2 {

Status identity_digest(uint8_t z[sm3::kDigestLen], std::span<const uint8_t> id, const uint8_t xa[kFieldLen],
                       const uint8_t ya[kFieldLen]) noexcept {
    // ENTL: the ID's bit length as 16 bits, big-endian. A longer ID has no
    // ENTL: its length would wrap and two IDs would share a prefix.
    if (id.size() > kMaxIdLen) return Status::too_long;  // public: length check
    const auto bits = static_cast<uint32_t>(id.size() * 8u);
    const uint8_t entl[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    sm3::SecureContext ctx;
    ctx.update(entl);
    ctx.update(id);
    ctx.update(domain_bytes());
    ctx.update({xa, kFieldLen});
    ctx.update({ya, kFieldLen});
    ctx.finish(z);
    return Status::ok;
}

void message_digest(uint8_t e[sm3::kDigestLen], const uint8_t z[sm3::kDigestLen],
                    std::span<const uint8_t> msg) noexcept {
    sm3::SecureContext ctx;
    ctx.update({z, sm3::kDigestLen});
    ctx.update(msg);
    ctx.finish(e);
}

}  // namespace mvt::sm2
