// SM2 decryption (GB/T 32918.4): (x2, y2) = d*C1, M' = C2 xor KDF(x2 || y2),
// valid when SM3(x2 || M' || y2) = C3. The candidate plaintext is made in the
// caller's buffer and wiped there unless C3 matches. Constant time in d up to
// the C3 comparison, whose outcome is the call's result.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {
namespace {

// The secrets of one decryption, wiped together.
struct DecryptState {
    curve::Scalar d;
    curve::JacobianPoint shared;
    uint8_t x2[32], y2[32];
};

// d in st.d; true with the checked plaintext in out.
bool decrypt_core(uint8_t *out, std::span<const uint8_t> ct, DecryptState &st) noexcept {
    // A coordinate >= p or a pair off the curve is no point (and so never the
    // point at infinity: cofactor 1).
    curve::AffinePoint c1;
    if (!curve::point_from_bytes(c1, ct.data(), ct.data() + 32)) return false;
    // d = 0 mod n, which is no key, gives the point at infinity.
    const uint64_t d_zero = ct::declassify(curve::scalar_is_zero(st.d));
    if (d_zero) return false;                 // public: the key is no key
    if (curve::lanes::one_item_on_lanes()) {  // public: processor feature
        point_bytes_on_lanes(st.x2, st.y2, c1, st.d);
    } else {
        curve::point_mul(st.shared, c1, st.d);
        curve::point_to_bytes(st.x2, st.y2, st.shared);  // finite for 1 <= d < n
    }
    return decrypt_with_shared_point(out, ct, st.x2, st.y2);
}

}  // namespace

bool decrypt_with_shared_point(uint8_t *out, std::span<const uint8_t> ct, const uint8_t x2[32],
                               const uint8_t y2[32]) noexcept {
    const std::size_t len = ct.size() - kCiphertextOverhead;
    uint8_t c3_expected[32];
    WipeOnExit<uint8_t[32]> wipe_c3(c3_expected);
    Kdf kdf({{x2, 32}, {y2, 32}});
    const uint8_t *c2 = ct.data() + 64;
    kdf.xor_into(out, c2, len);
    // len = 0 gives an empty key stream, which counts as all zero.
    const bool nonzero = ct::declassify(kdf.nonzero());
    if (!nonzero) return false;
    sm3::SecureContext c3;
    c3.update({x2, 32});
    c3.update({out, len});
    c3.update({y2, 32});
    c3.finish(c3_expected);
    const int match = ct::declassify(ct::memeq(c3_expected, c2 + len, 32));
    return match != 0;
}

Status decrypt_with_scalar(uint8_t *out, std::span<const uint8_t> ct, const curve::Scalar &d) noexcept {
    if (ct.size() < kCiphertextOverhead) return Status::invalid_argument;  // public: length check
    const std::size_t len = ct.size() - kCiphertextOverhead;
    DecryptState st;
    WipeOnExit<DecryptState> wipe_st(st);
    st.d = d;
    if (!decrypt_core(out, ct, st)) {
        // No key stream or unchecked plaintext is left for the caller.
        secure_wipe(out, len);
        return Status::decrypt_failed;
    }
    return Status::ok;
}

Status decrypt(uint8_t *out, std::span<const uint8_t> ct, const uint8_t d[kFieldLen]) noexcept {
    struct {
        curve::Scalar d;
        uint8_t bytes[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (std::size_t i = 0; i < kFieldLen; ++i) st.bytes[i] = d[i];
    CONSTTIME_SECRET(st.bytes, sizeof st.bytes);
    curve::scalar_reduce_bytes(st.d, st.bytes);
    return decrypt_with_scalar(out, ct, st.d);
}

}  // namespace mvt::sm2
