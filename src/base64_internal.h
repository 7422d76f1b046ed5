// Internals of the Base64 codec, visible to its tests.
#pragma once

#include <cstdint>

namespace mvt::codec {

// The RFC 4648 alphabet; value v encodes as base64_enc_map[v].
extern const uint8_t base64_enc_map[64];
// Indexed by character code 0..127: value 0..63, 64 for '=', 127 otherwise.
extern const uint8_t base64_dec_map[128];

// Branch-free helpers. Each mask is derived arithmetically from its condition
// and passes through a value barrier, so the optimiser cannot branch on it.
void base64_cond_assign_uchar(uint8_t *dest, const uint8_t *src, uint8_t condition) noexcept;
void base64_cond_assign_uint32(uint32_t *dest, uint32_t src, uint32_t condition) noexcept;
uint8_t base64_eq(uint32_t in_a, uint32_t in_b) noexcept;
// Reads all table_size entries; 0 for an index outside the table.
uint8_t base64_table_lookup(const uint8_t *table, int32_t table_size, int32_t table_index) noexcept;

// Arithmetic replacements for the table scans (same results, no table).
// v in 0..63 -> alphabet character.
uint8_t base64_char_of(uint32_t v) noexcept;
// Character c in 0..255 -> base64_dec_map value (64 for '=', 127 for
// anything else, codes >= 128 included).
uint8_t base64_value_of(uint32_t c) noexcept;

// Test switches, process-wide, not for production use. force_portable(true)
// makes every call take the portable scalar path even where SSSE3 or AVX2 is
// available, force_portable(false) undoes it; cap_path(p) allows paths up to
// p only (0 portable, 1 SSSE3, 2 AVX2).
void force_portable(bool on) noexcept;
void cap_path(int highest) noexcept;
// The best path this processor has, and the path the next call takes.
int detected_path() noexcept;
int active_path() noexcept;

}  // namespace mvt::codec
