// sm3 and hmac: digests and MACs streamed through the library's context
// functions, so inputs of any size take constant memory.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

constexpr std::size_t kChunk = 1 << 16;

// Feeds one input through update(buf, n) in chunks; reports open and read
// errors and returns false on them.
template <typename Update>
bool stream_input(const char *command, const std::string &path, Update update) {
    Input in;
    if (!in.open(command, path)) return false;
    Progress progress(path == "-" ? "standard input" : path.c_str(), in.size_hint());
    static unsigned char buf[kChunk];
    mvt::WipeOnExit<decltype(buf)> wipe(buf);  // on every way out
    for (;;) {
        std::size_t got = 0;
        if (!in.read(buf, sizeof buf, got)) return false;
        if (got == 0) break;
        update(buf, static_cast<int>(got));  // got <= 2^16
        progress.advance(got);
    }
    return true;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;  // caller checked is_hex
}

}  // namespace

int cmd_sm3(int argc, char **argv) {
    Args args;
    if (!parse_args("sm3", argc, argv, 1, nullptr, 0, args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane sm3 [FILE...]\n"
            "\n"
            "Prints the SM3 digest of each FILE (standard input without one, or for\n"
            "'-') as 64 lower-case hex characters, two spaces and the name, like\n"
            "sha256sum, and escapes a name as it does: a line feed, CR or backslash\n"
            "in it is written \\n, \\r, \\\\ and its line starts with a backslash.\n"
            "Inputs are streamed in 64 KiB pieces: any size, constant memory.\n"
            "A file that cannot be read is reported and skipped; the exit status is\n"
            "then 1.\n");
    std::vector<std::string> inputs = args.positional;
    if (inputs.empty()) inputs.push_back("-");
    int rc = kExitOk;
    for (const auto &path : inputs) {
        sm3_context ctx;
        sm3_starts(&ctx);
        if (!stream_input("sm3", path, [&](unsigned char *p, int n) { sm3_update(&ctx, p, n); })) {
            rc = fail_exit();
            continue;
        }
        unsigned char digest[32];
        sm3_finish(&ctx, digest);
        if (!write_line("sm3", checksum_line(to_hex_lower(digest, 32), path))) return fail_exit();
    }
    return finish_output("sm3") ? rc : kExitFail;
}

int cmd_hmac(int argc, char **argv) {
    static const OptionDef defs[] = {{"key", true}, {"key-file", true}, {"raw-key-file", true}};
    Args args;
    if (!parse_args("hmac", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane hmac (--key-file FILE | --raw-key-file FILE | --key HEX)\n"
            "                         [FILE...]\n"
            "\n"
            "Prints HMAC-SM3 (RFC 2104; keys over 64 bytes are hashed first) of each\n"
            "FILE (standard input without one, or for '-') as 64 lower-case hex\n"
            "characters, two spaces and the name (escaped as sm3 --help says).\n"
            "Inputs are streamed: constant memory.\n"
            "\n"
            "  --key-file FILE      file holding the key as hex text (any even length\n"
            "                       but 0)\n"
            "  --raw-key-file FILE  file whose bytes are the key (1 byte to 1 MiB)\n"
            "  --key HEX            the key as hex text on the command line (visible to\n"
            "                       other users: prefer a key file)\n");
    int given_count = args.has("key") + args.has("key-file") + args.has("raw-key-file");
    if (given_count != 1) return usage_error("hmac", "give exactly one of --key-file, --raw-key-file, --key");

    Bytes key;
    if (const std::string *raw = args.get("raw-key-file")) {
        if (!read_all("hmac", *raw, 1 << 20, key, true)) return fail_exit();
    } else {
        Bytes text;
        if (!hex_key_text("hmac", args, "key", "key-file", KeyKind::Secret, "the key", text)) return fail_exit();
        if (text.size() % 2) {
            error("hmac", "the key text has an odd number of hex digits");
            return fail_exit();
        }
        key.resize(text.size() / 2);
        for (std::size_t i = 0; i < key.size(); ++i)
            key.data()[i] =
                static_cast<unsigned char>(hex_value(text.data()[2 * i]) << 4 | hex_value(text.data()[2 * i + 1]));
    }
    // An empty key file is a mistake, not a key: HMAC would run without one.
    if (key.empty()) {
        error("hmac", "the key is empty");
        return fail_exit();
    }

    std::vector<std::string> inputs = args.positional;
    if (inputs.empty()) inputs.push_back("-");
    int rc = kExitOk;
    for (const auto &path : inputs) {
        sm3_context ctx;
        mvt::WipeOnExit<sm3_context> wipe(ctx);  // holds the key in its pads
        sm3_hmac_starts(&ctx, key.c_ustr(), static_cast<int>(key.size()));
        if (!stream_input("hmac", path, [&](unsigned char *p, int n) { sm3_hmac_update(&ctx, p, n); })) {
            rc = fail_exit();
            continue;
        }
        unsigned char mac[32];
        sm3_hmac_finish(&ctx, mac);
        if (!write_line("hmac", checksum_line(to_hex_lower(mac, 32), path))) return fail_exit();
    }
    return finish_output("hmac") ? rc : kExitFail;
}

}  // namespace mvt::cli
