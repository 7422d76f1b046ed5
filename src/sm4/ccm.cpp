// SM4-CCM (ccm.h). The MAC runs one block at a time, the counter blocks a
// chunk at a time beside it (cbc_mac.h): encryption MACs a chunk of
// plaintext while that chunk's keystream is made; decryption MACs the
// plaintext of the chunk before while the next chunk's keystream is made.
#include "sm4/ccm.h"

#include <algorithm>
#include <cstring>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm4/cbc_mac.h"
#include "sm4/counter_blocks.h"
#include "sm4/sm4.h"

namespace mvt::sm4::ccm {
namespace {

// 4 KiB of counter blocks and keystream at a time: the kernels set up their
// round keys once per call.
constexpr std::size_t kChunkBlocks = 256;
constexpr std::size_t kChunkLen = kChunkBlocks * kBlockLen;

// The blocks of the MAC's input that come before the payload, streamed
// through a chunk-sized buffer: B0, then the associated data after its
// length encoding, zero-padded to a whole block.
class HeaderMac {
public:
    HeaderMac(const sm4_context &ctx, uint8_t mac[kBlockLen]) noexcept : ctx_(ctx), mac_(mac) {}
    // Only what was written: a short header wipes a block, not 4 KiB.
    ~HeaderMac() { secure_wipe(buf_, used_); }
    HeaderMac(const HeaderMac &) = delete;
    HeaderMac &operator=(const HeaderMac &) = delete;

    void put(const uint8_t *p, std::size_t len) noexcept {
        while (len != 0) {  // public: length
            const std::size_t n = std::min(len, kChunkLen - fill_);
            std::memcpy(buf_ + fill_, p, n);
            fill_ += n, p += n, len -= n;
            used_ = std::max(used_, fill_);
            if (fill_ == kChunkLen) flush(kChunkBlocks);
        }
    }
    // Zero padding to the next block boundary, and the MAC of what is left.
    void finish() noexcept {
        const std::size_t blocks = (fill_ + kBlockLen - 1) / kBlockLen;
        std::memset(buf_ + fill_, 0, blocks * kBlockLen - fill_);
        used_ = std::max(used_, blocks * kBlockLen);
        flush(blocks);
    }

private:
    void flush(std::size_t blocks) noexcept {
        cbc_mac_and_ecb(ctx_, mac_, blocks, buf_, 0, nullptr, nullptr);
        fill_ = 0;
    }

