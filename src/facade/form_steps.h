// How the forms' readers (DER, PEM) report through the facade: their
// statuses as facade failures, and early returns on a failed step.
#pragma once

#include "common/status.h"
#include "facade/facade.h"
#include "facade/messages.h"

namespace mvt::facade {

// A DER or PEM reader's failure as the facade reports it.
constexpr Failure form_failure(Status s) noexcept {
    switch (s) {
        case Status::der_length:
            return Failure::der_length;
        case Status::der_structure:
            return Failure::der_structure;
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
        // No reader returns these.
        case Status::ok:
        case Status::invalid_argument:
        case Status::too_long:
        case Status::no_random:
        case Status::invalid_key:
        case Status::invalid_point:
        case Status::key_mismatch:
        case Status::verify_failed:
        case Status::decrypt_failed:
        case Status::infinity:
        case Status::platform_failed:
        case Status::base64_too_many_pads:
        case Status::base64_bad_char:
        case Status::base64_after_pad:
        case Status::base64_partial_group:
        case Status::base64_pad_bits:
        case Status::padding_above_block:
        case Status::padding_too_long:
        case Status::not_whole_blocks:
            break;
    }
    return Failure::der_structure;
}

// 0, or the failure of a reader's status.
inline Result status_result(Status s) noexcept { return ok(s) ? Result(0) : Result(form_failure(s)); }

// Returns from the enclosing function when a step (a Result) failed.
#define MVT_TRY(expr)                                      \
    do {                                                   \
        if (const Result r_ = (expr); !r_.ok()) return r_; \
    } while (0)

}  // namespace mvt::facade
