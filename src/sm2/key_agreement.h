// SM2 key agreement with key confirmation (GB/T 32918.3), in the four steps
// of the standard: A1-A3 and A4-A10 at the initiator A, B1-B9 and B10 at the
// responder B. Between steps a party holds rA (A) or V (B); these leave a
// step only wrapped under the process's wrapping key (sm2/wrap_key.h).
//
// Secrets: rA, rB, dA, dB, tA, tB, U, V and every unwrapped value. They meet
// only the constant-time scalar and point routines, SM3 and AES, and are
// wiped on every way out. Branches depend on public data only: the points
// received, the presence of optional outputs, and whether U or V is the point
// at infinity (which makes the step fail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

// The public values both parties hash, as 32-byte fields: ZA and ZB (the
// identity digests), RA = (x1, y1), RB = (x2, y2).
struct Transcript {
    uint8_t za[32], zb[32];
    uint8_t x1[32], y1[32];
    uint8_t x2[32], y2[32];
};

// A1-A3: draws rA and writes RA = rA G and rA wrapped. no_random or
// platform_failed (the wrap) leave the outputs unwritten.
Status initiate(uint8_t x1[kFieldLen], uint8_t y1[kFieldLen], uint8_t wrapped_ra[kFieldLen]) noexcept;

// B1-B9, in two steps, so that RB can be handed out before RA and PA are
// looked at.
class Responder {
public:
    Responder() noexcept = default;
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // Draws rB and writes RB = rB G; no_random when the generator fails.
    Status begin(uint8_t x2[kFieldLen], uint8_t y2[kFieldLen]) noexcept;

    // The outputs of B1-B9; the pointers may be null (not wanted).
    struct Outputs {
        std::span<uint8_t> kb;          // the key KB
        uint8_t *sb = nullptr;          // SB, 32 bytes
        uint8_t *wrapped_xv = nullptr;  // xV wrapped, 32 bytes
        uint8_t *wrapped_yv = nullptr;  // yV wrapped, 32 bytes
    };
    // From tr (with RB of begin), dB and PA: V = [tB](PA + [x1bar]RA), then the
    // outputs, all written only on success. invalid_key for dB outside
    // [1, n - 1], invalid_point for RA or PA not on the curve, infinity for V
    // at infinity, platform_failed when a wrap fails.
    Status finish(const Outputs &out, const Transcript &tr, const uint8_t db[kFieldLen], const uint8_t pax[kFieldLen],
                  const uint8_t pay[kFieldLen]) noexcept;

private:
    curve::Scalar rb_{};
};

// A4-A10: unwraps rA, computes U = [tA](PB + [x2bar]RB) and writes KA and,
// when not null, S1 and SA (32 bytes each), all only on success.
// invalid_key for dA or the unwrapped rA outside [1, n - 1]. A damaged
// wrapped rA is otherwise not detected: it gives another KA, and S1 then
// differs from SB.
struct InitiatorOutputs {
    std::span<uint8_t> ka;
    uint8_t *s1 = nullptr;
    uint8_t *sa = nullptr;
};
Status complete(const InitiatorOutputs &out, const Transcript &tr, const uint8_t da[kFieldLen],
                const uint8_t wrapped_ra[kFieldLen], const uint8_t pbx[kFieldLen],
                const uint8_t pby[kFieldLen]) noexcept;

// B10: unwraps xV and yV and writes S2; platform_failed (s2 unwritten) when
// the unwrap fails. RA and RB are not tested again.
Status confirm(uint8_t s2[32], const Transcript &tr, const uint8_t wrapped_xv[kFieldLen],
               const uint8_t wrapped_yv[kFieldLen]) noexcept;

}  // namespace mvt::sm2
