// sm4 and envelope a run at a time, through the library's public calls.
//
// The input is read a run of kRun bytes (Base64: kRunChars characters)
// ahead, so that the last run is known when it is reached. Every run but the
// last is whole blocks: ZelvoSM4_crypt_ecb and ZelvoSM4_crypt_cbc transform
// it and the tool keeps what it needs of their padding. Encryption drops the
// block of padding those calls add and takes the CBC chain from the run's
// own last ciphertext block. Decryption appends a block that decrypts to
// zeros (E(C_last) in CBC, E(0) in ECB), whose padding byte 0 removes
// nothing, and puts the chain back to C_last. The last run goes through the
// facade's operation (sm4_*_key, gm_ecb_*_key) with the chained IV as its IV
// text, so that its padding, its Base64 and its failures (statuses and
// messages) are the facade's own. kRun is a multiple of 48 bytes: each run's
// Base64 is whole groups, the concatenation is the one text the facade
// writes for the whole input, and kRunChars characters decode to whole
// blocks.
#include "sm4_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "run_reader.h"

namespace mvt::cli {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kRun = 3 * (std::size_t{1} << 16);
constexpr std::size_t kRunChars = kRun / 3 * 4;
static_assert(kRun % 48 == 0);

class Sm4Stream {
public:
    // checked: the key texts passed the facade's checks, and are read here.
    Sm4Stream(const Sm4Job &job, bool checked) : job_(job) {
        if (!checked) return;
        if (job.envelope) {
            unsigned char picked[32];
            get_sm4key(get_hashCode(job.key_text), job.key_text, picked);
            StrToHex(key_, picked, 16);
            mvt::secure_wipe(picked, sizeof picked);
        } else {
            StrToHex(key_, job.key_text, 16);
        }
        if (job.iv_text) StrToHex(iv_, job.iv_text, 16);
        if (!job.encrypt) {
            // The block appended to an ECB run: E(0) decrypts to zeros.
            unsigned char zero[kBlock] = {0}, e[2 * kBlock];
            ZelvoSM4_crypt_ecb(key_, 1, kBlock, zero, e);
            std::memcpy(zero_block_, e, kBlock);
        }
    }
    ~Sm4Stream() {
        mvt::secure_wipe(key_, sizeof key_);
        mvt::secure_wipe(iv_, sizeof iv_);
    }

    int run(const std::string &path) {
        Input in;
        if (!in.open(job_.command, path)) return fail_exit();
        Progress progress(job_.encrypt ? "encrypting" : "decrypting", in.size_hint());
        const bool text_in = !job_.encrypt && !job_.binary;
        RunReader reader(in, progress, text_in);
        const std::size_t unit = text_in ? kRunChars : kRun;
        Bytes cur(unit + kBlock), next(unit + kBlock);
        std::size_t cur_len = 0, next_len = 0;
        if (!reader.fill(cur.data(), unit, cur_len)) return fail_exit();
        if (cur_len == unit && !reader.fill(next.data(), unit, next_len)) return fail_exit();
        // The facade takes a last run that is more than its padding: a last
        // run of less than three blocks (64 characters) takes three more
        // from the run before it.
        const std::size_t tail = text_in ? 64 : 48;
        while (cur_len == unit && next_len > 0) {
            if (!job_.encrypt && next_len < tail) {
                Bytes last(2 * tail);
                last.resize(0);
                last.append(cur.data() + unit - tail, tail);
                last.append(next.data(), next_len);
                if (!decrypt_run(cur.data(), unit - tail)) return fail_exit();
                return decrypt_last(last.data(), last.size()) && finish_output(job_.command) ? kExitOk : fail_exit();
            }
            if (!(job_.encrypt ? encrypt_run(cur.data()) : decrypt_run(cur.data(), unit))) return fail_exit();
            std::swap(cur, next);
            cur_len = next_len;
            next_len = 0;
            if (cur_len == unit && !reader.fill(next.data(), unit, next_len)) return fail_exit();
        }
        if (!(job_.encrypt ? encrypt_last(cur.data(), cur_len) : decrypt_last(cur.data(), cur_len))) return fail_exit();
        return finish_output(job_.command) ? kExitOk : kExitFail;
    }

    const char *op_name() const {
        if (job_.envelope) return job_.encrypt ? "gm_ecb_encrypt_key" : "gm_ecb_decrypt_key";
        if (job_.iv_text) return job_.encrypt ? "sm4_cbc_encrypt_key" : "sm4_cbc_decrypt_key";
        return job_.encrypt ? "sm4_ecb_encrypt_key" : "sm4_ecb_decrypt_key";
    }

