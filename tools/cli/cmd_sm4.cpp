// sm4 and envelope: SM4 under a hex key, and the exported envelope.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "cli.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

// Ciphertext text of n bytes: lengthEn64(L) characters with L <= n + 16,
// which must fit in an int.
constexpr std::size_t kMaxSm4Plain = std::size_t{INT_MAX} / 4 * 3 - 16 - 3;

std::size_t base64_len(std::size_t n) { return 4 * ((n + 2) / 3); }

// Encrypts with op and prints the Base64 text; decrypts with op and prints
// the bytes. op has the facade's signature, bound to key (and IV) already.
template <typename Op>
int run_encrypt(const char *command, const char *op_name, const std::string &path, Op op) {
    Bytes plain;
    if (!read_all(command, path, kMaxSm4Plain, plain)) return fail_exit();
    std::size_t padded = plain.size() - plain.size() % 16 + 16;
    Bytes cipher(base64_len(padded) + 1);
    int rc = op(plain.c_ustr(), static_cast<int>(plain.size()), cipher.data());
    if (rc < 0) return report_status(command, op_name, rc);
    return write_out(command, cipher.data(), static_cast<std::size_t>(rc)) && write_out(command, "\n", 1) &&
                   finish_output(command)
               ? kExitOk
               : kExitFail;
}

template <typename Op>
int run_decrypt(const char *command, const char *op_name, const std::string &path, Op op) {
    Bytes text;
    if (!read_all(command, path, kMaxFacadeInput, text)) return fail_exit();
    text.trim_trailing_space();
    // The plaintext and its terminator fit in the decoded length (padding
    // takes at least one byte).
    Bytes plain(std::max<std::size_t>(base64_decoded_len(text), 1));
    int rc = op(text.c_ustr(), static_cast<int>(text.size()), plain.data());
    if (rc < 0) return report_status(command, op_name, rc);
    return write_out(command, plain.data(), static_cast<std::size_t>(rc)) && finish_output(command) ? kExitOk
                                                                                                    : kExitFail;
}

bool direction(const char *command, const std::string &word, bool &encrypt) {
    if (word == "encrypt" || word == "enc") {
        encrypt = true;
        return true;
    }
    if (word == "decrypt" || word == "dec") {
        encrypt = false;
        return true;
    }
    usage_error(command, "expected 'encrypt' or 'decrypt', not '%s'", word.c_str());
    return false;
}

}  // namespace

