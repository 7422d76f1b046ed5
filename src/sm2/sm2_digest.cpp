// The identity digest Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA)
// and the message digest e = SM3(Z || M) that signing takes.
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "morvetilcane.h"
#include "sm2/sm2_bytes.h"

namespace {

constexpr int kZFixedBytes = 2 + 128 + 64;  // ENTL, a b Gx Gy, xA yA

// Z over a heap block of 194 + L bytes; false for bad lengths or no memory,
// leaving z untouched.
bool identity_digest(unsigned char z[32], const unsigned char *userid, int userid_len, const unsigned char *xa,
                     int xa_len, const unsigned char *ya, int ya_len) noexcept {
    // public: length checks. 194 + L must fit the digest's int length.
    if (xa_len < 0 || xa_len > 32 || ya_len < 0 || ya_len > 32) return false;
    if (userid_len < 0 || userid_len > INT_MAX - kZFixedBytes) return false;
    const std::size_t id_len = static_cast<std::size_t>(userid_len);
    mvt::SecureBuffer block(kZFixedBytes + id_len);
    if (!block.ok()) return false;
    unsigned char *b = block.data();
    // ENTL: the low 16 bits of the ID's bit length, big-endian.
    const uint32_t entl = static_cast<uint32_t>(id_len * 8u);
    b[0] = static_cast<unsigned char>(entl >> 8);
    b[1] = static_cast<unsigned char>(entl);
    if (id_len > 0) std::memcpy(b + 2, userid, id_len);
    std::memcpy(b + 2 + id_len, sm2_par_dig, sizeof sm2_par_dig);
    // The coordinate fields are already zero: right-align xA and yA in them.
    unsigned char *xfield = b + 2 + id_len + 128;
    if (xa_len > 0) std::memcpy(xfield + (32 - xa_len), xa, static_cast<std::size_t>(xa_len));
    if (ya_len > 0) std::memcpy(xfield + 32 + (32 - ya_len), ya, static_cast<std::size_t>(ya_len));
    ZelvoSM3(b, static_cast<int>(block.size()), z);
    return true;
}

}  // namespace

extern "C" {

int sm3_z(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *z) {
    return identity_digest(z, userid, userid_len, xa, xa_len, ya, ya_len) ? 0 : -1;
}

int sm3_e(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *msg, int msg_len, unsigned char *e) {
    if (msg_len < 0 || msg_len > INT_MAX - 32) return -1;  // public: length check, before any work
    if (!identity_digest(e, userid, userid_len, xa, xa_len, ya, ya_len)) return -1;
    // The Z block is released before this one is taken; on failure e holds Z.
    mvt::SecureBuffer block(32 + static_cast<std::size_t>(msg_len));
    if (!block.ok()) return -1;
    std::memcpy(block.data(), e, 32);
    if (msg_len > 0) std::memcpy(block.data() + 32, msg, static_cast<std::size_t>(msg_len));
    ZelvoSM3(block.data(), static_cast<int>(block.size()), e);
    return 0;
}

}  // extern "C"
