// sm4 gcm, ctr and ccm through the library's binary calls.
//
// gcm and ctr stream: the input is read a run of kRun bytes at a time (text:
// kRunChars characters, which decode to a run), kRun a multiple of 48, so
// that each run's Base64 is whole groups and the text written run by run is
// the one text of the whole output, as with ecb and cbc. GCM encryption
// passes each run through mvt_sm4_gcm_update and writes the tag after the
// last; CTR moves its counter block on by kRun / 16 after each run.
//
// GCM decryption holds back the last tag_len bytes read (the tag, once the
// input ends) and checks the tag at the end. No plaintext may be given out
// before: with --out it goes to the output file, which output.cpp puts in
// place only when the command finishes (so never on a bad tag); to standard
// output it is held in memory, at most kHeldMax bytes, and a larger
// ciphertext needs --out.
//
// ccm is one call (its first block carries the length before any data is
// processed), so it holds the input.
#include "sm4_modes.h"

#include <algorithm>
#include <cstring>

#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "run_reader.h"

namespace mvt::cli {
namespace {

constexpr const char *kCommand = "sm4";
constexpr std::size_t kBlock = 16;
constexpr std::size_t kRun = 3 * (std::size_t{1} << 16);
constexpr std::size_t kRunChars = kRun / 3 * 4;
constexpr std::size_t kHeldMax = std::size_t{64} << 20;
static_assert(kRun % 48 == 0);

struct Params {
    Params() = default;
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
    ~Params() { mvt::secure_wipe(key, sizeof key); }

    Sm4Mode mode = Sm4Mode::gcm;
    bool encrypt = false;
    bool binary = false;
    unsigned char key[kBlock] = {0};
    Bytes iv;  // ccm: the nonce
    const std::string *aad_path = nullptr;
    int tag_len = 16;
};

bool not_base64() {
    error(kCommand, "the input is not Base64 text (as 'encrypt' writes it without --binary)");
    return false;
}

// The input: raw bytes, or a Base64 text decoded a run at a time, whose
// padding ('=') may end only the last run.
class CipherReader {
public:
    CipherReader(Input &in, Progress &progress, bool raw) : reader_(in, progress, !raw), raw_(raw) {
        if (!raw) text_.resize(kRunChars);
    }

    // Up to kRun bytes to out, fewer only at the end; false on a read error
    // or a text that is no Base64 (reported).
    bool next(unsigned char *out, std::size_t &got) {
        if (raw_) return reader_.fill(out, kRun, got);
        std::size_t chars = 0;
        got = 0;
        if (!reader_.fill(text_.data(), kRunChars, chars)) return false;
        if (chars == 0) return true;
        const int32_t n = iBase64Decode(text_.data(), static_cast<int32_t>(chars), out);
        if (n < 0 || padded_) return not_base64();
        padded_ = static_cast<std::size_t>(n) < chars / 4 * 3;
        got = static_cast<std::size_t>(n);
        return true;
    }

private:
    RunReader reader_;
    bool raw_;
    bool padded_ = false;  // the text ended in '=': nothing may follow
    Bytes text_;
};

// The output of encryption: raw bytes, or one line of Base64 written a whole
// number of groups at a time.
class CipherWriter {
public:
    explicit CipherWriter(bool raw) : raw_(raw) {}

