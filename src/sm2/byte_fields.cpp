// The byte-level view of the curve domain that the SM2 operations share.
#include <cstring>

#include "sm2/curve/domain.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

std::span<const uint8_t, 128> domain_bytes() noexcept { return curve::constants::kDomainBytes.v; }

bool load_field(uint8_t out[kFieldLen], const uint8_t *in, int len) noexcept {
    std::memset(out, 0, kFieldLen);
    // public: length checks
    if (len < 0 || len > static_cast<int>(kFieldLen) || (len > 0 && in == nullptr)) return false;
    if (len > 0) std::memcpy(out + (kFieldLen - static_cast<std::size_t>(len)), in, static_cast<std::size_t>(len));
    return true;
}

}  // namespace mvt::sm2
