// SM2 (GB/T 32918) on the recommended curve for the rest of the library:
// key generation, the identity and message digests, signature, public-key
// encryption and the key-derivation function. Integers are 32-byte
// big-endian fields; the cores report failures by Status and never encode
// one in the bytes they write. Every operation keeps its state on the
// caller's stack, so all of them are re-entrant; secrets meet only
// constant-time code. Key agreement is in sm2/key_agreement.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "common/status.h"
#include "sm3/sm3.h"

namespace mvt::sm2 {

inline constexpr std::size_t kFieldLen = 32;
inline constexpr std::size_t kCiphertextOverhead = 96;  // C1 (64) and C3 (32)

// Right-aligns the len bytes of a big-endian integer into a 32-byte field
// (left zero-filled). False for len < 0, len > 32 or a null in with len > 0:
// integers no caller passes (out is then all zero).
bool load_field(uint8_t out[kFieldLen], const uint8_t *in, int len) noexcept;

// a, b, Gx, Gy as 32 bytes each, big-endian: the block every identity digest
// hashes.
std::span<const uint8_t, 128> domain_bytes() noexcept;

// A key pair: d uniform in [1, n - 2] (1 + d is then invertible mod n, so
// the key can sign) and (x, y) = d G. no_random when the operating system's
// generator fails; nothing is written then.
Status generate_key(uint8_t d[kFieldLen], uint8_t x[kFieldLen], uint8_t y[kFieldLen]) noexcept;

// ok when (x, y) is a point of the curve; invalid_point for a coordinate
// >= p or a pair off the curve.
Status check_public_key(const uint8_t x[kFieldLen], const uint8_t y[kFieldLen]) noexcept;
// The y coordinate of the point with this x whose y is odd or even, as a
// compressed point gives it; invalid_point when x >= p or no point has it.
Status decompress_point(uint8_t y[kFieldLen], const uint8_t x[kFieldLen], bool y_odd) noexcept;
// The longest identity: its bit length must fit ENTL's 16 bits.
inline constexpr std::size_t kMaxIdLen = 8191;

// Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA), ENTL the 16-bit
// bit length of the ID. too_long (z unwritten) for an ID over kMaxIdLen bytes.
Status identity_digest(uint8_t z[sm3::kDigestLen], std::span<const uint8_t> id, const uint8_t xa[kFieldLen],
                       const uint8_t ya[kFieldLen]) noexcept;
// e = SM3(Z || M), hashed in place.
void message_digest(uint8_t e[sm3::kDigestLen], const uint8_t z[sm3::kDigestLen],
                    std::span<const uint8_t> msg) noexcept;

// The public key (x, y) = d G of a private key d in [1, n - 2], the keys
// that can sign; invalid_key (nothing written) for any other d. Constant time
// in d.
Status public_key_of(uint8_t x[kFieldLen], uint8_t y[kFieldLen], const uint8_t d[kFieldLen]) noexcept;

// Signs the digest e with d. invalid_key for d outside [1, n - 2] (d = 0 is
// no key, n - 1 has no (1 + d)^-1, and a value from n on is some other key's
// alias); no_random when the generator fails. r and s are written only on
// success. Constant time in d and the nonce.
Status sign(uint8_t r[kFieldLen], uint8_t s[kFieldLen], const uint8_t e[kFieldLen],
            const uint8_t d[kFieldLen]) noexcept;
// ok for a valid signature; verify_failed for every failure (a public key
// off the curve or with a coordinate >= p, r or s outside [1, n - 1], R != r).
Status verify(const uint8_t e[kFieldLen], const uint8_t r[kFieldLen], const uint8_t s[kFieldLen],
              const uint8_t x[kFieldLen], const uint8_t y[kFieldLen]) noexcept;

// The key-derivation function of GB/T 32918 with SM3: the blocks
// SM3(Z || ct), ct = 1, 2, ... (32 bits, big-endian), one after another. Z is
// absorbed once; each block costs the counter's compression only. Holds
// secrets and wipes them.
class Kdf {
public:
    // Z in pieces, absorbed in order.
    explicit Kdf(std::initializer_list<std::span<const uint8_t>> z) noexcept;
    ~Kdf();
    Kdf(const Kdf &) = delete;
    Kdf &operator=(const Kdf &) = delete;
    // The next out.size() bytes of the key stream.
    void generate(std::span<uint8_t> out) noexcept;
    // out[i] = in[i] ^ the next key-stream byte, for len bytes; in == out
    // allowed.
    void xor_into(uint8_t *out, const uint8_t *in, std::size_t len) noexcept;
    // Whether any key-stream byte handed out so far was not zero (computed
    // without a branch; the caller decides whether the answer is public).
    bool nonzero() const noexcept;

private:
    void next_block() noexcept;

    sm3::SecureContext prefix_;
    uint32_t counter_ = 1;
    uint8_t block_[sm3::kDigestLen];
    std::size_t used_ = sm3::kDigestLen;  // bytes of block_ already handed out
    uint8_t seen_ = 0;                    // OR of every key-stream byte handed out
};

// C1 || C2 || C3 (msg.size() + 96 bytes) to out for the public key (x, y).
// invalid_argument for an empty message (its key stream would be all zero),
// invalid_point for a key off the curve or with a coordinate >= p,
// no_random when the generator fails (out is then wiped).
Status encrypt(uint8_t *out, std::span<const uint8_t> msg, const uint8_t x[kFieldLen],
               const uint8_t y[kFieldLen]) noexcept;
// The plaintext (ct.size() - 96 bytes) of C1 || C2 || C3 to out.
// invalid_argument for ct shorter than 96 bytes; decrypt_failed for C1 not a
// point, an all-zero key stream (always so for 96 bytes), a C3 mismatch or
// d = 0 mod n, with out wiped. out is either ct.data() + 64 (in place, over
// C2) or does not overlap ct. Constant time in d until the C3 comparison.
Status decrypt(uint8_t *out, std::span<const uint8_t> ct, const uint8_t d[kFieldLen]) noexcept;

}  // namespace mvt::sm2