    // n a multiple of 3 but in the last write.
    bool write(const unsigned char *p, std::size_t n) {
        if (raw_) return write_out(kCommand, p, n);
        text_.resize(kRunChars + 1);
        while (n > 0) {
            const std::size_t piece = std::min(n, kRun);
            const int32_t len = iBase64Encode(p, static_cast<int32_t>(piece), text_.data());
            if (!write_out(kCommand, text_.data(), static_cast<std::size_t>(len))) return false;
            p += piece;
            n -= piece;
        }
        return true;
    }
    bool finish() { return (raw_ || write_out(kCommand, "\n", 1)) && finish_output(kCommand); }

private:
    bool raw_;
    Bytes text_;
};

int done(bool ok) { return ok ? kExitOk : fail_exit(); }

// A failed library call reported; false.
bool reported(const char *operation, int status) {
    report_status(kCommand, operation, status);
    return false;
}

// The IV (nonce) and tag lengths, by the library's own checks on an empty
// text, before anything is read: the statuses the real call would give.
bool lengths_ok(const Params &p) {
    unsigned char tag[kBlock] = {0};
    const unsigned char *iv = const_cast<Bytes &>(p.iv).c_ustr();
    const int iv_len = static_cast<int>(p.iv.size());
    int rc;
    const char *op;
    if (p.mode == Sm4Mode::gcm) {
        op = p.encrypt ? "mvt_sm4_gcm_encrypt" : "mvt_sm4_gcm_decrypt";
        rc = p.encrypt ? mvt_sm4_gcm_encrypt(p.key, iv, iv_len, nullptr, 0, nullptr, 0, nullptr, tag, p.tag_len)
                       : mvt_sm4_gcm_decrypt(p.key, iv, iv_len, nullptr, 0, nullptr, 0, nullptr, tag, p.tag_len);
    } else {
        op = p.encrypt ? "mvt_sm4_ccm_encrypt" : "mvt_sm4_ccm_decrypt";
        rc = p.encrypt ? mvt_sm4_ccm_encrypt(p.key, iv, iv_len, nullptr, 0, nullptr, 0, nullptr, tag, p.tag_len)
                       : mvt_sm4_ccm_decrypt(p.key, iv, iv_len, nullptr, 0, nullptr, 0, nullptr, tag, p.tag_len);
    }
    if (rc == 0 || rc == -3205) return true;  // -3205: the zero tag, as expected
    return reported(op, rc);
}

class Gcm {
public:
    ~Gcm() { mvt_sm4_gcm_free(ctx_); }

    int run(const Params &p, const std::string &path) {
        if (!lengths_ok(p)) return kExitFail;
        const unsigned char *iv = const_cast<Bytes &>(p.iv).c_ustr();
        if (const int rc = mvt_sm4_gcm_new(&ctx_, p.key, iv, static_cast<int>(p.iv.size()), p.encrypt); rc < 0)
            return report_status(kCommand, "mvt_sm4_gcm_new", rc);
        if (p.aad_path && !add_aad(*p.aad_path)) return fail_exit();
        Input in;
        if (!in.open(kCommand, path)) return fail_exit();
        Progress progress(p.encrypt ? "encrypting" : "decrypting", in.size_hint());
        CipherReader reader(in, progress, p.encrypt || p.binary);
        return done(p.encrypt ? encrypt(p, reader) : decrypt(p, reader, in.size_hint()));
    }

private:
    // The associated data streams in 64 KiB pieces.
    bool add_aad(const std::string &path) {
        Input in;
        if (!in.open(kCommand, path)) return false;
        Bytes piece(std::size_t{1} << 16);
        for (;;) {
            std::size_t got = 0;
            if (!in.read(piece.data(), piece.size(), got)) return false;
            if (got == 0) return true;
            if (const int rc = mvt_sm4_gcm_aad(ctx_, piece.data(), got); rc < 0) return reported("mvt_sm4_gcm_aad", rc);
        }
    }

    bool update(const unsigned char *in, std::size_t n, unsigned char *out) {
        if (n == 0) return true;
        const int rc = mvt_sm4_gcm_update(ctx_, in, n, out);
        return rc == 0 || reported("mvt_sm4_gcm_update", rc);
    }

    bool encrypt(const Params &p, CipherReader &reader) {
        CipherWriter out(p.binary);
        Bytes buf(kRun + kBlock);
        for (;;) {
            std::size_t got = 0;
            if (!reader.next(buf.data(), got) || !update(buf.data(), got, buf.data())) return false;
            if (got == kRun) {
                if (!out.write(buf.data(), kRun)) return false;
                continue;
            }
            if (const int rc = mvt_sm4_gcm_finish_encrypt(ctx_, buf.data() + got, p.tag_len); rc < 0)
                return reported("mvt_sm4_gcm_finish_encrypt", rc);
            return out.write(buf.data(), got + static_cast<std::size_t>(p.tag_len)) && out.finish();
        }
    }

