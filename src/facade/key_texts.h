// Helpers the facade operations share: text lengths and the Base64
// decoder's failures as facade failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ct.h"
#include "common/status.h"
#include "facade/messages.h"

namespace mvt::facade {

inline std::size_t text_len(const uint8_t *s) noexcept { return std::strlen(reinterpret_cast<const char *>(s)); }

// Whether the zero-terminated text s has at least n characters, reading no
// further than its terminator or n: the length check of a secret key text.
// Each character is a secret; whether it is the terminator is not (the
// text's length is public), and only that bit reaches the branch.
inline bool text_at_least(const uint8_t *s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t at_end = ct::mask_zero_u32(s[i]) & 1u;
        CONSTTIME_DECLASSIFY(&at_end, sizeof at_end);
        if (at_end != 0) return false;  // public: the text ends here
    }
    return true;
}

// The Base64 decoder's failure as the facade reports it.
inline Failure base64_failure(Status s) noexcept {
    switch (s) {
        case Status::base64_too_many_pads:
            return Failure::base64_too_many_pads;
        case Status::base64_bad_char:
            return Failure::base64_bad_char;
        case Status::base64_partial_group:
            return Failure::base64_partial_group;
        case Status::base64_pad_bits:
            return Failure::base64_pad_bits;
        default:
            return Failure::base64_after_pad;
    }
}

}  // namespace mvt::facade
