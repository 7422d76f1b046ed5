// sm4 and envelope: SM4 under a hex key, and the exported envelope, both
// streamed a run at a time (sm4_stream.cpp).
#include <iterator>
#include <string>

#include "cli.h"
#include "sm4_stream.h"

namespace mvt::cli {
namespace {

// The help's paragraph on memory, shared by sm4 and envelope.
#define SM4_STREAMING_HELP                                                         \
    "The input streams through in runs of 192 KiB: constant memory at any size.\n" \
    "A failure found late (a damaged or truncated ciphertext, a wrong key: the\n"  \
    "padding is in the last block) stops the output there, on standard output\n"   \
    "after the runs before it; with --out nothing is written.\n"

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
    static const OptionDef defs[] = {
        {"key", true}, {"key-file", true}, {"iv", true}, {"iv-file", true}, {"binary", false}};
    Args args;
    if (!parse_args("sm4", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane sm4 ecb|cbc encrypt|decrypt (--key-file FILE | --key HEX)\n"
            "                        [--iv HEX | --iv-file FILE] [--binary] [FILE]\n"
            "\n"
            "SM4 with padding to whole 16-byte blocks (1 to 16 bytes of value n, a full\n"
            "block when the input is a multiple of 16). 'encrypt' reads bytes and prints\n"
            "the ciphertext as one line of Base64; 'decrypt' reads such a text (trailing\n"
            "white space is ignored) and writes the bytes.\n" SM4_STREAMING_HELP
            "\n"
            "  --key-file FILE  file holding the key text: 32 hex characters (16 bytes;\n"
            "                   'morvetilcane rand --hex 16' makes one)\n"
            "  --key HEX        the key text itself (visible to other users: prefer\n"
            "                   --key-file)\n"
            "  --iv HEX         cbc: the IV text, 32 hex characters (not secret)\n"
            "  --iv-file FILE   cbc: a file holding the IV text\n"
            "  --binary         raw ciphertext bytes out of 'encrypt' and into\n"
            "                   'decrypt' instead of Base64 (as openssl enc writes them)\n");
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

    Sm4Job job{"sm4", key.c_ustr(), cbc ? iv.c_ustr() : nullptr};
    job.encrypt = encrypt;
    job.binary = args.has("binary");
    return run_sm4_stream(job, path);
}

int cmd_envelope(int argc, char **argv) {
    static const OptionDef defs[] = {{"pub-key", true}, {"pub-key-file", true}, {"binary", false}};
    Args args;
    if (!parse_args("envelope", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane envelope encrypt|decrypt (--pub-key TEXT | --pub-key-file FILE)\n"
            "                             [--binary] [FILE]\n"
            "\n"
            "The library's two exported entry points, gm_ecb_encrypt_key and\n"
            "gm_ecb_decrypt_key: SM4-ECB under a 16-byte key picked from the characters\n"
            "of the public-key text (at least 128 characters; the whole text counts, so\n"
            "letter case matters). Anyone who holds the public-key text can decrypt:\n"
            "this hides data, it does not encrypt it to a recipient.\n"
            "'encrypt' prints one line of Base64; 'decrypt' reads such a text (trailing\n"
            "white space is ignored) and writes the bytes.\n" SM4_STREAMING_HELP
            "\n"
            "  --pub-key TEXT       the public-key text (not secret)\n"
            "  --pub-key-file FILE  a file holding it (its hex text, or the key's PEM or\n"
            "                       DER form)\n"
            "  --binary             raw ciphertext bytes out of 'encrypt' and into\n"
            "                       'decrypt' instead of Base64\n");
    if (args.positional.empty() || args.positional.size() > 2)
        return usage_error("envelope", "expected: envelope encrypt|decrypt [FILE]");
    bool encrypt = false;
    if (!direction("envelope", args.positional[0], encrypt)) return kExitUsage;
    std::string path = args.positional.size() == 2 ? args.positional[1] : "-";

    Bytes pub;
    bool given = false;
    // No hex check: the text is hashed as written, whatever its characters.
    if (!key_text("envelope", args, "pub-key", "pub-key-file", KeyKind::Public, false, pub, given)) return fail_exit();
    Sm4Job job{"envelope", pub.c_ustr(), nullptr, true, encrypt};
    job.binary = args.has("binary");
    return run_sm4_stream(job, path);
}

}  // namespace mvt::cli