    // The facade's operation on n bytes (a text to decrypt), from the chain
    // reached so far; its status.
    int facade(unsigned char *in, int n, unsigned char *out) {
        unsigned char chained[2 * kBlock + 1];
        HexToStr(chained, iv_, kBlock);
        return facade(in, n, out, chained);
    }
    int facade(unsigned char *in, int n, unsigned char *out, unsigned char *iv_text) {
        int rc;
        if (job_.envelope)
            rc = job_.encrypt ? gm_ecb_encrypt_key(job_.key_text, in, n, out)
                              : gm_ecb_decrypt_key(job_.key_text, in, n, out);
        else if (job_.iv_text)
            rc = job_.encrypt ? sm4_cbc_encrypt_key(job_.key_text, iv_text, in, n, out)
                              : sm4_cbc_decrypt_key(job_.key_text, iv_text, in, n, out);
        else
            rc = job_.encrypt ? sm4_ecb_encrypt_key(job_.key_text, in, n, out)
                              : sm4_ecb_decrypt_key(job_.key_text, in, n, out);
        return rc;
    }

private:
    // Raw ciphertext bytes or their Base64 text, written.
    bool write_cipher(const unsigned char *p, std::size_t n, bool last) {
        if (job_.binary) return write_out(job_.command, p, n);
        text_.resize(4 * ((n + 2) / 3) + 1);
        const int32_t len = iBase64Encode(p, static_cast<int32_t>(n), text_.data());
        return write_out(job_.command, text_.data(), static_cast<std::size_t>(len)) &&
               (!last || write_out(job_.command, "\n", 1));
    }

    bool encrypt_run(unsigned char *plain) {
        out_.resize(kRun + kBlock + 1);
        if (job_.iv_text) {
            ZelvoSM4_crypt_cbc(key_, 1, kRun, iv_, plain, out_.data());
            std::memcpy(iv_, out_.data() + kRun - kBlock, kBlock);  // not the padding's block
        } else {
            ZelvoSM4_crypt_ecb(key_, 1, kRun, plain, out_.data());
        }
        return write_cipher(out_.data(), kRun, false);
    }

    bool encrypt_last(unsigned char *plain, std::size_t n) {
        if (n == 0) {
            // Nothing at all to encrypt: the facade's own refusal.
            unsigned char none[1] = {0}, text[64];
            report_status(job_.command, op_name(), facade(none, 0, text));
            return false;
        }
        out_.resize(n + kBlock + 1);
        const int len = job_.iv_text ? ZelvoSM4_crypt_cbc(key_, 1, static_cast<int>(n), iv_, plain, out_.data())
                                     : ZelvoSM4_crypt_ecb(key_, 1, static_cast<int>(n), plain, out_.data());
        return write_cipher(out_.data(), static_cast<std::size_t>(len), true);
    }

    // A run of whole blocks: n bytes, or n characters (a multiple of 64)
    // decoded first.
    bool decrypt_run(unsigned char *in, std::size_t n) {
        unsigned char *cipher = in;
        std::size_t len = n;
        if (!job_.binary) {
            len = n / 4 * 3;
            const int32_t got = iBase64Decode(in, static_cast<int32_t>(n), in);
            if (got != static_cast<int32_t>(len)) {
                // Not Base64: the facade reports it, on this run's text.
                out_.resize(n + 1);
                report_status(job_.command, op_name(), facade(in, static_cast<int>(n), out_.data()));
                return false;
            }
        }
        unsigned char chain[kBlock];
        std::memcpy(chain, cipher + len - kBlock, kBlock);
        if (job_.iv_text) {
            unsigned char e[2 * kBlock];
            ZelvoSM4_crypt_ecb(key_, 1, kBlock, chain, e);
            std::memcpy(cipher + len, e, kBlock);
        } else {
            std::memcpy(cipher + len, zero_block_, kBlock);
        }
        const int whole = static_cast<int>(len + kBlock);
        out_.resize(len + kBlock + 1);
        const int got = job_.iv_text ? ZelvoSM4_crypt_cbc(key_, 0, whole, iv_, cipher, out_.data())
                                     : ZelvoSM4_crypt_ecb(key_, 0, whole, cipher, out_.data());
        if (job_.iv_text) std::memcpy(iv_, chain, kBlock);
        if (got != whole) {
            error(job_.command, "internal error: a run did not decrypt to whole blocks");
            return false;
        }
        return write_out(job_.command, out_.data(), len);
    }

    bool decrypt_last(unsigned char *in, std::size_t n) {
        Bytes encoded;
        unsigned char *text = in;
        std::size_t text_len = n;
        if (job_.binary && n > 0) {
            encoded.resize(4 * ((n + 2) / 3) + 1);
            text_len = static_cast<std::size_t>(iBase64Encode(in, static_cast<int32_t>(n), encoded.data()));
            text = encoded.data();
        }
        out_.resize(text_len + 1);
        const int rc = facade(text, static_cast<int>(text_len), out_.data());
        if (rc < 0) {
            report_status(job_.command, op_name(), rc);
            return false;
        }
        return write_out(job_.command, out_.data(), static_cast<std::size_t>(rc));
    }

    const Sm4Job &job_;
    unsigned char key_[kBlock] = {0}, iv_[kBlock] = {0}, zero_block_[kBlock] = {0};
    Bytes out_, text_;
};

}  // namespace

int run_sm4_stream(const Sm4Job &job, const std::string &path) {
    // The key and IV texts first, by the facade itself (the same checks and
    // statuses in both directions): a one-byte encryption before anything
    // is read. A text too short for it is never read as a key here.
    unsigned char probe[1] = {0}, text[32];
    Sm4Job encrypting = job;
    encrypting.encrypt = true;
    Sm4Stream checker(encrypting, false);
    if (const int rc = checker.facade(probe, 1, text, job.iv_text); rc < 0) {
        encrypting.encrypt = job.encrypt;
        report_status(job.command, Sm4Stream(encrypting, false).op_name(), rc);
        return kExitFail;
    }
    if (!job.encrypt) output_is_secret();
    return Sm4Stream(job, true).run(path);
}

}  // namespace mvt::cli
