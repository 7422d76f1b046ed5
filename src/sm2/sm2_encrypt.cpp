// SM2 public-key encryption (GB/T 32918.4) with SM3, ciphertext C1 || C2 || C3:
//   C1 = k*G (bare x1 || y1), (x2, y2) = k*PB, t = KDF(x2 || y2, len),
//   C2 = M xor t, C3 = SM3(x2 || M || y2).
// The work buffer x2 || M || y2 (len + 64 bytes) is taken before any
// arithmetic. The key stream is made inside it, so neither the key stream nor
// an unchecked plaintext ever reaches the caller's buffer.
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/curve/curve.h"
#include "sm2/random.h"
#include "sm2/sm2_bytes.h"

namespace {

using namespace mvt;

constexpr int kC1Bytes = 64;
constexpr int kOverhead = 96;  // C1 and C3

// The key stream of klen > 0 bytes into kbuf. x2 || y2 is exactly one SM3
// block, so its compression is done once and each counter block costs one more.
// Returns 1 unless all klen bytes are zero; reads every byte (the key stream
// is secret, so no early exit).
int derive_key_stream(const unsigned char x2[32], const unsigned char y2[32], std::size_t klen,
                      unsigned char *kbuf) noexcept {
    struct {
        sm3_context prefix, ctx;
        unsigned char z[64];
        unsigned char digest[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    std::memcpy(st.z, x2, 32);
    std::memcpy(st.z + 32, y2, 32);
    sm3_starts(&st.prefix);
    sm3_update(&st.prefix, st.z, 64);
    uint32_t ct = 1;
    for (std::size_t off = 0; off < klen; off += 32, ++ct) {
        unsigned char counter[4] = {static_cast<unsigned char>(ct >> 24), static_cast<unsigned char>(ct >> 16),
                                    static_cast<unsigned char>(ct >> 8), static_cast<unsigned char>(ct)};
        st.ctx = st.prefix;
        sm3_update(&st.ctx, counter, 4);
        sm3_finish(&st.ctx, st.digest);
        const std::size_t take = klen - off < 32 ? klen - off : 32;
        std::memcpy(kbuf + off, st.digest, take);
    }
    return 1 - ct::is_all_zero(kbuf, klen);
}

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

// The secrets of one encryption or decryption, wiped together.
struct SharedState {
    curve::Scalar k;  // k when encrypting, d when decrypting
    curve::JacobianPoint c1, shared;
    uint8_t k_bytes[32];
    uint8_t x2[32], y2[32];
};

int encrypt_core(unsigned char *outmsg, const unsigned char *msg, std::size_t len, const curve::AffinePoint &pb,
                 unsigned char *work) noexcept {
    SharedState st;
    WipeOnExit<SharedState> wipe_st(st);
    for (;;) {
        if (!sm2::sm2_random_scalar(st.k)) return -1;
        CONSTTIME_SECRET(&st.k, sizeof st.k);
        // 1 <= k < n and PB of order n: neither k*G nor k*PB is infinity.
        curve::base_mul(st.c1, st.k);
        curve::point_mul(st.shared, pb, st.k);
        two_points_to_bytes(outmsg, outmsg + 32, st.x2, st.y2, st.c1, st.shared);
        int nonzero = derive_key_stream(st.x2, st.y2, len, work + 32);
        CONSTTIME_DECLASSIFY(&nonzero, sizeof nonzero);
        if (nonzero) break;  // public: an all-zero key stream discards this k
    }
    unsigned char *c2 = outmsg + kC1Bytes;
    for (std::size_t i = 0; i < len; ++i) c2[i] = static_cast<unsigned char>(msg[i] ^ work[32 + i]);
    std::memcpy(work, st.x2, 32);
    std::memcpy(work + 32, msg, len);
    std::memcpy(work + 32 + len, st.y2, 32);
    ZelvoSM3(work, static_cast<int>(len + 64), c2 + len);
    CONSTTIME_DECLASSIFY(outmsg, len + kOverhead);  // the ciphertext is public
    return static_cast<int>(len) + kOverhead;
}

// True with the checked plaintext in work[32 .. 32 + len), else false.
bool decrypt_core(unsigned char *work, const unsigned char *msg, std::size_t len, const unsigned char *privkey,
                  int privkeylen) noexcept {
    SharedState st;
    WipeOnExit<SharedState> wipe_st(st);
    if (!sm2::load_be32(st.k_bytes, privkey, privkeylen)) return false;
    // A coordinate >= p or a pair off the curve is no point (and so never the
    // point at infinity: cofactor 1).
    curve::AffinePoint c1;
    if (!curve::point_from_bytes(c1, msg, msg + 32)) return false;
    CONSTTIME_SECRET(st.k_bytes, sizeof st.k_bytes);
    curve::scalar_reduce_bytes(st.k, st.k_bytes);
    curve::point_mul(st.shared, c1, st.k);
    uint8_t at_infinity = curve::point_to_bytes(st.x2, st.y2, st.shared) ? 0 : 1;
    CONSTTIME_DECLASSIFY(&at_infinity, 1);
    if (at_infinity) return false;  // only for d = 0 mod n, which is no key
    // len = 0 gives an empty key stream, which counts as all zero.
    int nonzero = len > 0 ? derive_key_stream(st.x2, st.y2, len, work + 32) : 0;
    CONSTTIME_DECLASSIFY(&nonzero, sizeof nonzero);
    if (!nonzero) return false;
    const unsigned char *c2 = msg + kC1Bytes;
    for (std::size_t i = 0; i < len; ++i) work[32 + i] ^= c2[i];
    std::memcpy(work, st.x2, 32);
    std::memcpy(work + 32 + len, st.y2, 32);
    unsigned char u[32];
    ZelvoSM3(work, static_cast<int>(len + 64), u);
    int match = ct::memeq(u, c2 + len, 32);
    CONSTTIME_DECLASSIFY(&match, sizeof match);
    return match != 0;
}

}  // namespace

extern "C" {

int kdf(unsigned char *zl, unsigned char *zr, int klen, unsigned char *kbuf) {
    if (klen <= 0) return 0;  // public: an empty key stream is all zero
    return derive_key_stream(zl, zr, static_cast<std::size_t>(klen), kbuf);
}

// Should the OS generator fail, the result is -1 and outmsg is wiped.
int ZelvoSM2Encrypt(unsigned char *msg, int msglen, unsigned char *wx, int wxlen, unsigned char *wy, int wylen,
                    unsigned char *outmsg) {
    // public: an empty message never gets a nonzero key stream; refuse it
    // before any work, as well as lengths whose ciphertext length overflows.
    if (msglen < 1 || msglen > INT_MAX - kOverhead) return -1;
    const std::size_t len = static_cast<std::size_t>(msglen);
    uint8_t x_bytes[32], y_bytes[32];
    if (!sm2::load_be32(x_bytes, wx, wxlen) || !sm2::load_be32(y_bytes, wy, wylen)) return -1;
    SecureBuffer work(len + 64);
    if (!work.ok()) return -1;
    curve::AffinePoint pb;
    if (!curve::point_from_bytes(pb, x_bytes, y_bytes)) return -1;
    int result = encrypt_core(outmsg, msg, len, pb, work.data());
    if (result < 0) secure_wipe(outmsg, len + kOverhead);
    return result;
}

int ZelvoSM2Decrypt(unsigned char *msg, int msglen, unsigned char *privkey, int privkeylen, unsigned char *outmsg) {
    if (msglen < kOverhead) return 0;  // public: length check
    const std::size_t len = static_cast<std::size_t>(msglen - kOverhead);
    SecureBuffer work(len + 64);
    if (!work.ok()) return 0;
    if (!decrypt_core(work.data(), msg, len, privkey, privkeylen)) {
        // No key stream or unchecked plaintext is left for the caller.
        secure_wipe(outmsg, len);
        return -1;
    }
    if (len > 0) std::memcpy(outmsg, work.data() + 32, len);
    return static_cast<int>(len);
}

}  // extern "C"