    bool decrypt(const Params &p, CipherReader &reader, unsigned long long size_hint) {
        const std::size_t tag = static_cast<std::size_t>(p.tag_len);
        const bool to_file = output_to_file();
        Bytes held;  // standard output: the plaintext, until the tag matched
        if (!to_file) {
            const unsigned long long most = p.binary ? size_hint : size_hint / 4 * 3;
            if (most > kHeldMax + tag) return too_large();
            held.reserve(static_cast<std::size_t>(most));
        }
        // buf: the bytes held back (the tag so far), then a run read after them.
        Bytes buf(kBlock + kRun);
        std::size_t back = 0;
        for (;;) {
            std::size_t got = 0;
            if (!reader.next(buf.data() + back, got)) return false;
            if (got == 0) break;
            if (back + got <= tag) {
                back += got;
                continue;
            }
            const std::size_t n = back + got - tag;
            if (to_file) {
                if (!update(buf.data(), n, buf.data()) || !write_out(kCommand, buf.data(), n)) return false;
            } else {
                if (held.size() + n > kHeldMax) return too_large();
                if (held.size() + n > held.capacity())
                    held.reserve(std::min(kHeldMax, std::max(held.size() + n, 2 * held.capacity())));
                if (!update(buf.data(), n, held.spare())) return false;
                held.added(n);
            }
            std::memmove(buf.data(), buf.data() + n, tag);
            back = tag;
        }
        if (back < tag) {
            error(kCommand, "the input is shorter than its %d-byte tag", p.tag_len);
            return false;
        }
        if (const int rc = mvt_sm4_gcm_finish_decrypt(ctx_, buf.data(), p.tag_len); rc < 0)
            return reported("mvt_sm4_gcm_finish_decrypt", rc);
        return write_out(kCommand, held.data(), held.size()) && finish_output(kCommand);
    }

    static bool too_large() {
        usage_error(kCommand,
                    "gcm decrypt holds the plaintext back until the tag matches: to standard output at most "
                    "64 MiB; give --out FILE for a larger ciphertext");
        return false;
    }

