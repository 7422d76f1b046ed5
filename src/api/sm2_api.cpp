// SM2's legacy entry points: the curve domain as the header states it, key
// generation, the digests, signature, encryption and the KDF, with the byte
// strings and result conventions of the C API. Integers arrive as big-endian
// strings of at most 32 bytes and are right-aligned into fields here.
#include <climits>
#include <cstring>

#include "api/prefixed_alias.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/curve/domain.h"
#include "sm2/sm2.h"

namespace sm2 = mvt::sm2;
namespace constants = mvt::curve::constants;
using mvt::Status;

namespace {

constexpr int kField = 32;
constexpr int kOverhead = MVT_SM2_C1C2C3_OVERHEAD;
static_assert(kOverhead == sm2::kCiphertextOverhead && kField == sm2::kFieldLen);

constexpr const uint8_t *kDomain = constants::kDomainBytes.v;

}  // namespace

extern "C" {

const FPECC Ecc256 = {constants::kPHex, constants::kAHex,  constants::kBHex,
                      constants::kNHex, constants::kGxHex, constants::kGyHex};

// a, b, Gx, Gy from the one definition of the domain.
#define MVT_AT4(i) kDomain[i], kDomain[(i) + 1], kDomain[(i) + 2], kDomain[(i) + 3]
#define MVT_AT16(i) MVT_AT4(i), MVT_AT4((i) + 4), MVT_AT4((i) + 8), MVT_AT4((i) + 12)
#define MVT_AT64(i) MVT_AT16(i), MVT_AT16((i) + 16), MVT_AT16((i) + 32), MVT_AT16((i) + 48)
const unsigned char sm2_par_dig[128] = {MVT_AT64(0), MVT_AT64(64)};
#undef MVT_AT64
#undef MVT_AT16
#undef MVT_AT4

// Should the operating system's generator fail, all three outputs are
// zero-filled: d = 0 is no key and (0, 0) is no point, so nothing made from
// them verifies or decrypts. A null pointer writes nothing at all.
void ZelvoSM2KeyGen(unsigned char *wx, int *wxlen, unsigned char *wy, int *wylen, unsigned char *privkey,
                    int *privkeylen) {
    // public: argument check
    if (wx == nullptr || wxlen == nullptr || wy == nullptr || wylen == nullptr || privkey == nullptr ||
        privkeylen == nullptr)
        return;
    *wxlen = *wylen = *privkeylen = kField;
    if (sm2::generate_key(privkey, wx, wy) != Status::ok) {
        std::memset(wx, 0, kField);
        std::memset(wy, 0, kField);
        std::memset(privkey, 0, kField);
    }
}

int sm3_z(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *z) {
    uint8_t x[kField], y[kField];
    // public: argument checks
    if (z == nullptr) return -1;
    if (userid_len < 0 || (userid_len > 0 && userid == nullptr)) return -1;
    if (!sm2::load_field(x, xa, xa_len) || !sm2::load_field(y, ya, ya_len)) return -1;
    const std::span<const uint8_t> id{userid, static_cast<std::size_t>(userid_len)};
    return sm2::identity_digest(z, id, x, y) == Status::ok ? 0 : -1;
}

int sm3_e(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *msg, int msg_len, unsigned char *e) {
    // public: argument checks, before any work
    if (e == nullptr) return -1;
    if (msg_len < 0 || (msg_len > 0 && msg == nullptr)) return -1;
    uint8_t z[32];
    if (sm3_z(userid, userid_len, xa, xa_len, ya, ya_len, z) != 0) return -1;
    sm2::message_digest(e, z, {msg, static_cast<std::size_t>(msg_len)});
    return 0;
}

// A refused input (an integer longer than 32 bytes, a key outside [1, n - 2],
// or a failed OS generator) leaves r and s all zero: verification rejects
// r = 0 before anything else, so such output verifies nowhere. A null output
// writes nothing.
void ZelvoSM2Sign(unsigned char *hash, int hashlen, unsigned char *privkey, int privkeylen, unsigned char *cr,
                  int *rlen, unsigned char *cs, int *slen) {
    if (cr == nullptr || rlen == nullptr || cs == nullptr || slen == nullptr) return;  // public: argument check
    uint8_t e[kField], d[kField];
    mvt::WipeOnExit<uint8_t[kField]> wipe_d(d);
    *rlen = *slen = kField;
    const bool ok = sm2::load_field(e, hash, hashlen) && sm2::load_field(d, privkey, privkeylen) &&
                    sm2::sign(cr, cs, e, d) == Status::ok;
    if (!ok) {
        std::memset(cr, 0, kField);
        std::memset(cs, 0, kField);
    }
}

int ZelvoSM2Verify(unsigned char *hash, int hashlen, unsigned char *cr, int rlen, unsigned char *cs, int slen,
                   unsigned char *wx, int wxlen, unsigned char *wy, int wylen) {
    uint8_t e[kField], r[kField], s[kField], x[kField], y[kField];
    // public: every value here is public; early returns are fine.
    if (!sm2::load_field(e, hash, hashlen) || !sm2::load_field(r, cr, rlen) || !sm2::load_field(s, cs, slen) ||
        !sm2::load_field(x, wx, wxlen) || !sm2::load_field(y, wy, wylen))
        return 0;
    return sm2::verify(e, r, s, x, y) == Status::ok ? 1 : 0;
}

int kdf(unsigned char *zl, unsigned char *zr, int klen, unsigned char *kbuf) {
    if (klen <= 0) return 0;                                          // public: an empty key stream is all zero
    if (zl == nullptr || zr == nullptr || kbuf == nullptr) return 0;  // public: argument check
    sm2::Kdf stream({{zl, kField}, {zr, kField}});
    stream.generate({kbuf, static_cast<std::size_t>(klen)});
    return stream.nonzero() ? 1 : 0;
}

// Should the OS generator fail, the result is -1 and outmsg is wiped.
int ZelvoSM2Encrypt(unsigned char *msg, int msglen, unsigned char *wx, int wxlen, unsigned char *wy, int wylen,
                    unsigned char *outmsg) {
    // public: an empty message never gets a nonzero key stream; refuse it
    // before any work, as well as lengths whose ciphertext length overflows.
    if (msglen < 1 || msglen > INT_MAX - kOverhead) return -1;
    if (msg == nullptr || outmsg == nullptr) return -1;  // public: argument check
    uint8_t x[kField], y[kField];
    if (!sm2::load_field(x, wx, wxlen) || !sm2::load_field(y, wy, wylen)) return -1;
    if (sm2::encrypt(outmsg, {msg, static_cast<std::size_t>(msglen)}, x, y) != Status::ok) return -1;
    return msglen + kOverhead;
}

int ZelvoSM2Decrypt(unsigned char *msg, int msglen, unsigned char *privkey, int privkeylen, unsigned char *outmsg) {
    if (msglen < kOverhead) return 0;                    // public: length check
    if (msg == nullptr || outmsg == nullptr) return -1;  // public: argument check
    const auto len = static_cast<std::size_t>(msglen - kOverhead);
    uint8_t d[kField];
    mvt::WipeOnExit<uint8_t[kField]> wipe_d(d);
    if (!sm2::load_field(d, privkey, privkeylen) ||
        sm2::decrypt(outmsg, {msg, static_cast<std::size_t>(msglen)}, d) != Status::ok) {
        // No key stream or unchecked plaintext is left for the caller.
        mvt::secure_wipe(outmsg, len);
        return -1;
    }
    return static_cast<int>(len);
}

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(Ecc256)
MVT_PREFIXED_ALIAS(sm2_par_dig)
MVT_PREFIXED_ALIAS(sm3_z)
MVT_PREFIXED_ALIAS(sm3_e)
MVT_PREFIXED_ALIAS(kdf)
