// PEM armour: lines, labels and a Base64 body.
#include "codec/pem.h"

#include <cstring>

#include "codec/codec.h"
#include "common/buffer.h"
#include "common/ct.h"

namespace mvt::codec::pem {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kEncrypted = "ENCRYPTED PRIVATE KEY";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kLineChars = 64;

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

uint8_t *put(uint8_t *out, std::string_view s) noexcept {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// Cuts the text into lines; a CR before the LF belongs to the line end.
class Lines {
public:
    explicit Lines(std::span<const uint8_t> text) noexcept : text_(text) {}
    bool next(std::string_view &line) noexcept {
        if (pos_ >= text_.size()) return false;
        const auto *start = reinterpret_cast<const char *>(text_.data()) + pos_;
        std::size_t n = 0;
        // public: only line ends are looked for
        while (pos_ + n < text_.size() && text_[pos_ + n] != '\n') ++n;
        pos_ += n + (pos_ + n < text_.size() ? 1 : 0);
        if (n > 0 && start[n - 1] == '\r') --n;
        line = {start, n};
        return true;
    }

private:
    std::span<const uint8_t> text_;
    std::size_t pos_ = 0;
};

// The label of a "-----BEGIN <label>-----" or "-----END <label>-----" line,
// spaces and tabs around it dropped. public: a body line's first character
// is tested for being blank, which no Base64 character is
bool label_of(std::string_view line, std::string_view prefix, std::string_view &label) noexcept {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    if (line.size() < prefix.size() + kDashes.size() || line.substr(0, prefix.size()) != prefix) return false;
    if (line.substr(line.size() - kDashes.size()) != kDashes) return false;
    label = line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
    return true;
}

}  // namespace

std::size_t encoded_len(std::string_view label, std::size_t der_len) noexcept {
    const std::size_t chars = base64_encoded_len(der_len);
    const std::size_t lines = (chars + kLineChars - 1) / kLineChars;
    return kBegin.size() + label.size() + kDashes.size() + 1 + chars + lines + kEnd.size() + label.size() +
           kDashes.size() + 1;
}

void encode(uint8_t *out, std::string_view label, std::span<const uint8_t> der) noexcept {
    out = put(out, kBegin);
    out = put(out, label);
    out = put(out, kDashes);
    *out++ = '\n';
    // 48 bytes make one line of 64 characters; the encoder's terminator is
    // overwritten by the line's LF.
    for (std::size_t i = 0; i < der.size(); i += 48) {
        const std::span<const uint8_t> chunk = der.subspan(i, der.size() - i < 48 ? der.size() - i : 48);
        base64_encode(out, chunk);
        out += base64_encoded_len(chunk.size());
        *out++ = '\n';
    }
    out = put(out, kEnd);
    out = put(out, label);
    out = put(out, kDashes);
    *out++ = '\n';
    *out = 0;
}

bool armoured(std::span<const uint8_t> text) noexcept {
    int found = 0;
    for (std::size_t i = 0; i + kBegin.size() <= text.size(); ++i)
        found |= ct::memeq(text.data() + i, kBegin.data(), kBegin.size());
    CONSTTIME_DECLASSIFY(&found, sizeof found);  // public: whether the text is armoured
    return found != 0;
}

Status decode(uint8_t *out, std::size_t &der_len, std::size_t &which, std::span<const uint8_t> text,
              std::span<const std::string_view> labels) noexcept {
    if (text.size() >= kByteOrderMark.size() &&
        std::memcmp(text.data(), kByteOrderMark.data(), kByteOrderMark.size()) == 0)
        text = text.subspan(kByteOrderMark.size());
    Lines lines(text);
    std::string_view line, label;
    while (lines.next(line)) {
        if (!label_of(line, kBegin, label)) continue;  // text before a block
        std::size_t index = labels.size();
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == label) index = i;
        const bool wanted = index < labels.size();
        if (label == kEncrypted && !wanted) return Status::pem_encrypted;

        // The body, its line ends dropped; a block of another label is
        // passed over up to its END line.
        SecureBuffer body(wanted ? text.size() : 0);
        if (wanted && !body.ok()) return Status::no_memory;
        std::size_t body_len = 0;
        bool ended = false;
        std::string_view end_label;
        while (lines.next(line)) {
            if (label_of(line, kEnd, end_label)) {
                if (end_label != label) return Status::pem_armour;
                ended = true;
                break;
            }
            if (!wanted) continue;
            // public: a ':' is no Base64 character; only RFC 1421 headers
            // have one, and they come with encryption.
            if (line.find(':') != std::string_view::npos) return Status::pem_encrypted;
            // Spaces and tabs dropped without a branch on the characters.
            for (const char c : line) {
                const uint32_t blank =
                    ct::mask_eq_u32(static_cast<uint8_t>(c), ' ') | ct::mask_eq_u32(static_cast<uint8_t>(c), '\t');
                body.data()[body_len] = static_cast<uint8_t>(c);
                body_len += 1 & ~blank;
            }
        }
        if (!ended) return Status::pem_armour;
        if (!wanted) continue;
        // public: whole groups only, since the decoder would drop a partial one
        if (body_len == 0 || body_len % 4 != 0) return Status::pem_armour;
        if (!ok(base64_decode(out, der_len, {body.data(), body_len}))) return Status::pem_armour;
        which = index;
        return Status::ok;
    }
    return Status::pem_armour;
}

}  // namespace mvt::codec::pem
