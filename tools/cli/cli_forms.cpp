// The --format of sign, verify, encrypt and decrypt: the library's texts
// converted to and from the DER forms of other toolkits.
#include <cstring>
#include <string>

#include "cli.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

// Converts signatures and ciphertexts between the Base64 texts the library works with and the
// forms that --format names. signature_format and cipher_format turn the option into an enum,
// which then steers the matching read or write function. Base64 passes through without conversion;
// the other forms go by way of raw bytes, with a library conversion on one side and Base64 coding
// on the other. Errors are reported where they occur, so a false result only tells the command to
// stop.
constexpr std::size_t kMaxSignatureFile = 4096;

// Base64 text of n bytes, zero-terminated, into text.
void to_base64(Bytes &text, const unsigned char *p, std::size_t n) {
    // Whole groups of three, rounded up, plus the terminator: 64 bytes give 4 * 22 + 1 = 89. The
    // second resize takes the terminator off the size again, leaving 88; a result of zero or less
    // leaves text empty.
    text.resize(4 * ((n + 2) / 3) + 1);
    const int32_t len = iBase64Encode(p, static_cast<int32_t>(n), text.data());
    text.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
}

// The bytes of a Base64 text; false (reported) when it is not Base64.
bool from_base64(const char *command, const char *what, const Bytes &text, Bytes &out) {
    // Room for each whole group of four and one group more: 88 characters give 3 * 22 + 3 = 69
    // bytes. The decoder's result then sets the real size.
    out.resize(3 * (text.size() / 4) + 3);
    const int32_t n = iBase64Decode(text.data(), static_cast<int32_t>(text.size()), out.data());
    if (n < 0) {
        error(command, "%s is not Base64 text", what);
        return false;
    }
    out.resize(static_cast<std::size_t>(n));
    return true;
}

// Reports a failed conversion with the library's status and message.
bool library_failed(const char *command, const char *operation, int status) {
    // The constant false lets callers report and leave in a single return statement.
    report_status(command, operation, status);
    return false;
}

}  // namespace

bool signature_format(const char *command, const Args &args, SignatureFormat &format) {
    const std::string *f = args.get("format");
    // Set before the checks, so a rejected value also leaves base64 in format; only the false
    // result tells it from a missing option.
    format = SignatureFormat::base64;
    if (!f || *f == "base64") return true;
    if (*f == "der") {
        format = SignatureFormat::der;
        return true;
    }
    usage_error(command, "--format is base64 or der, not '%s'", f->c_str());
    return false;
}

bool cipher_format(const char *command, const Args &args, CipherFormat &format) {
    const std::string *f = args.get("format");
    format = CipherFormat::base64;
    if (!f || *f == "base64") return true;
    if (*f == "der" || *f == "c1c3c2") {
        format = *f == "der" ? CipherFormat::der : CipherFormat::c1c3c2;
        return true;
    }
    usage_error(command, "--format is base64, der or c1c3c2, not '%s'", f->c_str());
    return false;
}

bool write_signature(const char *command, SignatureFormat format, const unsigned char *text) {
    // This path needs a zero-terminated text, while the DER path reads exactly
    // MVT_SM2_SIGNATURE_TEXT_LEN characters.
    if (format == SignatureFormat::base64) return write_line(command, reinterpret_cast<const char *>(text));
    // 64 bytes take 22 Base64 groups, and 22 * 3 = 66 leaves room for the padded last group in
    // full.
    unsigned char rs[66], der[MVT_SIGNATURE_DER_MAX];
    if (iBase64Decode(text, MVT_SM2_SIGNATURE_TEXT_LEN, rs) != MVT_SM2_SIGNATURE_LEN) {
        error(command, "the signature text does not decode to 64 bytes");
        return false;
    }
    const int n = mvt_signature_to_der(rs, MVT_SM2_SIGNATURE_LEN, der, sizeof der);
    if (n < 0) return library_failed(command, "mvt_signature_to_der", n);
    return write_out(command, der, static_cast<std::size_t>(n));
}

