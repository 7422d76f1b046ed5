// Helpers the facade operations share: text lengths and the Base64
// decoder's failures as facade failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/status.h"
#include "facade/messages.h"

namespace mvt::facade {

inline std::size_t text_len(const uint8_t *s) noexcept { return std::strlen(reinterpret_cast<const char *>(s)); }

// The Base64 decoder's failure as the facade reports it.
inline Failure base64_failure(Status s) noexcept {
    switch (s) {
        case Status::base64_too_many_pads:
            return Failure::base64_too_many_pads;
        case Status::base64_bad_char:
            return Failure::base64_bad_char;
        default:
            return Failure::base64_after_pad;
    }
}

}  // namespace mvt::facade
