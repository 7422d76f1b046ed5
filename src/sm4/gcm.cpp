// SM4-GCM over the CTR and GHASH cores.
#include "sm4/gcm.h"

#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm4/ctr.h"

namespace mvt::sm4 {

namespace {

void store_be64(uint8_t *p, uint64_t v) noexcept {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// inc32 of the pre-counter block: the first counter of the text. Without a
// branch: J0 is GHASH of the IV under H when the IV is not 12 bytes.
void first_counter(const uint8_t j0[16], uint8_t ctr[16]) noexcept {
    std::memcpy(ctr, j0, 16);
    const uint32_t c = (uint32_t{j0[12]} << 24 | uint32_t{j0[13]} << 16 | uint32_t{j0[14]} << 8 | j0[15]) + 1;
    ctr[12] = static_cast<uint8_t>(c >> 24);
    ctr[13] = static_cast<uint8_t>(c >> 16);
    ctr[14] = static_cast<uint8_t>(c >> 8);
    ctr[15] = static_cast<uint8_t>(c);
}

}  // namespace

Gcm::Gcm(const uint8_t key[kKeyLen], const uint8_t *iv, std::size_t iv_len, std::size_t max_blocks) noexcept {
    sm4_setkey_enc(ks_, key);
    // H = E(0^128); with a 12-byte IV, J0 = IV || 0^31 || 1 is known at once
    // and E(J0) comes from the same kernel call.
    uint8_t blocks[32] = {};
    const bool short_iv = iv_len == 12;
    if (short_iv) {  // public: length
        std::memcpy(j0_, iv, 12);
        j0_[15] = 1;
        std::memcpy(blocks + 16, j0_, 16);
    }
    sm4_crypt_ecb(ks_, blocks, blocks, short_iv ? 2 : 1);
    ghash::key_init(hk_, blocks, max_blocks);
    if (short_iv) {  // public: length
        std::memcpy(ek_j0_, blocks + 16, 16);
    } else {
        // J0 = GHASH(IV || 0-pad || 0^64 || [len(IV) in bits]_64).
        const std::size_t whole = iv_len / 16, rest = iv_len % 16;
        ghash::update(hk_, j0_, iv, whole);
        uint8_t block[16] = {};
        if (rest != 0) {  // public: length
            std::memcpy(block, iv + 16 * whole, rest);
            ghash::update(hk_, j0_, block, 1);
            std::memset(block, 0, sizeof block);
        }
        store_be64(block + 8, static_cast<uint64_t>(iv_len) * 8);
        ghash::update(hk_, j0_, block, 1);
        sm4_crypt_ecb(ks_, j0_, ek_j0_, 1);
    }
    secure_wipe(blocks, sizeof blocks);
    first_counter(j0_, ctr_);
}

Gcm::~Gcm() {
    secure_wipe(&ks_, sizeof ks_);
    secure_wipe(&hk_, sizeof hk_);
    secure_wipe(ek_j0_, sizeof ek_j0_);
    secure_wipe(y_, sizeof y_);
    secure_wipe(pending_, sizeof pending_);
    secure_wipe(stream_, sizeof stream_);
}

void Gcm::flush_pending() noexcept {
    if (pending_len_ == 0) return;  // public: length
    std::memset(pending_ + pending_len_, 0, 16 - pending_len_);
    ghash::update(hk_, y_, pending_, 1);
    pending_len_ = 0;
}

Status Gcm::aad(const uint8_t *data, std::size_t len) noexcept {
    if (len == 0) return Status::ok;                           // public: length (data may be null then)
    if (len > kGcmMaxAad - aad_len_) return Status::too_long;  // public: length
    aad_len_ += len;
    if (pending_len_ != 0) {  // public: length
        const std::size_t take = len < 16 - pending_len_ ? len : 16 - pending_len_;
        std::memcpy(pending_ + pending_len_, data, take);
        pending_len_ += take;
        data += take;
        len -= take;
        if (pending_len_ < 16) return Status::ok;  // public: length
        ghash::update(hk_, y_, pending_, 1);
        pending_len_ = 0;
    }
    ghash::update(hk_, y_, data, len / 16);
    pending_len_ = len % 16;
    std::memcpy(pending_, data + len - pending_len_, pending_len_);
    return Status::ok;
}

void Gcm::close_aad() noexcept {
    if (in_text_) return;  // public: state
    flush_pending();
    in_text_ = true;
}

Status Gcm::reserve_text(std::size_t len) noexcept {
    if (len > kGcmMaxText - text_len_) return Status::too_long;  // public: length
    close_aad();
    text_len_ += len;
    return Status::ok;
}

// The text through CTR and GHASH. A partial block left by the call before
// is finished first from stream_; whole blocks go a chunk at a time,
// encryption hashing the chunk after the CTR pass, decryption before it (so
// that in == out works); a partial block at the end is kept in pending_.
template <bool kEncrypt>
void Gcm::crypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept {
    if (len == 0) return;                    // public: length (in and out may be null then)
    while (pending_len_ != 0 && len != 0) {  // public: length
        const uint8_t c_in = *in++;
        const auto c_out = static_cast<uint8_t>(c_in ^ stream_[pending_len_]);
        pending_[pending_len_++] = kEncrypt ? c_out : c_in;
        *out++ = c_out;
        --len;
        if (pending_len_ == 16) {  // public: length
            ghash::update(hk_, y_, pending_, 1);
            pending_len_ = 0;
        }
    }
    std::size_t blocks = len / 16;
    while (blocks != 0) {
        const std::size_t n = blocks < kCtrChunkBlocks ? blocks : kCtrChunkBlocks;
        if (!kEncrypt) ghash::update(hk_, y_, in, n);
        ctr_blocks(ks_, CounterWidth::bits32, ctr_, in, out, n);
        if (kEncrypt) ghash::update(hk_, y_, out, n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
    const std::size_t rest = len % 16;
    if (rest == 0) return;  // public: length
    ctr_keystream_block(ks_, CounterWidth::bits32, ctr_, stream_);
    for (std::size_t i = 0; i < rest; ++i) {
        const uint8_t c_in = in[i];
        const auto c_out = static_cast<uint8_t>(c_in ^ stream_[i]);
        pending_[i] = kEncrypt ? c_out : c_in;
        out[i] = c_out;
    }
    pending_len_ = rest;
}

Status Gcm::encrypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept {
    const Status s = reserve_text(len);
    if (s == Status::ok) crypt<true>(in, out, len);
    return s;
}

Status Gcm::decrypt(const uint8_t *in, uint8_t *out, std::size_t len) noexcept {
    const Status s = reserve_text(len);
    if (s == Status::ok) crypt<false>(in, out, len);
    return s;
}

Status Gcm::hash_ciphertext(const uint8_t *in, std::size_t len) noexcept {
    const Status s = reserve_text(len);
    if (s != Status::ok || len == 0) return s;  // public: length (in may be null then)
    ghash::update(hk_, y_, in, len / 16);
    pending_len_ = len % 16;
    std::memcpy(pending_, in + len - pending_len_, pending_len_);
    return Status::ok;
}

void Gcm::decrypt_text(const uint8_t *in, uint8_t *out, std::size_t len) const noexcept {
    if (len == 0) return;  // public: length
    uint8_t ctr[16];
    first_counter(j0_, ctr);
    ctr_xor(ks_, CounterWidth::bits32, ctr, in, out, len);
}

void Gcm::tag(uint8_t out[kGcmMaxTag]) noexcept {
    close_aad();
    flush_pending();
    uint8_t lens[16];
    store_be64(lens, aad_len_ * 8);
    store_be64(lens + 8, text_len_ * 8);
    ghash::update(hk_, y_, lens, 1);
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(y_[i] ^ ek_j0_[i]);
}

Status Gcm::check(const uint8_t *expected, std::size_t tag_len) noexcept {
    uint8_t t[kGcmMaxTag];
    tag(t);
    const int equal = ct::memeq(t, expected, tag_len);
    secure_wipe(t, sizeof t);
    return ct::declassify(equal) ? Status::ok : Status::verify_failed;
}

}  // namespace mvt::sm4
