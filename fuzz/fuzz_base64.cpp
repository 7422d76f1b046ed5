// iBase64Decode against a plain decoder written from the codec's rules
// (codes, lengths, bytes, nothing written on failure), on every decoder path;
// iBase64Encode followed by iBase64Decode gives the input back, and a text
// that decodes re-encodes to itself (one text per byte string).
// Input: one byte choosing the path, then the text (or the bytes to encode).
#include <memory>

#include "codec/base64_kernels.h"
#include "common/cpu.h"
#include "fuzz_support.h"
#include "morvetilcane.h"

namespace {

int value_of(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 64;
    return 127;
}

// The validation pass (characters in order, then whole groups, then zero
// bits under the padding), then the decoding pass with its running '='
// count j.
int reference_decode(const uint8_t *in, int len, mvt_fuzz::Bytes &out) {
    if (len == 0) return -1;
    int pads = 0;
    for (int i = 0; i < len; ++i) {
        const int v = value_of(in[i]);
        if (v == 64 && ++pads > 2) return -2;
        if (v == 127) return -3;
        if (v < 64 && pads > 0) return -4;
    }
    if (len % 4 != 0) return -5;
    if (pads == 2 && (value_of(in[len - 3]) & 0x0F) != 0) return -6;
    if (pads == 1 && (value_of(in[len - 2]) & 0x03) != 0) return -6;
    unsigned j = 3, n = 0;
    uint32_t x = 0;
    for (int i = 0; i < len; ++i) {
        const int v = value_of(in[i]);
        if (v == 64) --j;
        x = (x << 6) | static_cast<uint32_t>(v & 0x3f);
        if (++n == 4) {
            n = 0;
            if (j > 0) out.push_back(static_cast<uint8_t>(x >> 16));
            if (j > 1) out.push_back(static_cast<uint8_t>(x >> 8));
            if (j > 2) out.push_back(static_cast<uint8_t>(x));
        }
    }
    return static_cast<int>(out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::Reader rd(data, size);
    const int path = rd.byte() % mvt::codec::base64::kLevelCount;
    mvt_fuzz::Bytes input = rd.rest();
    if (input.size() > 1 << 16) return 0;
    mvt::cpu::test_seam::disable(
        mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(path)));
    const int len = static_cast<int>(input.size());
    const uint8_t *in = input.empty() ? nullptr : input.data();

    // Decode: exact output size 3 * (len / 4), pre-filled so that writes show.
    const std::size_t cap = 3 * (input.size() / 4);
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    std::memset(out.get(), 0xA5, cap);
    mvt_fuzz::Bytes expect;
    const int want = reference_decode(in, len, expect);
    const int got = iBase64Decode(in, len, out.get());
    FUZZ_CHECK(got == want);
    if (got >= 0) {
        FUZZ_CHECK(mvt_fuzz::equal(out.get(), expect.data(), expect.size()));
    }
    for (std::size_t i = got > 0 ? static_cast<std::size_t>(got) : 0; i < cap; ++i) FUZZ_CHECK(out[i] == 0xA5);
    if (got > 0) {
        std::unique_ptr<uint8_t[]> again(new uint8_t[input.size() + 1]);
        FUZZ_CHECK(iBase64Encode(out.get(), got, again.get()) == len);
        FUZZ_CHECK(mvt_fuzz::equal(again.get(), in, input.size()));
    }

    // Encode and back.
    if (len > 0) {
        const int text_len = lengthEn64(len);
        std::unique_ptr<uint8_t[]> txt(new uint8_t[static_cast<std::size_t>(text_len) + 1]);
        FUZZ_CHECK(iBase64Encode(in, len, txt.get()) == text_len);
        FUZZ_CHECK(txt[static_cast<std::size_t>(text_len)] == 0);
        std::unique_ptr<uint8_t[]> back(new uint8_t[3 * static_cast<std::size_t>(text_len) / 4]);
        FUZZ_CHECK(iBase64Decode(txt.get(), text_len, back.get()) == len);
        FUZZ_CHECK(mvt_fuzz::equal(back.get(), in, input.size()));
    }
    mvt::cpu::test_seam::disable(0);
    return 0;
}
