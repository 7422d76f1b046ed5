/*
 * Converts hex text to bytes and back and expands a seed into repeatable test data, keeping no
 * state between calls.
 */
#include "support/hex.h"

namespace mvt_test {

std::vector<uint8_t> from_hex(const std::string &hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    // -1 means no high digit is pending, since 0 is a valid digit. Skipped characters leave it
    // alone, so "4 1a" gives 0x41 and the unpaired final 'a' is dropped without an error.
    int hi = -1;
    for (char c : hex) {
        int v = nibble(c);
        if (v < 0) continue;  // spaces and separators in vectors are ignored
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

std::string to_hex(const uint8_t *p, std::size_t len) {
    // Lower case matters: callers compare the result with expected strings exactly.
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::vector<uint8_t> pseudo_random_bytes(std::size_t len, uint64_t seed) {
    // splitmix64: a fixed, portable sequence on both targets.
    std::vector<uint8_t> out(len);
    uint64_t x = seed, z = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (i % 8 == 0) {
            z = (x += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            z ^= z >> 31;
        }
        // Shifting takes each 64-bit word lowest byte first whatever the host byte order, and a
        // shorter len yields a prefix of the longer sequence.
        out[i] = static_cast<uint8_t>(z >> (8 * (i % 8)));
    }
    return out;
}

}  // namespace mvt_test
