// Base64 (RFC 4648 alphabet, '=' padding, no line breaks), constant time in
// the data: no branch and no memory address depends on a byte being encoded
// or decoded. Symbols are mapped by mask arithmetic instead of table scans:
// on x86 the bulk of the text goes through SSSE3, AVX2 or AVX-512 when the
// CPU-feature module allows it, on aarch64 through Advanced SIMD, elsewhere
// (and for the tails) through word-wide lane arithmetic. The validation
// result of the decoder is a public outcome: it is computed over the whole
// text without branches and only then returned.
#include <cstring>
#include <iterator>

#include "codec/base64_kernels.h"
#include "codec/codec.h"
#include "common/cpu.h"
#include "common/secure_wipe.h"

namespace mvt::codec {

using base64::CharClass;
using base64::classify;
using base64::mask_lt;
using ct::value_barrier;

const uint8_t base64_enc_map[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
                                    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                    'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

uint8_t base64_char_of(uint32_t v) noexcept {
    v = value_barrier(v & 0x3Fu);
    // 'A'+v, then shift into 'a'.., '0'.., '+', '/' at 26, 52, 62, 63.
    uint32_t c = v + 'A';
    c += 6u & ~mask_lt(v, 26);
    c -= 75u & ~mask_lt(v, 52);
    c -= 15u & ~mask_lt(v, 62);
    c += 3u & ~mask_lt(v, 63);
    return static_cast<uint8_t>(c);
}

namespace base64 {

namespace {

// What each level needs, indexed by Level.
#if defined(MVT_BASE64_AVX512)
constexpr uint32_t kNeeds[] = {
    0,
    cpu::kSsse3,
    cpu::kSsse3 | cpu::kAvx2,
    cpu::kSsse3 | cpu::kAvx2 | cpu::kAvx512f | cpu::kAvx512bw | cpu::kAvx512vbmi,
};
#elif defined(MVT_BASE64_X86)
constexpr uint32_t kNeeds[] = {0, cpu::kSsse3, cpu::kSsse3 | cpu::kAvx2};
#elif defined(MVT_BASE64_NEON)
constexpr uint32_t kNeeds[] = {0, cpu::kNeon};
#else
constexpr uint32_t kNeeds[] = {0};
#endif
static_assert(std::size(kNeeds) == kLevelCount, "one row per level");

}  // namespace

Level best_level(uint32_t features) noexcept { return static_cast<Level>(cpu::best_level(kNeeds, features)); }

Level active_level() noexcept { return best_level(cpu::features()); }

uint32_t test_seam::features_above(Level level) noexcept {
    return cpu::features_above(kNeeds, static_cast<int>(level));
}

namespace {

// Each accelerated routine handles a prefix and returns its length; the
// portable code finishes the rest (AVX-512 -> AVX2 -> SSSE3 -> portable).
void encode_groups(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
#if defined(MVT_BASE64_X86)
    const Level level = active_level();
#if defined(MVT_BASE64_AVX512)
    if (level >= Level::avx512vbmi) g = encode_groups_avx512(out, in, ngroups);
#endif
    if (level >= Level::avx2) g += encode_groups_avx2(out + 4 * g, in + 3 * g, ngroups - g);
    if (level >= Level::ssse3) g += encode_groups_ssse3(out + 4 * g, in + 3 * g, ngroups - g);
#elif defined(MVT_BASE64_NEON)
    if (active_level() >= Level::neon) g = encode_groups_neon(out, in, ngroups);
#endif
    encode_groups_portable(out + 4 * g, in + 3 * g, ngroups - g);
}

// A valid text has alphabet characters only before its last two: when a
// quick pass finds that of all but the last 32 or more, the exact checks
// (which carry the '=' count and the first failure) start after them from a
// fresh state, which is where the prefix leaves them.
void validate(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
#if defined(MVT_BASE64_X86)
    const Level level = active_level();
#if defined(MVT_BASE64_AVX512)
    if (level >= Level::avx512vbmi) {
        if (len > 128) i = alphabet_prefix_avx512(in, len - 64);  // public: length
        i += validate_avx512(st, in + i, len - i);                // the rest, exactly
    }
#endif
    if (i == 0 && level >= Level::avx2 && len > 64) i = alphabet_prefix_avx2(in, len - 32);  // public: length
    if (level >= Level::avx2) i += validate_avx2(st, in + i, len - i);
    if (level >= Level::ssse3) i += validate_ssse3(st, in + i, len - i);
#elif defined(MVT_BASE64_NEON)
    if (active_level() >= Level::neon) i = validate_neon(st, in, len);
#endif
    validate_portable(st, in + i, len - i);
}

void decode_groups(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
#if defined(MVT_BASE64_X86)
    const Level level = active_level();
#if defined(MVT_BASE64_AVX512)
    if (level >= Level::avx512vbmi) g = decode_groups_avx512(out, in, ngroups);
#endif
    if (level >= Level::avx2) g += decode_groups_avx2(out + 3 * g, in + 4 * g, ngroups - g);
    if (level >= Level::ssse3) g += decode_groups_ssse3(out + 3 * g, in + 4 * g, ngroups - g);
#elif defined(MVT_BASE64_NEON)
    if (active_level() >= Level::neon) g = decode_groups_neon(out, in, ngroups);
#endif
    decode_groups_portable(out + 3 * g, in + 4 * g, ngroups - g);
}

}  // namespace
}  // namespace base64

void base64_encode(uint8_t *text, std::span<const uint8_t> in) noexcept {
    const std::size_t whole = in.size() / 3;
    base64::encode_groups(text, in.data(), whole);
    uint8_t *out = text + 4 * whole;
    const uint8_t *rest_in = in.data() + 3 * whole;
    const std::size_t rest = in.size() - 3 * whole;  // public: length only
    if (rest != 0) {
        const uint32_t c1 = rest_in[0];
        const uint32_t c2 = rest == 2 ? rest_in[1] : 0u;
        out[0] = base64_char_of(c1 >> 2);
        out[1] = base64_char_of(((c1 << 4) & 0x30u) | (c2 >> 4));
        out[2] = rest == 2 ? base64_char_of((c2 << 2) & 0x3Cu) : static_cast<uint8_t>('=');
        out[3] = '=';
        out += 4;
    }
    *out = 0;
}

namespace {

// The bits that the last character before '=' carries beyond the decoded
// bytes: its low 4 bits before "==", its low 2 bits before "=". A canonical
// text (the one our encoder writes for its bytes) has them zero. All-ones
// when any is set; computed with masks, as the characters may be secret.
uint32_t pad_bits_set(const uint8_t *last) noexcept {
    const CharClass c1 = classify(last[1]), c2 = classify(last[2]), c3 = classify(last[3]);
    // '=' classifies as value 0, so under "==" the second term is zero.
    const uint32_t bits = (c1.value & 0x0Fu & c2.pad) | (c2.value & 0x03u & c3.pad);
    return ct::mask_nonzero_u32(bits);
}

// Validates the whole text: the first failing character decides; then a
// text whose last group is not whole is refused (it would lose its last
// characters), and so is one with bits set under its padding (another text
// for the same bytes). Only the outcome leaves the masks.
Status validate_text(std::span<const uint8_t> text) noexcept {
    base64::ValidationState st;
    base64::validate(st, text.data(), text.size());
    uint32_t code = value_barrier(st.code);
    if (text.size() % 4 != 0) {  // public: length only
        code |= static_cast<uint32_t>(-5) & ct::mask_zero_u32(code);
    } else if (!text.empty()) {  // public: length only
        const uint32_t pad_bits = pad_bits_set(text.data() + text.size() - 4);
        code |= static_cast<uint32_t>(-6) & pad_bits & ct::mask_zero_u32(code);
    }
    CONSTTIME_DECLASSIFY(&code, sizeof code);
    // public: the decoder's result
    switch (static_cast<int32_t>(code)) {
        case 0:
            return Status::ok;
        case -2:
            return Status::base64_too_many_pads;
        case -3:
            return Status::base64_bad_char;
        case -5:
            return Status::base64_partial_group;
        case -6:
            return Status::base64_pad_bits;
        default:
            return Status::base64_after_pad;
    }
}

// '=' among the last group's last two characters of a valid text (public:
// it fixes the result length).
std::size_t pads_of_last_group(const uint8_t *last) noexcept {
    const uint32_t pads = ct::declassify((classify(last[2]).pad & 1u) + (classify(last[3]).pad & 1u));
    return pads;
}

}  // namespace

Status base64_validate(std::size_t &out_len, std::span<const uint8_t> text) noexcept {
    if (const Status s = validate_text(text); !ok(s)) return s;
    const std::size_t groups = text.size() / 4;
    out_len = groups == 0 ? 0 : 3 * groups - pads_of_last_group(text.data() + 4 * (groups - 1));
    return Status::ok;
}

Status base64_decode(uint8_t *out, std::size_t &out_len, std::span<const uint8_t> text) noexcept {
    if (const Status s = validate_text(text); !ok(s)) return s;
    out_len = base64_decode_valid(out, text);
    return Status::ok;
}

std::size_t base64_decode_valid(uint8_t *out, std::span<const uint8_t> text) noexcept {
    const std::size_t groups = text.size() / 4;
    if (groups == 0) return 0;  // public: length only
    // A valid text has its '=' (at most two) among its last two characters,
    // so only the last whole group can hold any, at its positions 2 and 3;
    // every group before it is pure alphabet.
    base64::decode_groups(out, text.data(), groups - 1);
    const uint8_t *last = text.data() + 4 * (groups - 1);
    const std::size_t tail_len = 3 - pads_of_last_group(last);  // public: it is the result length
    uint8_t tail[3];
    base64::decode_groups_scalar(tail, last, 1);  // '=' reads as value 0
    std::memcpy(out + 3 * (groups - 1), tail, tail_len);
    secure_wipe(tail, sizeof tail);
    return 3 * (groups - 1) + tail_len;
}

}  // namespace mvt::codec