bool read_signature(const char *command, const Args &args, SignatureFormat format, Bytes &text) {
    if (format == SignatureFormat::base64) {
        // key_text requires this flag, but here its return value alone decides.
        bool given = false;
        return key_text(command, args, "sig", "sig-file", KeyKind::Text, false, text, given);
    }
    // DER bytes are read whole: white space may be part of them.
    const std::string *file = args.get("sig-file");
    // Giving --sig as well is refused, so neither option silently wins over the other.
    if (!file || args.has("sig")) {
        usage_error(command, "--format der reads the signature from --sig-file alone");
        return false;
    }
    Bytes der;
    if (!read_all(command, *file, kMaxSignatureFile, der)) return false;
    unsigned char rs[MVT_SM2_SIGNATURE_LEN];
    const int n = mvt_signature_from_der(der.data(), static_cast<int>(der.size()), rs, sizeof rs);
    if (n < 0) return library_failed(command, "mvt_signature_from_der", n);
    to_base64(text, rs, sizeof rs);
    return true;
}

bool write_ciphertext(const char *command, CipherFormat format, const unsigned char *text, std::size_t text_len) {
    // Only the text forms end in a newline; after DER it would be a stray byte in the output.
    if (format == CipherFormat::base64) return write_out(command, text, text_len) && write_out(command, "\n", 1);
    Bytes raw, out;
    Bytes base64;
    base64.append(text, text_len);
    if (!from_base64(command, "the ciphertext text", base64, raw)) return false;
    const int raw_len = static_cast<int>(raw.size());
    int n;
    if (format == CipherFormat::der) {
        out.resize(MVT_CIPHERTEXT_DER_MAX(raw.size()));
        n = mvt_ciphertext_to_der(raw.data(), raw_len, out.data(), static_cast<int>(out.size()));
        if (n < 0) return library_failed(command, "mvt_ciphertext_to_der", n);
        return write_out(command, out.data(), static_cast<std::size_t>(n));
    }
    // Input and output are the same buffer. C1C3C2 only reorders the parts, so raw.size() still
    // holds for the encoding below.
    n = mvt_ciphertext_to_c1c3c2(raw.data(), raw_len, raw.data(), raw_len);
    if (n < 0) return library_failed(command, "mvt_ciphertext_to_c1c3c2", n);
    to_base64(out, raw.data(), raw.size());
    return write_out(command, out.data(), out.size()) && write_out(command, "\n", 1);
}

bool read_ciphertext(const char *command, const std::string &path, CipherFormat format, Bytes &text) {
    Bytes in;
    if (!read_all(command, path, kMaxFacadeInput, in)) return false;
    if (format == CipherFormat::base64) {
        in.trim_trailing_space();
        text = std::move(in);
        return true;
    }
    Bytes raw;
    int n;
    if (format == CipherFormat::der) {
        raw.resize(in.size() + 53);
        n = mvt_ciphertext_from_der(in.data(), static_cast<int>(in.size()), raw.data(), static_cast<int>(raw.size()));
        if (n < 0) return library_failed(command, "mvt_ciphertext_from_der", n);
    } else {
        // Trimming is confined to the text forms: a DER file may end in a byte that looks like
        // white space, and dropping it would cut the encoding short.
        in.trim_trailing_space();
        if (!from_base64(command, "the ciphertext text", in, raw)) return false;
        const int raw_len = static_cast<int>(raw.size());
        n = mvt_ciphertext_from_c1c3c2(raw.data(), raw_len, raw.data(), raw_len);
        if (n < 0) return library_failed(command, "mvt_ciphertext_from_c1c3c2", n);
    }
    // The length is the conversion's result, not raw.size(), because the DER branch sizes raw as
    // an upper limit.
    to_base64(text, raw.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace mvt::cli
