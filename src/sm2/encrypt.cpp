// SM2 public-key encryption (GB/T 32918.4) with SM3, ciphertext C1 || C2 || C3:
//   C1 = k*G (bare x1 || y1), (x2, y2) = k*PB, t = KDF(x2 || y2, len),
//   C2 = M xor t, C3 = SM3(x2 || M || y2).
// The key stream is XORed into C2 as it is made and C3 is hashed piece by
// piece, so no work buffer is needed. Constant time in k.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"
#include "sm2/random_scalar.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {
namespace {

// x = X / Z^2, y = Y / Z^3 with z_inv = 1 / Z.
void affine_bytes(uint8_t x[32], uint8_t y[32], const curve::JacobianPoint &p, const curve::Fe &z_inv) noexcept {
    curve::Fe t, u;
    curve::fe_sqr(t, z_inv);
    curve::fe_mul(u, p.x, t);
    curve::fe_to_bytes(x, u);
    curve::fe_mul(t, t, z_inv);
    curve::fe_mul(u, p.y, t);
    curve::fe_to_bytes(y, u);
    secure_wipe(&t, sizeof t);
    secure_wipe(&u, sizeof u);
}

// Affine coordinates of two finite points with one inversion:
// 1/Za = Zb / (Za Zb) and 1/Zb = Za / (Za Zb). Constant time.
void two_points_to_bytes(uint8_t xa[32], uint8_t ya[32], uint8_t xb[32], uint8_t yb[32], const curve::JacobianPoint &a,
                         const curve::JacobianPoint &b) noexcept {
    struct {
        curve::Fe zz, inv, ia, ib;
    } t;
    WipeOnExit<decltype(t)> wipe_t(t);
    curve::fe_mul(t.zz, a.z, b.z);
    curve::fe_inv(t.inv, t.zz);
    curve::fe_mul(t.ia, t.inv, b.z);
    curve::fe_mul(t.ib, t.inv, a.z);
    affine_bytes(xa, ya, a, t.ia);
    affine_bytes(xb, yb, b, t.ib);
}

// The secrets of one encryption, wiped together.
struct EncryptState {
    curve::Scalar k;
    curve::JacobianPoint c1, shared;
    uint8_t x2[32], y2[32];
};

}  // namespace

Status encrypt(uint8_t *out, std::span<const uint8_t> msg, const uint8_t x[kFieldLen],
               const uint8_t y[kFieldLen]) noexcept {
    // public: an empty message never gets a nonzero key stream.
    if (msg.empty()) return Status::invalid_argument;
    curve::AffinePoint pb;
    if (!curve::point_from_bytes(pb, x, y)) return Status::invalid_point;
    return encrypt_to_point(out, msg, pb, nullptr);
}

Status encrypt_to_point(uint8_t *out, std::span<const uint8_t> msg, const curve::AffinePoint &pb,
                        const curve::KeyTables *tables) noexcept {
    if (msg.empty()) return Status::invalid_argument;  // public: length check
    const std::size_t len = msg.size();
    uint8_t *const c2 = out + 64;
    EncryptState st;
    WipeOnExit<EncryptState> wipe_st(st);
    for (;;) {
        if (!sm2_random_scalar(st.k)) {
            secure_wipe(out, len + kCiphertextOverhead);  // an earlier attempt's C2 may hold M
            return Status::no_random;
        }
        CONSTTIME_SECRET(&st.k, sizeof st.k);
        // 1 <= k < n and PB of order n: neither k*G nor k*PB is infinity.
        curve::base_mul(st.c1, st.k);
        if (curve::lanes::one_item_on_lanes()) {  // public: processor feature
            point_bytes_on_lanes(st.x2, st.y2, pb, st.k);
            curve::point_to_bytes(out, out + 32, st.c1);
        } else {
            if (tables != nullptr) {  // public: a kept key's multiples of PB
                curve::point_mul_tables(st.shared, *tables, st.k);
            } else {
                curve::point_mul(st.shared, pb, st.k);
            }
            two_points_to_bytes(out, out + 32, st.x2, st.y2, st.c1, st.shared);
        }
        Kdf kdf({st.x2, st.y2});
        kdf.xor_into(c2, msg.data(), len);
        const bool nonzero = ct::declassify(kdf.nonzero());
        if (nonzero) break;  // public: an all-zero key stream discards this k
    }
    sm3::SecureContext c3;
    c3.update(st.x2);
    c3.update(msg);
    c3.update(st.y2);
    c3.finish(c2 + len);
    CONSTTIME_DECLASSIFY(out, len + kCiphertextOverhead);  // the ciphertext is public
    return Status::ok;
}

}  // namespace mvt::sm2
