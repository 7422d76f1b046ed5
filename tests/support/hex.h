// Hex helpers for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvt_test {

std::vector<uint8_t> from_hex(const std::string &hex);
std::string to_hex(const uint8_t *p, std::size_t len);
inline std::string to_hex(const std::vector<uint8_t> &v) { return to_hex(v.data(), v.size()); }
// Deterministic bytes for reproducible random tests.
std::vector<uint8_t> pseudo_random_bytes(std::size_t len, uint64_t seed);

}  // namespace mvt_test
