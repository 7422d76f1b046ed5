// Signatures and ciphertexts in the forms of other toolkits:
//   r || s                    <-> SEQUENCE { INTEGER r, INTEGER s }
//   04 || x || y || C2 || C3  <-> SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }
//                                 (GM/T 0009, as OpenSSL writes it)
//                             <-> 04 || x || y || C3 || C2
// Every value here is public: signatures and ciphertexts travel in the open.
#include <climits>
#include <cstring>

#include "codec/der.h"
#include "common/ct.h"
#include "common/overlap.h"
#include "facade/form_steps.h"
#include "facade/forms.h"
#include "facade/key_texts.h"
#include "sm2/sm2.h"

namespace mvt::facade {
namespace {

namespace der = codec::der;
using Bytes = std::span<const uint8_t>;

// Converts signatures and SM2 ciphertexts between raw bytes and DER, and swaps the order of C2 and
// C3 within raw ciphertexts. Each conversion parses or checks its input first, works out the exact
// output length, and then refuses an overlapping or too small output buffer before its first write
// to it. A failure therefore leaves the output untouched, and success returns the number of bytes
// written. DER input passes through a reader whose steps return early by MVT_TRY, while raw
// ciphertexts pass check_raw.
constexpr std::size_t kPrefixC1 = 65;  // 04 || x || y
constexpr std::size_t kC3 = 32;
// 04, C1, C3 and at least one byte of C2: no SM2 encryption gives an empty
// C2 (the key stream of an empty message is all zero).
constexpr std::size_t kRawMin = kPrefixC1 + kC3 + 1;

// The checks a raw ciphertext passes before its parts are moved.
Result check_raw(const uint8_t *c, int c_len) noexcept {
    // The sign is tested before the cast, since a negative int would become a huge size_t and
    // pass. The smallest length accepted is 65 + 32 + 1 = 98.
    if (c_len < 0 || static_cast<std::size_t>(c_len) < kRawMin) return Failure::cipher_len;
    if (c[0] != 0x04) return Failure::cipher_prefix;
    // x is at bytes 1 to 32 and y at 33 to 64, within the length just checked.
    return ok(sm2::check_public_key(c + 1, c + 33)) ? Result(0) : Result(Failure::point_invalid);
}

// A negative out_len never fits; without the first test the cast would turn it into a vast room.
bool fits(int out_len, std::size_t need) noexcept { return out_len >= 0 && static_cast<std::size_t>(out_len) >= need; }

// r || s and C2 || C3 swapped with C3 || C2 (out is c or apart from it).
Result reorder(const uint8_t *c, int c_len, uint8_t *out, int out_len, bool to_c1c3c2) noexcept {
    if (c == nullptr || out == nullptr) return Failure::null_argument;
    MVT_TRY(check_raw(c, c_len));
    const auto len = static_cast<std::size_t>(c_len);
    // Working in place is allowed, but a partial overlap is refused: the C2 move could then
    // overwrite prefix bytes that are copied last.
    if (out != c && ranges_overlap(c, len, out, len)) return Failure::overlap;
    if (!fits(out_len, static_cast<std::size_t>(c_len))) return Failure::output_small;
    const std::size_t c2_len = static_cast<std::size_t>(c_len) - kPrefixC1 - kC3;
    // C3 is held aside because, in place, moving C2 overwrites part or all of it.
    uint8_t c3[kC3];
    // With c_len 100, C2 has 3 bytes. Towards C1 C3 C2, C3 is read at 68, C2 moves from 65 to 97
    // and C3 lands at 65; the other branch undoes exactly this.
    if (to_c1c3c2) {
        std::memcpy(c3, c + kPrefixC1 + c2_len, kC3);
        std::memmove(out + kPrefixC1 + kC3, c + kPrefixC1, c2_len);
        std::memcpy(out + kPrefixC1, c3, kC3);
    } else {
        std::memcpy(c3, c + kPrefixC1, kC3);
        std::memmove(out + kPrefixC1, c + kPrefixC1 + kC3, c2_len);
        std::memcpy(out + kPrefixC1 + c2_len, c3, kC3);
    }
    // Skipped in place, where the prefix already stands and memcpy on identical ranges would be
    // undefined.
    if (out != c) std::memcpy(out, c, kPrefixC1);
    return c_len;
}

}  // namespace

Result signature_to_der(const uint8_t *rs, int rs_len, uint8_t *out, int out_len) noexcept {
    if (rs == nullptr || out == nullptr) return Failure::null_argument;
    if (rs_len != static_cast<int>(kSignatureLen)) return Failure::signature_size;
    // INTEGER 0 is not positive, and no valid signature has r or s zero.
    if (ct::is_all_zero(rs, 32) || ct::is_all_zero(rs + 32, 32)) return Failure::der_integer;
    // DER drops leading zero bytes and puts a 00 before a set top bit, so lengths depend on the
    // values. With both top bits set each INTEGER takes 2 + 33 = 35 bytes, the content 70 and the
    // whole 72, which is kSignatureDerMax.
    const std::size_t content =
        der::element_len(der::uint_content_len(rs)) + der::element_len(der::uint_content_len(rs + 32));
    const std::size_t need = der::element_len(content);
    if (ranges_overlap(rs, kSignatureLen, out, need)) return Failure::overlap;
    if (!fits(out_len, need)) return Failure::output_small;
    uint8_t *q = der::put_header(out, der::kSequence, content);
    q = der::put_uint(q, rs);
    der::put_uint(q, rs + 32);
    return static_cast<int>(need);
}

Result signature_from_der(const uint8_t *sig, int der_len, uint8_t *rs, int rs_len) noexcept {
    if (sig == nullptr || rs == nullptr) return Failure::null_argument;
    if (der_len <= 0) return Failure::der_structure;
    if (ranges_overlap(sig, static_cast<std::size_t>(der_len), rs, kSignatureLen)) return Failure::overlap;
    Bytes seq, r_int, s_int;
    MVT_TRY(status_result(der::read_whole({sig, static_cast<std::size_t>(der_len)}, der::kSequence, seq)));
    der::Reader r(seq);
    MVT_TRY(status_result(r.read(der::kInteger, r_int)));
    MVT_TRY(status_result(r.read(der::kInteger, s_int)));
    // Refuses anything left inside the SEQUENCE after s.
    MVT_TRY(status_result(r.finish()));
    // Both integers are decoded here first, so that a bad s cannot leave a lone r in the caller's
    // buffer.
    uint8_t fields[kSignatureLen];
    MVT_TRY(status_result(der::integer_to_field(fields, r_int)));
    MVT_TRY(status_result(der::integer_to_field(fields + 32, s_int)));
    if (!fits(rs_len, kSignatureLen)) return Failure::output_small;
    std::memcpy(rs, fields, kSignatureLen);
    return static_cast<int>(kSignatureLen);
}

Result ciphertext_to_der(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept {
    if (c == nullptr || out == nullptr) return Failure::null_argument;
    MVT_TRY(check_raw(c, c_len));
    const uint8_t *const x = c + 1, *const y = c + 33;
    const std::size_t c2_len = static_cast<std::size_t>(c_len) - kPrefixC1 - kC3;
    const std::size_t content = der::element_len(der::uint_content_len(x)) +
                                der::element_len(der::uint_content_len(y)) + der::element_len(kC3) +
                                der::element_len(c2_len);
    const std::size_t need = der::element_len(content);
    // The DER can be up to 19 bytes longer than the raw form, so a c_len near INT_MAX could give a
    // length the int result cannot hold.
    if (need > INT_MAX) return Failure::too_long;
    if (ranges_overlap(c, static_cast<std::size_t>(c_len), out, need)) return Failure::overlap;
    if (!fits(out_len, need)) return Failure::output_small;
    uint8_t *q = der::put_header(out, der::kSequence, content);
    q = der::put_uint(q, x);
    q = der::put_uint(q, y);
    // C3 goes out before C2, although the raw input holds it after C2.
    q = der::put_element(q, der::kOctetString, {c + kPrefixC1 + c2_len, kC3});
    der::put_element(q, der::kOctetString, {c + kPrefixC1, c2_len});
    return static_cast<int>(need);
}

Result ciphertext_from_der(const uint8_t *in, int der_len, uint8_t *out, int out_len) noexcept {
    if (in == nullptr || out == nullptr) return Failure::null_argument;
    if (der_len <= 0) return Failure::der_structure;
    Bytes seq, x_int, y_int, c3, c2;
    MVT_TRY(status_result(der::read_whole({in, static_cast<std::size_t>(der_len)}, der::kSequence, seq)));
    der::Reader r(seq);
    MVT_TRY(status_result(r.read(der::kInteger, x_int)));
    MVT_TRY(status_result(r.read(der::kInteger, y_int)));
    MVT_TRY(status_result(r.read(der::kOctetString, c3)));
    MVT_TRY(status_result(r.read(der::kOctetString, c2)));
    MVT_TRY(status_result(r.finish()));
    uint8_t point[64];
    MVT_TRY(status_result(der::integer_to_field(point, x_int)));
    MVT_TRY(status_result(der::integer_to_field(point + 32, y_int)));
    if (c3.size() != kC3) return Failure::der_structure;
    // Keeps the rule of kRawMin, so a result of this function is long enough for check_raw.
    if (c2.empty()) return Failure::cipher_len;
    if (!ok(sm2::check_public_key(point, point + 32))) return Failure::point_invalid;
    // x and y are widened to 32 bytes each, so the raw form can be longer than the DER when they
    // have leading zeros; the output size has to come from this sum, not from der_len.
    const std::size_t need = kPrefixC1 + c2.size() + kC3;
    if (need > INT_MAX) return Failure::too_long;
    if (ranges_overlap(in, static_cast<std::size_t>(der_len), out, need)) return Failure::overlap;
    if (!fits(out_len, need)) return Failure::output_small;
    out[0] = 0x04;
    std::memcpy(out + 1, point, 64);
    std::memcpy(out + kPrefixC1, c2.data(), c2.size());
    std::memcpy(out + kPrefixC1 + c2.size(), c3.data(), kC3);
    return static_cast<int>(need);
}

Result ciphertext_to_c1c3c2(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept {
    return reorder(c, c_len, out, out_len, true);
}

Result ciphertext_from_c1c3c2(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept {
    return reorder(c, c_len, out, out_len, false);
}

}  // namespace mvt::facade
