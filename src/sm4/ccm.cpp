// SM4-CCM (ccm.h). The MAC runs one block at a time, the counter blocks a
// chunk at a time beside it (cbc_mac.h): encryption MACs a chunk of
// plaintext while that chunk's keystream is made; decryption MACs the
// plaintext of the chunk before while the next chunk's keystream is made.
// A message whose payload fits beside the header in one chunk takes one
// kernel call to encrypt and two to decrypt, with no heap.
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

// The MAC's input, streamed through a chunk-sized buffer and MACed a
// buffer at a time: B0, the associated data after its length encoding,
// zero-padded to a whole block, and, for a short message, the payload too.
class MacInput {
public:
    MacInput(const sm4_context &ctx, uint8_t mac[kBlockLen]) noexcept : ctx_(ctx), mac_(mac) {}
    // Only what was written: a short message wipes a few blocks, not 4 KiB.
    ~MacInput() { secure_wipe(buf_, used_); }
    MacInput(const MacInput &) = delete;
    MacInput &operator=(const MacInput &) = delete;

    void put(const uint8_t *p, std::size_t len) noexcept {
        while (len != 0) {  // public: length
            const std::size_t n = std::min(len, room());
            std::memcpy(tail(), p, n);
            advance(n);
            p += n, len -= n;
            if (room() == 0) flush();
        }
    }
    // Zero padding to the next block boundary (the buffer is whole blocks).
    void pad() noexcept {
        const std::size_t n = (kBlockLen - fill_ % kBlockLen) % kBlockLen;
        std::memset(tail(), 0, n);
        advance(n);
    }
    std::size_t room() const noexcept { return kChunkLen - fill_; }
    // Where the next bytes go, to be written directly and then counted.
    uint8_t *tail() noexcept { return buf_ + fill_; }
    void advance(std::size_t n) noexcept {
        fill_ += n;
        used_ = std::max(used_, fill_);
    }
    // The MAC of the whole blocks held, beside ECB of ecb_blocks blocks.
    void flush(std::size_t ecb_blocks = 0, const uint8_t *ecb_in = nullptr, uint8_t *ecb_out = nullptr) noexcept {
        if (fill_ == 0 && ecb_blocks == 0) return;  // public: length
        cbc_mac_and_ecb(ctx_, mac_, fill_ / kBlockLen, buf_, ecb_blocks, ecb_in, ecb_out);
        fill_ = 0;
    }

private:
    const sm4_context &ctx_;
    uint8_t *mac_;
    alignas(64) uint8_t buf_[kChunkLen];
    std::size_t fill_ = 0, used_ = 0;
};

// B0 and the associated data into the MAC's input, padded; the counter
// block A0 into counter.
void put_header(MacInput &input, uint8_t counter[kBlockLen], const Params &p, std::size_t len) noexcept {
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

    input.put(b0, sizeof b0);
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
        input.put(prefix, prefix_len);
        input.put(p.aad.data(), p.aad.size());
    }
    input.pad();
}

