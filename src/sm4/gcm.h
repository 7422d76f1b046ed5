// SM4-GCM (NIST SP 800-38D with SM4 as the block cipher): a streaming state
// (IV, then AAD, then text, then the tag) and the one-call operations. The
// text runs through CTR and GHASH a chunk at a time (sm4/ctr.h), so that
// GHASH reads each chunk while it is still in the first-level cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "sm4/ghash.h"
#include "sm4/sm4.h"

namespace mvt::sm4 {

inline constexpr std::size_t kGcmMaxTag = 16;
// The longest text: 2^32 - 2 counter blocks.
inline constexpr uint64_t kGcmMaxText = (uint64_t{1} << 36) - 32;
// The longest AAD: 2^64 - 1 bits, in whole bytes.
inline constexpr uint64_t kGcmMaxAad = (uint64_t{1} << 61) - 1;

// Tag lengths GCM allows here: 12..16 bytes, and 4 or 8 for the protocols
// that ask for them (a forgery then needs ~2^32 or ~2^64 tries less the
// logarithm of the text's blocks).
constexpr bool gcm_tag_len_ok(std::size_t n) noexcept { return (n >= 12 && n <= 16) || n == 4 || n == 8; }

// Holds key material; wiped when destroyed.
class Gcm {
public:
    // iv_len >= 1 (the caller checks); 12 bytes is the fast path, others go
    // through GHASH.
    // max_blocks: the most blocks of IV, AAD or text that one call will
    // hash (the one-call operations know it), so that GHASH makes only the
    // powers of H it needs.
    Gcm(const uint8_t key[kKeyLen], const uint8_t *iv, std::size_t iv_len,
        std::size_t max_blocks = ghash::kMaxPowers) noexcept;
    ~Gcm();
    Gcm(const Gcm &) = delete;
    Gcm &operator=(const Gcm &) = delete;

    // Before any text. too_long past kGcmMaxAad in all.
    Status aad(const uint8_t *data, std::size_t len) noexcept;
    // Text in any pieces; in == out is allowed. too_long past kGcmMaxText in
    // all (nothing written then).
    Status encrypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept;
    Status decrypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept;
    // GHASH of ciphertext only: decrypt_text decrypts it afterwards, once the
    // tag checks.
    Status hash_ciphertext(const uint8_t *in, std::size_t len) noexcept;
    // CTR from the first counter block over a whole text (after
    // hash_ciphertext and the tag's check).
    void decrypt_text(const uint8_t *in, uint8_t *out, std::size_t len) const noexcept;

    // The full 16-byte tag; the state is finished then.
    void tag(uint8_t out[kGcmMaxTag]) noexcept;
    // tag(), then its first tag_len bytes against expected in constant
    // time: verify_failed on a mismatch.
    Status check(const uint8_t *expected, std::size_t tag_len) noexcept;

private:
    void close_aad() noexcept;
    Status reserve_text(std::size_t len) noexcept;
    // Pending bytes of a partial block to GHASH, padded with zeros.
    void flush_pending() noexcept;
    template <bool kEncrypt>
    void crypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept;

    sm4_context ks_{};
    ghash::Key hk_{};
    uint8_t j0_[16]{};       // the pre-counter block
    uint8_t ctr_[16]{};      // the next counter block
    uint8_t ek_j0_[16]{};    // E(J0), masks the tag
    uint8_t y_[16]{};        // the GHASH state
    uint8_t pending_[16]{};  // AAD or ciphertext bytes of a partial block
    uint8_t stream_[16]{};   // the key stream block of a partial text block
    std::size_t pending_len_ = 0;
    uint64_t aad_len_ = 0;
    uint64_t text_len_ = 0;
    bool in_text_ = false;
};

}  // namespace mvt::sm4
