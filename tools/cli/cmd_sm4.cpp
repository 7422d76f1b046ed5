// sm4 and envelope: SM4 under a hex key, and the exported envelope; ecb,
// cbc and the envelope streamed a run at a time (sm4_stream.cpp), ctr, gcm
// and ccm through the library's binary calls (sm4_modes.cpp).
#include <iterator>
#include <string>

#include "cli.h"
#include "sm4_modes.h"
#include "sm4_stream.h"

namespace mvt::cli {
namespace {

// The envelope help's paragraph on memory.
#define SM4_STREAMING_HELP                                                         \
    "The input streams through in runs of 192 KiB: constant memory at any size.\n" \
    "A failure found late (a damaged or truncated ciphertext, a wrong key: the\n"  \
    "padding is in the last block) stops the output there, on standard output\n"   \
    "after the runs before it; with --out nothing is written.\n"

// The comparison is case-sensitive, so 'Encrypt' is refused. encrypt is written only when the
// result is true; on false the usage error has already been raised, and the caller just returns
// kExitUsage.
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

// Checks the words first, mode before direction, and only then turns to the key, so a mistyped
// mode is reported without a key file being read. ctr, gcm and ccm leave for run_sm4_mode with the
// parsed options as they are; ecb and cbc have their key and IV fetched here and go to
// run_sm4_stream as an Sm4Job. Wrong usage returns a usage error, a key or IV that cannot be used
// returns fail_exit().
int cmd_sm4(int argc, char **argv) {
    // One table serves the five modes, so parsing accepts, say, --tag-len with ecb; whether an
    // option suits the mode is tested further down. The flag is true for an option that takes a
    // value; --binary is the one that takes none.
    static const OptionDef defs[] = {{"key", true},   {"key-file", true}, {"iv", true},      {"iv-file", true},
                                     {"nonce", true}, {"aad", true},      {"tag-len", true}, {"binary", false}};
    Args args;
    if (!parse_args("sm4", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    // Answered before the words are counted, so 'sm4 --help' works without a mode or a direction.
    if (args.help)
        return print_help(
            "Usage: morvetilcane sm4 ecb|cbc encrypt|decrypt (--key-file FILE | --key HEX)\n"
            "                        [--iv HEX | --iv-file FILE] [--binary] [FILE]\n"
            "       morvetilcane sm4 ctr encrypt|decrypt KEY --iv HEX [--binary] [FILE]\n"
            "       morvetilcane sm4 gcm encrypt|decrypt KEY --iv HEX [--aad FILE]\n"
            "                        [--tag-len N] [--binary] [FILE]\n"
            "       morvetilcane sm4 ccm encrypt|decrypt KEY --nonce HEX [--aad FILE]\n"
            "                        [--tag-len N] [--binary] [FILE]\n"
            "\n"
            "KEY is --key-file FILE or --key HEX; --iv-file FILE may stand for --iv HEX.\n"
            "'encrypt' reads bytes and prints the ciphertext as one line of Base64;\n"
            "'decrypt' reads such a text (trailing white space is ignored) and writes\n"
            "the bytes.\n"
            "ecb, cbc: padding to whole 16-byte blocks (1 to 16 bytes of value n, a full\n"
            "block when the input is a multiple of 16).\n"
            "ctr: the counter mode, as long as the input, no padding; the IV is the\n"
            "first counter block, counted up as a 128-bit big-endian number.\n"
            "gcm, ccm: authenticated encryption. 'encrypt' writes the ciphertext (as\n"
            "long as the input) followed by the tag over it and the --aad bytes;\n"
            "'decrypt' takes that and writes the plaintext only if the tag matches (a\n"
            "wrong key, IV, nonce or AAD, or a changed byte: status -3205).\n"
            "ctr, gcm and ccm: never use an IV (nonce) twice under one key.\n"
            "\n"
            "ecb, cbc, ctr and gcm stream the input through in runs of 192 KiB: constant\n"
            "memory at any size. A failure found late in ecb or cbc (a damaged or\n"
            "truncated ciphertext, a wrong key: the padding is in the last block) stops\n"
            "the output there, on standard output after the runs before it; with --out\n"
            "nothing is written.\n"
            "gcm decrypt gives out no plaintext before the tag has matched: with --out\n"
            "it writes the file in constant memory and puts it in place only then; to\n"
            "standard output it holds the plaintext in memory, at most 64 MiB (a larger\n"
            "ciphertext needs --out).\n"
            "ccm holds the input in memory: its first block carries the length, and the\n"
            "library takes the input in one call (a 13-byte nonce allows under 64 KiB).\n"
            "\n"
            "  --key-file FILE  file holding the key text: 32 hex characters (16 bytes;\n"
            "                   'morvetilcane rand --hex 16' makes one)\n"
            "  --key HEX        the key text itself (visible to other users: prefer\n"
            "                   --key-file)\n"
            "  --iv HEX         the IV in hex (not secret): cbc, ctr 16 bytes; gcm 1 byte\n"
            "                   or more, 12 the usual\n"
            "  --iv-file FILE   a file holding the IV text\n"
            "  --nonce HEX      ccm: the nonce in hex, 7 to 13 bytes\n"
            "  --aad FILE       gcm, ccm: associated data, authenticated, not encrypted\n"
            "  --tag-len N      gcm: 16 (the default), 15 to 12, 8 or 4 bytes; ccm: 16\n"
            "                   (the default) down to 4, even\n"
            "  --binary         raw ciphertext bytes out of 'encrypt' and into\n"
            "                   'decrypt' instead of Base64 (as openssl enc writes them)\n");
    // Mode and direction are required, the input is optional: 'sm4 cbc encrypt' passes with 2
    // words, while two file names after it make 4 and are refused.
    if (args.positional.size() < 2 || args.positional.size() > 3)
        return usage_error("sm4", "expected: sm4 ecb|cbc|ctr|gcm|ccm encrypt|decrypt [FILE]");
    const std::string &mode = args.positional[0];
    bool encrypt = false;
    // The later choices rest on this test: the dispatch takes what is neither ctr nor gcm as ccm,
    // and after it what is not cbc runs as ecb. A new mode needs its own case there too; added
    // here alone, it would run as ecb.
    const bool known = mode == "ecb" || mode == "cbc" || mode == "ctr" || mode == "gcm" || mode == "ccm";
    if (!known) return usage_error("sm4", "mode must be ecb, cbc, ctr, gcm or ccm, not '%s'", mode.c_str());
    if (!direction("sm4", args.positional[1], encrypt)) return kExitUsage;
    std::string path = args.positional.size() == 3 ? args.positional[2] : "-";
    // These modes return before a key or IV is fetched here; run_sm4_mode gets args whole and has
    // to take the key, IV or nonce and the other options from it.
    if (mode == "ctr" || mode == "gcm" || mode == "ccm") {
        const Sm4Mode m = mode == "ctr" ? Sm4Mode::ctr : mode == "gcm" ? Sm4Mode::gcm : Sm4Mode::ccm;
        return run_sm4_mode(m, encrypt, args, path);
    }
    const bool cbc = mode == "cbc";
    // Refuses options that belong to the other modes instead of ignoring them: 'sm4 cbc encrypt
    // --aad f' ends with "cbc takes no --aad". --iv is not in the list because cbc needs it and
    // ecb forbids it; given decides that below.
    for (const char *opt : {"nonce", "aad", "tag-len"})
        if (args.has(opt)) return usage_error("sm4", "%s takes no --%s", mode.c_str(), opt);

    // job borrows pointers into both buffers, so they must outlive run_sm4_stream and stay
    // unmodified once job is built.
    Bytes key, iv;
    bool given = false;
    if (!hex_key_text("sm4", args, "key", "key-file", KeyKind::Secret, "the key", key)) return fail_exit();
    // A missing IV is no error at this point, since ecb has none; given records whether one was
    // named, and the next two lines judge that against the mode.
    if (!key_text("sm4", args, "iv", "iv-file", KeyKind::Text, true, iv, given)) return fail_exit();
    if (cbc && !given) return usage_error("sm4", "cbc needs --iv or --iv-file");
    if (!cbc && given) return usage_error("sm4", "ecb takes no IV");
    // The IV was fetched as plain text, so its digits are checked here, and only for cbc, the one
    // mode of the two that uses it.
    if (cbc && !require_hex("sm4", "the IV", iv)) return fail_exit();

    // Key and IV are handed on as hex text, not decoded to bytes as hmac does with its key. A null
    // IV goes with ecb. The fourth member, which cmd_envelope sets to true, keeps its default
    // here, which is why encrypt is assigned by name.
    Sm4Job job{"sm4", key.c_ustr(), cbc ? iv.c_ustr() : nullptr};
    job.encrypt = encrypt;
    job.binary = args.has("binary");
    return run_sm4_stream(job, path);
}

// Takes the same road as ecb in cmd_sm4, through run_sm4_stream, but with the public-key text in
// the place of the key and without a mode word, so the direction is the first positional and the
// input the second.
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
    // key_text needs somewhere to put its answer; unlike the IV in cmd_sm4, the text is not
    // optional here, so the value is not looked at afterwards.
    bool given = false;
    // No hex check: the text is hashed as written, whatever its characters.
    if (!key_text("envelope", args, "pub-key", "pub-key-file", KeyKind::Public, false, pub, given)) return fail_exit();
    // The null pointer means no IV, as for ecb, and the true sets this job apart from those of
    // cmd_sm4. The pointer borrows from pub, which has to live until the run returns.
    Sm4Job job{"envelope", pub.c_ustr(), nullptr, true, encrypt};
    job.binary = args.has("binary");
    return run_sm4_stream(job, path);
}

}  // namespace mvt::cli
