// Strict DER: one tag byte (the forms use no high tag numbers), definite
// lengths in their shortest form, nothing left over.
#include "codec/der.h"

#include <cstring>

namespace mvt::codec::der {

Status Reader::read(uint8_t tag, std::span<const uint8_t> &content) noexcept {
    // public: tags and lengths are the structure of the input
    if (in_.size() < 2 || in_[0] != tag) return Status::der_structure;
    std::size_t len = in_[1];
    std::size_t header = 2;
    if (len >= 0x80) {
        const std::size_t octets = len & 0x7F;
        // 0x80 is the indefinite form; more than four octets is no length a
        // form here can have.
        if (octets == 0 || octets > 4) return Status::der_length;
        if (in_.size() < 2 + octets) return Status::der_length;
        if (in_[2] == 0) return Status::der_length;  // a leading zero octet
        len = 0;
        for (std::size_t i = 0; i < octets; ++i) len = (len << 8) | in_[2 + i];
        if (len < 0x80) return Status::der_length;  // the short form fits
        header += octets;
    }
    if (len > in_.size() - header) return Status::der_length;
    content = in_.subspan(header, len);
    in_ = in_.subspan(header + len);
    return Status::ok;
}

Status read_whole(std::span<const uint8_t> in, uint8_t tag, std::span<const uint8_t> &content) noexcept {
    Reader r(in);
    if (const Status s = r.read(tag, content); !ok(s)) return s;
    return r.finish();
}

Status integer_to_field(uint8_t out[32], std::span<const uint8_t> content) noexcept {
    // public: signature and ciphertext integers
    if (content.empty()) return Status::der_integer;
    if (content[0] & 0x80) return Status::der_integer;  // negative
    if (content[0] == 0) {
        if (content.size() == 1) return Status::der_integer;   // zero
        if (!(content[1] & 0x80)) return Status::der_integer;  // a zero byte not needed
        content = content.subspan(1);
    }
    if (content.size() > 32) return Status::der_integer;
    std::memset(out, 0, 32 - content.size());
    std::memcpy(out + 32 - content.size(), content.data(), content.size());
    return Status::ok;
}

std::size_t length_len(std::size_t len) noexcept {
    std::size_t n = 1;
    if (len >= 0x80)
        for (std::size_t v = len; v != 0; v >>= 8) ++n;
    return n;
}

uint8_t *put_header(uint8_t *out, uint8_t tag, std::size_t len) noexcept {
    *out++ = tag;
    const std::size_t n = length_len(len);
    if (n == 1) {
        *out++ = static_cast<uint8_t>(len);
        return out;
    }
    *out++ = static_cast<uint8_t>(0x80 | (n - 1));
    for (std::size_t i = n - 1; i-- > 0;) *out++ = static_cast<uint8_t>(len >> (8 * i));
    return out;
}

uint8_t *put_element(uint8_t *out, uint8_t tag, std::span<const uint8_t> content) noexcept {
    out = put_header(out, tag, content.size());
    if (!content.empty()) std::memcpy(out, content.data(), content.size());
    return out + content.size();
}

namespace {
// public: leading zero bytes of a public value
std::size_t leading_zeros(const uint8_t v[32]) noexcept {
    std::size_t i = 0;
    while (i < 31 && v[i] == 0) ++i;
    return i;
}
}  // namespace

std::size_t uint_content_len(const uint8_t v[32]) noexcept {
    const std::size_t z = leading_zeros(v);
    return 32 - z + ((v[z] & 0x80) ? 1 : 0);
}

uint8_t *put_uint(uint8_t *out, const uint8_t v[32]) noexcept {
    const std::size_t z = leading_zeros(v);
    out = put_header(out, kInteger, uint_content_len(v));
    if (v[z] & 0x80) *out++ = 0;
    std::memcpy(out, v + z, 32 - z);
    return out + 32 - z;
}

}  // namespace mvt::codec::der
