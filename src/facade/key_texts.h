// Helpers the facade operations share: text lengths and the Base64
// decoder's failures as facade failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ct.h"
#include "common/status.h"
#include "facade/facade.h"
#include "facade/messages.h"

namespace mvt::facade {

// SM2 key texts: the private key d as 64 hex characters, the public key
// x || y as 128 (longer texts are accepted, their tails ignored); a user ID
// other than the default is 16 bytes.
inline constexpr std::size_t kPrvKeyText = 64;
inline constexpr std::size_t kPubKeyText = 128;
inline constexpr std::size_t kUserIdLen = 16;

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

// A DER or PEM reader's failure as the facade reports it.
inline Failure form_failure(Status s) noexcept {
    switch (s) {
        case Status::der_length:
            return Failure::der_length;
        case Status::der_trailing:
            return Failure::der_trailing;
        case Status::der_integer:
            return Failure::der_integer;
        case Status::pem_armour:
            return Failure::pem_armour;
        case Status::pem_encrypted:
            return Failure::pem_encrypted;
        case Status::no_memory:
            return Failure::no_memory;
        default:
            return Failure::der_structure;
    }
}

// 0, or the failure of a reader's status.
inline Result status_result(Status s) noexcept { return ok(s) ? Result(0) : Result(form_failure(s)); }

// Returns from the enclosing function when a step (a Result) failed.
#define MVT_TRY(expr)                                      \
    do {                                                   \
        if (const Result r_ = (expr); !r_.ok()) return r_; \
    } while (0)

}  // namespace mvt::facade
