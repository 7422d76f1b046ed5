// morvetilcane: the library's functions from the shell, one subcommand per
// family. Reads a file argument or standard input, writes standard output
// (or --out FILE); failures go to standard error with the library's status
// and message.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "morvetilcane.h"
#include "os_text.h"

namespace {

// run takes its arguments as main does, with argv[0] the command's own name and argc counting it,
// and returns the process's exit status.
struct Command {
    const char *name;
    int (*run)(int, char **);
    const char *summary;
};

// One row gives a command its dispatch, its line in the top-level help and its page in the written
// docs. Rows are listed in this order, and names are matched whole, so an abbreviation such as
// "enc" is unknown.
const Command kCommands[] = {
    {"keygen", mvt::cli::cmd_keygen, "make an SM2 key pair (hex texts)"},
    {"sign", mvt::cli::cmd_sign, "SM2 signature of a message (Base64 of r || s)"},
    {"verify", mvt::cli::cmd_verify, "check an SM2 signature"},
    {"encrypt", mvt::cli::cmd_encrypt, "SM2 public-key encryption (Base64 of 04 || C1 || C2 || C3)"},
    {"decrypt", mvt::cli::cmd_decrypt, "SM2 decryption"},
    {"sm4", mvt::cli::cmd_sm4, "SM4 ecb|cbc|ctr|gcm|ccm under a hex key (Base64 ciphertext)"},
    {"envelope", mvt::cli::cmd_envelope, "the exported SM4 envelope keyed by a public-key text"},
    {"sm3", mvt::cli::cmd_sm3, "SM3 digests of files or standard input (streamed)"},
    {"hmac", mvt::cli::cmd_hmac, "HMAC-SM3 of files or standard input (streamed)"},
    {"keyx", mvt::cli::cmd_keyx, "demonstrate an SM2 key agreement between two new parties"},
    {"key", mvt::cli::cmd_key, "export or import keys as PEM or DER (OpenSSL's forms)"},
    {"rand", mvt::cli::cmd_rand, "random bytes from the system's generator (SM4 and HMAC keys)"},
};

// The top-level help: the commands, then every option taken here and by
// every command.
std::string top_help() {
    std::string text =
        "Usage: morvetilcane <command> [options] [FILE]\n"
        "       morvetilcane --help | --version | help <command>\n"
        "\n"
        "SM2, SM3 and SM4 from the shell. Input comes from FILE or, without one\n"
        "(or with '-'), from standard input; results go to standard output.\n"
        "Secrets (private keys, SM4 and HMAC keys) are read from files given\n"
        "with --prv-key-file or --key-file, never required on the command line;\n"
        "a key file holds the key's hex text, or its PEM or DER form.\n"
        "Inputs stream through in pieces (any size, constant memory), except\n"
        "for encrypt and decrypt, whose SM3 check value covers the whole message,\n"
        "and sm4 ccm (see sm4 --help, gcm decrypt too).\n"
        "\n"
        "Commands:\n";
    for (const auto &c : kCommands) {
        // The buffer holds just the padded name; the summary is appended to the string, so its
        // length is not bound by the 128 bytes. Each summary starts at column 12: two spaces, the
        // name padded to 9, one space. "sm4" gets six spaces of padding, and a name over 9
        // characters would push its summary out of line.
        char line[128];
        std::snprintf(line, sizeof line, "  %-9s ", c.name);
        text += std::string(line) + c.summary + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --help      print this help; 'morvetilcane help <command>' or\n"
        "              'morvetilcane <command> --help' describes a command\n"
        "  --version   print the version of the tool (the library's)\n";
    text += mvt::cli::kCommonOptionsHelp;
    text +=
        "\n"
        "Exit status: 0 success, 1 the operation failed (the library's status and\n"
        "message are printed on standard error), 2 a wrong command line.\n";
    return text;
}

void print_help(std::FILE *out) { mvt::cli::write_text(out, top_help().c_str()); }

// The build's hidden step: the man page and the completions into dir, from
// the help texts above and each command's --help.
int write_docs(const char *dir) {
    std::vector<mvt::cli::DocCommand> docs;
    for (const auto &c : kCommands) {
        std::string help;
        // run takes char **, which a string literal cannot fill, so the flag and the name are kept
        // in writable arrays.
        static char help_flag[] = "--help";
        std::string name = c.name;
        char *sub[] = {name.data(), help_flag, nullptr};
        // Capture is on just around the command's run. It must end before help goes out of scope
        // at the close of this turn, as the capture was given its address.
        mvt::cli::capture_help(&help);
        c.run(2, sub);
        mvt::cli::capture_help(nullptr);
        docs.push_back({c.name, c.summary, help});
    }
    return mvt::cli::write_docs(dir, top_help(), docs);
}

// Picks the action from argv[1] and returns the exit status. Help, the docs step and the version
// are tried before the table, so a command given one of those names would not be reached.
int run(int argc, char **argv) {
    if (argc < 2) {
        // Called with nothing, the help is a usage error: it goes to standard error with status 2,
        // so a pipe reading standard output gets none of it. Help that was asked for goes to
        // standard output with status 0.
        print_help(stderr);
        return mvt::cli::kExitUsage;
    }
    const char *name = argv[1];
    if (!std::strcmp(name, "-h") || !std::strcmp(name, "--help") || !std::strcmp(name, "help")) {
        // Only the word "help" takes a command name; "--help sign" prints the top-level help. So
        // does "help" with a name not in the table, as the loop below then finds no match.
        if (argc > 2 && std::strcmp(name, "help") == 0) {
            // "help <command>" is "<command> --help".
            static char help_flag[] = "--help";
            char *sub[] = {argv[2], help_flag, nullptr};
            for (const auto &c : kCommands)
                if (!std::strcmp(c.name, argv[2])) return c.run(2, sub);
        }
        print_help(stdout);
        return mvt::cli::kExitOk;
    }
    // Without exactly one directory after it, this falls through and is reported as an unknown
    // command.
    if (!std::strcmp(name, "--write-docs") && argc == 3) return write_docs(argv[2]);
    if (!std::strcmp(name, "--version")) {
        mvt::cli::say(stdout, "morvetilcane %s\n", mvt_version());
        return mvt::cli::kExitOk;
    }
    for (const auto &c : kCommands) {
        if (std::strcmp(c.name, name) != 0) continue;
        try {
            // The program's name is dropped: "morvetilcane sign a.txt" arrives with argc 3 and the
            // command sees argc 2, argv[0] "sign", argv[1] "a.txt".
            int rc = c.run(argc - 1, argv + 1);
            // Buffered output may meet a full disk or a closed pipe only when flushed, so success
            // is not reported before this. A command that already failed keeps its own status and
            // message.
            if (std::fflush(stdout) != 0 && rc == mvt::cli::kExitOk) {
                mvt::cli::error(c.name, "write error on standard output");
                rc = mvt::cli::kExitFail;
            }
            return rc;
        } catch (const std::bad_alloc &) {
            mvt::cli::error(c.name, "out of memory");
            return mvt::cli::kExitFail;
        }
    }
    mvt::cli::say(stderr, "morvetilcane: unknown command '%s'\n\n", mvt::cli::printable(name).c_str());
    print_help(stderr);
    return mvt::cli::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
    mvt::cli::protect_process();
    mvt::cli::set_binary_stdio();
#ifdef _WIN32
    // The UTF-16 command line, as UTF-8: the ANSI argv cannot hold every name.
    std::vector<std::string> utf8 = mvt::cli::utf8_arguments();
    // These pointers borrow the strings in utf8, so both vectors stand at main's scope, outlive
    // run, and utf8 must not change after this loop.
    std::vector<char *> wide_argv;
    for (std::string &a : utf8) wide_argv.push_back(a.data());
    wide_argv.push_back(nullptr);
    // An empty list means the command line could not be converted; the argv that main was given
    // then stays in use.
    if (!utf8.empty()) {
        argc = static_cast<int>(utf8.size());
        argv = wide_argv.data();
    }
#endif
    const int rc = run(argc, argv);
    // Reached on every return from run. An --out file already committed stays in place; one left
    // unfinished is closed without being put there, and its buffer is wiped.
    mvt::cli::abandon_output();
    mvt::cli::wipe_stdout_buffer();
    return rc;
}