    mvt_sm4_gcm *ctx_ = nullptr;
};

// The counter block moved on by blocks, as a 128-bit big-endian number.
void advance(unsigned char counter[kBlock], std::size_t blocks) {
    for (int i = kBlock - 1; i >= 0 && blocks > 0; --i) {
        blocks += counter[i];
        counter[i] = static_cast<unsigned char>(blocks);
        blocks >>= 8;
    }
}

int run_ctr(const Params &p, const std::string &path) {
    if (p.iv.size() != kBlock) {
        error(kCommand, "ctr takes a 16-byte IV (32 hex characters), not %llu bytes",
              static_cast<unsigned long long>(p.iv.size()));
        return kExitFail;
    }
    unsigned char counter[kBlock];
    std::memcpy(counter, p.iv.data(), kBlock);
    Input in;
    if (!in.open(kCommand, path)) return fail_exit();
    Progress progress(p.encrypt ? "encrypting" : "decrypting", in.size_hint());
    CipherReader reader(in, progress, p.encrypt || p.binary);
    CipherWriter out(!p.encrypt || p.binary);
    Bytes buf(kRun);
    for (;;) {
        std::size_t got = 0;
        if (!reader.next(buf.data(), got)) return fail_exit();
        if (got == 0) return done(out.finish());
        if (const int rc = mvt_sm4_ctr_xor(p.key, counter, buf.data(), got, buf.data()); rc < 0)
            return report_status(kCommand, "mvt_sm4_ctr_xor", rc);
        if (!out.write(buf.data(), got)) return kExitFail;
        advance(counter, got / kBlock);
    }
}

int run_ccm(const Params &p, const std::string &path) {
    if (!lengths_ok(p)) return kExitFail;
    Bytes aad, data;
    if (p.aad_path && !read_all(kCommand, *p.aad_path, kMaxFacadeInput, aad)) return fail_exit();
    if (!read_all(kCommand, path, kMaxFacadeInput, data)) return fail_exit();
    const std::size_t tag = static_cast<std::size_t>(p.tag_len);
    const unsigned char *nonce = const_cast<Bytes &>(p.iv).c_ustr();
    const int nonce_len = static_cast<int>(p.iv.size());
    if (p.encrypt) {
        const std::size_t n = data.size();
        data.resize(n + tag);
        Stage stage("encrypting", n);
        const int rc = mvt_sm4_ccm_encrypt(p.key, nonce, nonce_len, aad.data(), aad.size(), data.data(), n, data.data(),
                                           data.data() + n, p.tag_len);
        stage.done();
        if (rc < 0) return report_status(kCommand, "mvt_sm4_ccm_encrypt", rc);
        CipherWriter out(p.binary);
        return done(out.write(data.data(), data.size()) && out.finish());
    }
    if (!p.binary) {
        data.trim_trailing_space();
        if (!data.empty()) {
            const int32_t n = iBase64Decode(data.data(), static_cast<int32_t>(data.size()), data.data());
            if (n < 0) return done(not_base64());
            data.resize(static_cast<std::size_t>(n));
        }
    }
    if (data.size() < tag) {
        error(kCommand, "the input is shorter than its %d-byte tag", p.tag_len);
        return kExitFail;
    }
    const std::size_t n = data.size() - tag;
    Stage stage("decrypting", n);
    const int rc = mvt_sm4_ccm_decrypt(p.key, nonce, nonce_len, aad.data(), aad.size(), data.data(), n, data.data(),
                                       data.data() + n, p.tag_len);
    stage.done();
    if (rc < 0) return report_status(kCommand, "mvt_sm4_ccm_decrypt", rc);
    return done(write_out(kCommand, data.data(), n) && finish_output(kCommand));
}

// --tag-len N: a number of bytes (the library judges its value).
bool tag_length(const Args &args, int &out) {
    const std::string *text = args.get("tag-len");
    if (!text) return true;
    if (text->empty() || text->size() > 3 || text->find_first_not_of("0123456789") != std::string::npos) {
        usage_error(kCommand, "--tag-len takes a number of bytes, not '%s'", text->c_str());
        return false;
    }
    out = std::stoi(*text);
    return true;
}

// The IV or nonce: an even number of hex characters (not secret).
bool iv_bytes(Sm4Mode mode, const Args &args, Bytes &out) {
    const char *what = mode == Sm4Mode::ccm ? "the nonce" : "the IV";
    Bytes text;
    if (const std::string *nonce = args.get("nonce")) {
        if (args.has("iv") || args.has("iv-file")) {
            usage_error(kCommand, "give either --nonce or --iv, not both");
            return false;
        }
        text.append(reinterpret_cast<const unsigned char *>(nonce->data()), nonce->size());
    } else {
        if (!args.has("iv") && !args.has("iv-file")) {
            usage_error(kCommand, mode == Sm4Mode::ccm ? "ccm needs --nonce (or --iv)" : "%s needs --iv or --iv-file",
                        mode == Sm4Mode::ctr ? "ctr" : "gcm");
            return false;
        }
        bool given = false;
        if (!key_text(kCommand, args, "iv", "iv-file", KeyKind::Text, false, text, given)) return false;
    }
    if (!require_hex(kCommand, what, text)) return false;
    if (text.size() % 2 != 0) {
        error(kCommand, "%s is an odd number of hex characters", what);
        return false;
    }
    out.resize(text.size() / 2);
    StrToHex(out.data(), text.c_ustr(), static_cast<int>(out.size()));
    return true;
}

}  // namespace

int run_sm4_mode(Sm4Mode mode, bool encrypt, const Args &args, const std::string &path) {
    if (mode == Sm4Mode::ctr && (args.has("aad") || args.has("tag-len")))
        return usage_error(kCommand, "ctr takes no --aad or --tag-len: it does not authenticate");
    if (mode != Sm4Mode::ccm && args.has("nonce"))
        return usage_error(kCommand, "--nonce is ccm's; %s takes --iv", mode == Sm4Mode::ctr ? "ctr" : "gcm");
    Params p;
    p.mode = mode;
    p.encrypt = encrypt;
    p.binary = args.has("binary");
    p.aad_path = args.get("aad");
    if (p.aad_path && (*p.aad_path == "-" || p.aad_path->empty()) && (path == "-" || path.empty()))
        return usage_error(kCommand, "--aad and the input cannot both be standard input");
    if (!tag_length(args, p.tag_len)) return kExitUsage;

    Bytes key;
    if (!hex_key_text(kCommand, args, "key", "key-file", KeyKind::Secret, "the key", key)) return fail_exit();
    if (key.size() != 2 * kBlock) {
        error(kCommand, "the key is %llu hex characters; SM4 takes 32 (16 bytes)",
              static_cast<unsigned long long>(key.size()));
        return kExitFail;
    }
    StrToHex(p.key, key.c_ustr(), kBlock);
    if (!iv_bytes(mode, args, p.iv)) return fail_exit();
    if (!encrypt) output_is_secret();
    switch (mode) {
        case Sm4Mode::gcm:
            return Gcm().run(p, path);
        case Sm4Mode::ctr:
            return run_ctr(p, path);
        case Sm4Mode::ccm:
            break;
    }
    return run_ccm(p, path);
}

}  // namespace mvt::cli