void xor_bytes(uint8_t *out, const uint8_t *a, const uint8_t *b, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

constexpr std::size_t padded_len(std::size_t len) noexcept { return (len + kBlockLen - 1) / kBlockLen * kBlockLen; }

// The working state of one call. Its secrets are wiped when it ends: the
// round keys, the MAC, S0, the last block and as much keystream as a
// payload of len bytes used; the counter blocks are public. One block more
// than a chunk: a short message's counter blocks start at A0, whose
// encryption is S0.
struct Work {
    Work(const Params &p, std::size_t len) noexcept
        : width(static_cast<unsigned>(15 - p.nonce.size())),
          keystream_used(std::min(padded_len(len) + kBlockLen, sizeof keystream)),
          input(ctx, mac) {
        sm4_setkey_enc(ctx, p.key);
    }
    ~Work() {
        secure_wipe(&ctx, sizeof ctx);
        secure_wipe(mac, sizeof mac);
        secure_wipe(s0, sizeof s0);
        secure_wipe(last, sizeof last);
        secure_wipe(keystream, keystream_used);
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    // A payload of len bytes fits beside the header in the MAC's input.
    bool short_message(std::size_t len) const noexcept { return padded_len(len) <= input.room(); }
    // The long way: the header's last blocks MACed, S0, counter at A1.
    void header_then_s0() noexcept {
        input.flush();
        fill_counter_blocks(counters, 1, counter, width);
        sm4_crypt_ecb(ctx, counters, s0, 1);
    }

    sm4_context ctx;
    uint8_t mac[kBlockLen] = {};
    uint8_t s0[kBlockLen];  // E(A0), which masks the tag
    uint8_t last[kBlockLen];
    uint8_t counter[kBlockLen];
    const unsigned width;
    alignas(64) uint8_t counters[kChunkLen + kBlockLen];
    alignas(64) uint8_t keystream[kChunkLen + kBlockLen];
    const std::size_t keystream_used;
    MacInput input;
};

}  // namespace

void encrypt(uint8_t *out, uint8_t *tag, const Params &p, std::span<const uint8_t> in) noexcept {
    Work w(p, in.size());
    put_header(w.input, w.counter, p, in.size());
    if (w.short_message(in.size())) {
        // One call: the MAC over header and payload beside S0 and the
        // keystream. The payload is copied first, so out may be in.
        w.input.put(in.data(), in.size());
        w.input.pad();
        const std::size_t blocks = padded_len(in.size()) / kBlockLen + 1;
        fill_counter_blocks(w.counters, blocks, w.counter, w.width);
        w.input.flush(blocks, w.counters, w.keystream);
        std::memcpy(w.s0, w.keystream, kBlockLen);
        xor_bytes(out, in.data(), w.keystream + kBlockLen, in.size());
        xor_bytes(tag, w.mac, w.s0, static_cast<std::size_t>(p.tag_len));
        return;
    }
    w.header_then_s0();
    const uint8_t *src = in.data();
    std::size_t whole = in.size() / kBlockLen;
    // The MAC reads a chunk of plaintext before its ciphertext is stored, so
    // out may be in.
    while (whole != 0) {  // public: length
        const std::size_t m = std::min(whole, kChunkBlocks);
        fill_counter_blocks(w.counters, m, w.counter, w.width);
        cbc_mac_and_ecb(w.ctx, w.mac, m, src, m, w.counters, w.keystream);
        xor_bytes(out, src, w.keystream, m * kBlockLen);
        src += m * kBlockLen, out += m * kBlockLen, whole -= m;
    }
    if (const std::size_t rest = in.size() % kBlockLen; rest != 0) {  // public: length
        std::memset(w.last, 0, kBlockLen);
        std::memcpy(w.last, src, rest);
        fill_counter_blocks(w.counters, 1, w.counter, w.width);
        cbc_mac_and_ecb(w.ctx, w.mac, 1, w.last, 1, w.counters, w.keystream);
        xor_bytes(out, src, w.keystream, rest);
    }
    xor_bytes(tag, w.mac, w.s0, static_cast<std::size_t>(p.tag_len));
}

namespace {

// The tag check, in constant time; its verdict is the call's result.
bool tag_matches(Work &w, const uint8_t *tag, int tag_len) noexcept {
    xor_bytes(w.last, w.mac, w.s0, kBlockLen);
    return ct::declassify(ct::memeq(w.last, tag, static_cast<std::size_t>(tag_len))) != 0;
}

}  // namespace

Status decrypt(uint8_t *out, const Params &p, std::span<const uint8_t> in, const uint8_t *tag) noexcept {
    Work w(p, in.size());
    put_header(w.input, w.counter, p, in.size());
    if (w.short_message(in.size())) {
        // The header's MAC beside S0 and the keystream, then the MAC of the
        // plaintext, which waits in the MAC's input for the verdict.
        const std::size_t blocks = padded_len(in.size()) / kBlockLen + 1;
        fill_counter_blocks(w.counters, blocks, w.counter, w.width);
        w.input.flush(blocks, w.counters, w.keystream);
        std::memcpy(w.s0, w.keystream, kBlockLen);
        uint8_t *plain = w.input.tail();
        xor_bytes(plain, in.data(), w.keystream + kBlockLen, in.size());
        w.input.advance(in.size());
        w.input.pad();
        w.input.flush();
        if (!tag_matches(w, tag, p.tag_len)) return Status::decrypt_failed;
        if (!in.empty()) std::memcpy(out, plain, in.size());  // public: length
        return Status::ok;
    }
    // Zero-filled past the plaintext: the MAC's padding of a partial block.
    SecureBuffer plain(padded_len(in.size()));
    if (!plain.ok()) return Status::no_memory;
    w.header_then_s0();
    const uint8_t *mac_in = nullptr;
    std::size_t mac_blocks = 0;
    for (std::size_t off = 0; off < in.size();) {  // public: length
        const std::size_t n = std::min(in.size() - off, kChunkLen), m = (n + kBlockLen - 1) / kBlockLen;
        fill_counter_blocks(w.counters, m, w.counter, w.width);
        cbc_mac_and_ecb(w.ctx, w.mac, mac_blocks, mac_in, m, w.counters, w.keystream);
        xor_bytes(plain.data() + off, in.data() + off, w.keystream, n);
        mac_in = plain.data() + off, mac_blocks = m;
        off += n;
    }
    cbc_mac_and_ecb(w.ctx, w.mac, mac_blocks, mac_in, 0, nullptr, nullptr);
    if (!tag_matches(w, tag, p.tag_len)) return Status::decrypt_failed;
    if (!in.empty()) std::memcpy(out, plain.data(), in.size());  // public: length
    return Status::ok;
}

}  // namespace mvt::sm4::ccm