int cmd_sm4(int argc, char **argv) {
    static const OptionDef defs[] = {{"key", true}, {"key-file", true}, {"iv", true}, {"iv-file", true}};
    Args args;
    if (!parse_args("sm4", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane sm4 ecb|cbc encrypt|decrypt (--key-file FILE | --key HEX)\n"
            "                        [--iv HEX | --iv-file FILE] [FILE]\n"
            "\n"
            "SM4 with padding to whole 16-byte blocks (1 to 16 bytes of value n, a full\n"
            "block when the input is a multiple of 16). 'encrypt' reads bytes and prints\n"
            "the ciphertext as one line of Base64; 'decrypt' reads such a text (trailing\n"
            "white space is ignored) and writes the bytes.\n"
            "The whole input and its result are held in memory: about 2.4 times the\n"
            "input to encrypt, 1.8 times the text to decrypt; at most 1.5 GiB of input\n"
            "to encrypt.\n"
            "\n"
            "  --key-file FILE  file holding the key text: 32 hex characters (16 bytes)\n"
            "  --key HEX        the key text itself (visible to other users: prefer\n"
            "                   --key-file)\n"
            "  --iv HEX         cbc: the IV text, 32 hex characters (not secret)\n"
            "  --iv-file FILE   cbc: a file holding the IV text\n");
    if (args.positional.size() < 2 || args.positional.size() > 3)
        return usage_error("sm4", "expected: sm4 ecb|cbc encrypt|decrypt [FILE]");
    const std::string &mode = args.positional[0];
    bool cbc = false;
    if (mode == "cbc")
        cbc = true;
    else if (mode != "ecb")
        return usage_error("sm4", "mode must be 'ecb' or 'cbc', not '%s'", mode.c_str());
    bool encrypt = false;
    if (!direction("sm4", args.positional[1], encrypt)) return kExitUsage;
    std::string path = args.positional.size() == 3 ? args.positional[2] : "-";

    Bytes key, iv;
    bool given = false;
    if (!hex_key_text("sm4", args, "key", "key-file", KeyKind::Secret, "the key", key)) return fail_exit();
    if (!key_text("sm4", args, "iv", "iv-file", KeyKind::Text, true, iv, given)) return fail_exit();
    if (cbc && !given) return usage_error("sm4", "cbc needs --iv or --iv-file");
    if (!cbc && given) return usage_error("sm4", "ecb takes no IV");
    if (cbc && !require_hex("sm4", "the IV", iv)) return fail_exit();

    unsigned char *k = key.c_ustr();
    unsigned char *v = iv.c_ustr();
    if (encrypt && !cbc)
        return run_encrypt("sm4", "sm4_ecb_encrypt_key", path, [&](unsigned char *in, int n, unsigned char *out) {
            return sm4_ecb_encrypt_key(k, in, n, out);
        });
    if (encrypt)
        return run_encrypt("sm4", "sm4_cbc_encrypt_key", path, [&](unsigned char *in, int n, unsigned char *out) {
            return sm4_cbc_encrypt_key(k, v, in, n, out);
        });
    if (!cbc)
        return run_decrypt("sm4", "sm4_ecb_decrypt_key", path, [&](unsigned char *in, int n, unsigned char *out) {
            return sm4_ecb_decrypt_key(k, in, n, out);
        });
    return run_decrypt("sm4", "sm4_cbc_decrypt_key", path, [&](unsigned char *in, int n, unsigned char *out) {
        return sm4_cbc_decrypt_key(k, v, in, n, out);
    });
}

int cmd_envelope(int argc, char **argv) {
    static const OptionDef defs[] = {{"pub-key", true}, {"pub-key-file", true}};
    Args args;
    if (!parse_args("envelope", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane envelope encrypt|decrypt (--pub-key TEXT | --pub-key-file FILE)\n"
            "                             [FILE]\n"
            "\n"
            "The library's two exported entry points, gm_ecb_encrypt_key and\n"
            "gm_ecb_decrypt_key: SM4-ECB under a 16-byte key picked from the characters\n"
            "of the public-key text (at least 128 characters; the whole text counts, so\n"
            "letter case matters). Anyone who holds the public-key text can decrypt:\n"
            "this hides data, it does not encrypt it to a recipient.\n"
            "'encrypt' prints one line of Base64; 'decrypt' reads such a text (trailing\n"
            "white space is ignored) and writes the bytes.\n"
            "The whole input and its result are held in memory.\n");
    if (args.positional.empty() || args.positional.size() > 2)
        return usage_error("envelope", "expected: envelope encrypt|decrypt [FILE]");
    bool encrypt = false;
    if (!direction("envelope", args.positional[0], encrypt)) return kExitUsage;
    std::string path = args.positional.size() == 2 ? args.positional[1] : "-";

    Bytes pub;
    bool given = false;
    // No hex check: the text is hashed as written, whatever its characters.
    if (!key_text("envelope", args, "pub-key", "pub-key-file", KeyKind::Public, false, pub, given)) return fail_exit();
    unsigned char *k = pub.c_ustr();
    if (encrypt)
        return run_encrypt("envelope", "gm_ecb_encrypt_key", path, [&](unsigned char *in, int n, unsigned char *out) {
            return gm_ecb_encrypt_key(k, in, n, out);
        });
    return run_decrypt("envelope", "gm_ecb_decrypt_key", path,
                       [&](unsigned char *in, int n, unsigned char *out) { return gm_ecb_decrypt_key(k, in, n, out); });
}

}  // namespace mvt::cli