    const sm4_context &ctx_;
    uint8_t *mac_;
    uint8_t buf_[kChunkLen];
    std::size_t fill_ = 0, used_ = 0;
};

// The MAC of B0 and the associated data into mac (zero before), and the
// counter block A0 into counter.
void start(const sm4_context &ctx, uint8_t mac[kBlockLen], uint8_t counter[kBlockLen], const Params &p,
           std::size_t len) noexcept {
    const std::size_t n = p.nonce.size(), q = 15 - n;
    uint8_t b0[kBlockLen] = {};
    // Flags: Adata, (t - 2) / 2 and q - 1; then the nonce and len in q bytes.
    b0[0] = static_cast<uint8_t>((p.aad.empty() ? 0 : 0x40) | ((p.tag_len - 2) / 2) << 3 | (q - 1));
    std::memcpy(b0 + 1, p.nonce.data(), n);
    const auto len64 = static_cast<unsigned long long>(len);
    for (std::size_t i = 0; i < q && i < 8; ++i) b0[15 - i] = static_cast<uint8_t>(len64 >> (8 * i));
    std::memset(counter, 0, kBlockLen);
    counter[0] = static_cast<uint8_t>(q - 1);
    std::memcpy(counter + 1, p.nonce.data(), n);

    std::memset(mac, 0, kBlockLen);
    HeaderMac header(ctx, mac);
    header.put(b0, sizeof b0);
    if (!p.aad.empty()) {  // public: length
        // The length of the associated data: 2 bytes below 2^16 - 2^8, else
        // FF FE and 4 bytes below 2^32, else FF FF and 8 bytes.
        const auto a = static_cast<unsigned long long>(p.aad.size());
        uint8_t prefix[10];
        std::size_t prefix_len = 0;
        if (a < 0xff00) {
            prefix_len = 2;
        } else if (a <= 0xffffffffULL) {
            prefix[0] = 0xff, prefix[1] = 0xfe, prefix_len = 6;
        } else {
            prefix[0] = 0xff, prefix[1] = 0xff, prefix_len = 10;
        }
        const std::size_t width = prefix_len == 2 ? 2 : prefix_len - 2;
        for (std::size_t i = 0; i < width; ++i) prefix[prefix_len - 1 - i] = static_cast<uint8_t>(a >> (8 * i));
        header.put(prefix, prefix_len);
        header.put(p.aad.data(), p.aad.size());
    }
    header.finish();
}

void xor_bytes(uint8_t *out, const uint8_t *a, const uint8_t *b, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// The working state of one call. Its secrets are wiped when it ends: the
// round keys, the MAC, S0, the last block and as much keystream as a
// payload of len bytes used; the counter blocks are public.
struct Work {
    explicit Work(std::size_t len) noexcept
        : keystream_used(std::min((len + kBlockLen - 1) / kBlockLen * kBlockLen, kChunkLen)) {}
    ~Work() {
        secure_wipe(&ctx, sizeof ctx);
        secure_wipe(mac, sizeof mac);
        secure_wipe(s0, sizeof s0);
        secure_wipe(last, sizeof last);
        secure_wipe(keystream, keystream_used);
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    sm4_context ctx;
    uint8_t mac[kBlockLen];
    uint8_t s0[kBlockLen];  // E(A0), which masks the tag
    uint8_t last[kBlockLen];
    alignas(64) uint8_t counters[kChunkLen];
    alignas(64) uint8_t keystream[kChunkLen];
    std::size_t keystream_used;
};

// The key schedule, the MAC of the header, S0, and counter at A1.
void begin(Work &w, uint8_t counter[kBlockLen], const Params &p, std::size_t len) noexcept {
    sm4_setkey_enc(w.ctx, p.key);
    start(w.ctx, w.mac, counter, p, len);
    fill_counter_blocks(w.counters, 1, counter, static_cast<unsigned>(15 - p.nonce.size()));
    sm4_crypt_ecb(w.ctx, w.counters, w.s0, 1);
}

}  // namespace

void encrypt(uint8_t *out, uint8_t *tag, const Params &p, std::span<const uint8_t> in) noexcept {
    Work w(in.size());
    uint8_t counter[kBlockLen];
    const auto width = static_cast<unsigned>(15 - p.nonce.size());
    begin(w, counter, p, in.size());
    const uint8_t *src = in.data();
    std::size_t whole = in.size() / kBlockLen;
    // The MAC reads a chunk of plaintext before its ciphertext is stored, so
    // out may be in.
    while (whole != 0) {  // public: length
        const std::size_t m = std::min(whole, kChunkBlocks);
        fill_counter_blocks(w.counters, m, counter, width);
        cbc_mac_and_ecb(w.ctx, w.mac, m, src, m, w.counters, w.keystream);
        xor_bytes(out, src, w.keystream, m * kBlockLen);
        src += m * kBlockLen, out += m * kBlockLen, whole -= m;
    }
    if (const std::size_t rest = in.size() % kBlockLen; rest != 0) {  // public: length
        std::memset(w.last, 0, kBlockLen);
        std::memcpy(w.last, src, rest);
        fill_counter_blocks(w.counters, 1, counter, width);
        cbc_mac_and_ecb(w.ctx, w.mac, 1, w.last, 1, w.counters, w.keystream);
        xor_bytes(out, src, w.keystream, rest);
    }
    xor_bytes(tag, w.mac, w.s0, static_cast<std::size_t>(p.tag_len));
}

Status decrypt(uint8_t *out, const Params &p, std::span<const uint8_t> in, const uint8_t *tag) noexcept {
    // Zero-filled past the plaintext: the MAC's padding of a partial block.
    SecureBuffer plain((in.size() + kBlockLen - 1) / kBlockLen * kBlockLen);
    if (!plain.ok()) return Status::no_memory;
    Work w(in.size());
    uint8_t counter[kBlockLen];
    const auto width = static_cast<unsigned>(15 - p.nonce.size());
    begin(w, counter, p, in.size());
    const uint8_t *mac_in = nullptr;
    std::size_t mac_blocks = 0;
    for (std::size_t off = 0; off < in.size();) {  // public: length
        const std::size_t n = std::min(in.size() - off, kChunkLen), m = (n + kBlockLen - 1) / kBlockLen;
        fill_counter_blocks(w.counters, m, counter, width);
        cbc_mac_and_ecb(w.ctx, w.mac, mac_blocks, mac_in, m, w.counters, w.keystream);
        xor_bytes(plain.data() + off, in.data() + off, w.keystream, n);
        mac_in = plain.data() + off, mac_blocks = m;
        off += n;
    }
    cbc_mac_and_ecb(w.ctx, w.mac, mac_blocks, mac_in, 0, nullptr, nullptr);
    xor_bytes(w.last, w.mac, w.s0, kBlockLen);
    if (!ct::declassify(ct::memeq(w.last, tag, static_cast<std::size_t>(p.tag_len)))) return Status::decrypt_failed;
    if (!in.empty()) std::memcpy(out, plain.data(), in.size());  // public: length
    return Status::ok;
}

}  // namespace mvt::sm4::ccm
