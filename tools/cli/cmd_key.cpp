// key export, key import: our key texts to and from the PEM and DER key
// files of OpenSSL and other toolkits.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "passphrase.h"

namespace mvt::cli {
namespace {

// Moves SM2 keys between hex key texts and PEM or DER key files. cmd_key picks the subcommand and
// passes on the remaining arguments. Export settles the options first, then reads the keys, and
// the presence of a private key and of --encrypt selects one of three library calls that fill a
// shared buffer. Import reads the whole input, lets the library recognise the key, fetches a
// passphrase if one is needed, and writes files before anything goes to standard output.
constexpr std::size_t kMaxKeyInput = 64 * 1024;

const char kKeyHelp[] =
    "Usage: morvetilcane key export (--pub-key HEX | --pub-key-file FILE)\n"
    "                               [--prv-key-file FILE] [--format pem|der]\n"
    "                               [--encrypt [--scheme S] [--iter N]\n"
    "                                [--pass-file FILE | --pass TEXT]]\n"
    "       morvetilcane key import [--prv-out FILE] [--pub-out FILE] [--force]\n"
    "                               [--force-shared-dir]\n"
    "                               [--pass-file FILE | --pass TEXT] [FILE]\n"
    "\n"
    "export writes the public key as a SubjectPublicKeyInfo or, with\n"
    "--prv-key-file, the key pair as a PKCS #8 PrivateKeyInfo to standard\n"
    "output, in PEM (default) or DER, exactly as OpenSSL 3 writes SM2 keys\n"
    "(id-ecPublicKey on the curve 1.2.156.10197.1.301). The public key must be\n"
    "the private key's. A PKCS #8 file holds the secret: redirect it to a file\n"
    "only you can read.\n"
    "\n"
    "With --encrypt the PKCS #8 is encrypted (\"ENCRYPTED PRIVATE KEY\", PBES2)\n"
    "under a passphrase asked for twice on the terminal with echo off, or read\n"
    "from --pass-file (its first line). --scheme sm3-sm4 (default) writes what\n"
    "GmSSL writes (PBKDF2-HMAC-SM3, SM4-CBC), sha256-aes256 what OpenSSL 3\n"
    "writes (PBKDF2-HMAC-SHA256, AES-256-CBC), sha256-sm4 the two mixed; --iter\n"
    "sets the PBKDF2 count (default 65536).\n"
    "\n"
    "import reads a PEM or DER key (the file, or standard input): a\n"
    "SubjectPublicKeyInfo (\"PUBLIC KEY\"), a PKCS #8 PrivateKeyInfo (\"PRIVATE\n"
    "KEY\"), an encrypted one (\"ENCRYPTED PRIVATE KEY\", as GmSSL and OpenSSL\n"
    "write them), a SEC 1 ECPrivateKey (\"EC PRIVATE KEY\", \"SM2 PRIVATE KEY\")\n"
    "or the public key of an X.509 certificate (\"CERTIFICATE\"; the certificate\n"
    "itself is not checked), and\n"
    "writes our key texts as keygen does: the private key (only for a private\n"
    "key) to --prv-out, created readable by its owner only, the public key to\n"
    "--pub-out; keys without a file go to standard output, the private key\n"
    "first. A text holding '-----BEGIN ' is PEM (a byte-order mark, and spaces\n"
    "and tabs around its lines and within its body, are skipped), anything else\n"
    "DER. The passphrase of an encrypted key is asked for on the terminal, or\n"
    "read from --pass-file.\n"
    "\n"
    "  --pub-key HEX, --pub-key-file FILE  the public key text (128 hex characters)\n"
    "  --prv-key-file FILE                 the private key text (64 hex characters)\n"
    "  --format pem|der                    the form export writes; import tells\n"
    "                                      them apart itself\n"
    "  --encrypt                           export: encrypt the private key\n"
    "  --scheme sm3-sm4|sha256-aes256|sha256-sm4  the encryption (--encrypt)\n"
    "  --iter N                            PBKDF2 iterations (--encrypt)\n"
    "  --pass-file FILE                    the passphrase: the file's first line\n"
    "  --pass TEXT                         the passphrase itself (others may see\n"
    "                                      it in the process list: a warning)\n"
    "  --prv-out FILE, --pub-out FILE      where import writes the key texts\n"
    "  --force                             replace existing files\n"
    "  --force-shared-dir                  write into a directory others can write\n"
    "                                      (see keygen --help)\n";

int key_export(int argc, char **argv) {
    static const OptionDef defs[] = {{"pub-key", true}, {"pub-key-file", true}, {"prv-key-file", true},
                                     {"format", true},  {"encrypt", false},     {"scheme", true},
                                     {"iter", true},    kPassFileOption,        kPassOption};
    Args args;
    // Parsing starts at index 1 because cmd_key has shifted argv, leaving the subcommand's name at
    // index 0.
    if (!parse_args("key export", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help) return print_help(kKeyHelp);
    if (!args.positional.empty()) return usage_error("key export", "no input is read");
    const std::string *format = args.get("format");
    if (format && *format != "pem" && *format != "der")
        return usage_error("key export", "--format is pem or der, not '%s'", format->c_str());
    const int form = format && *format == "der" ? MVT_FORM_DER : MVT_FORM_PEM;
    const bool encrypt = args.has("encrypt");
    // Encryption options without --encrypt are an error rather than ignored; otherwise a user who
    // gave a passphrase could end up with an unencrypted private key.
    if (!encrypt && (args.has("scheme") || args.has("iter") || passphrase_given(args)))
        return usage_error("key export", "--scheme, --iter and a passphrase go with --encrypt");
    // An iteration count of 0 stands for a missing --iter and is passed to the library as it is.
    // The check below refuses 0 from the user, so the two cases can't be confused.
    int scheme = MVT_PBES2_SM3_SM4, iterations = 0;
    if (const std::string *s = args.get("scheme")) {
        if (*s == "sm3-sm4")
            scheme = MVT_PBES2_SM3_SM4;
        else if (*s == "sha256-aes256")
            scheme = MVT_PBES2_SHA256_AES256;
        else if (*s == "sha256-sm4")
            scheme = MVT_PBES2_SHA256_SM4;
        else
            return usage_error("key export", "--scheme is sm3-sm4, sha256-aes256 or sha256-sm4, not '%s'", s->c_str());
    }
    if (const std::string *it = args.get("iter")) {
        char *end = nullptr;
        const long v = std::strtol(it->c_str(), &end, 10);
        // strtol stops at the first character it can't use, so "100x" leaves end on the x and is
        // refused. The upper bound keeps the value within int for the cast below.
        if (it->empty() || *end != 0 || v < 1 || v > 0x7FFFFFFF)
            return usage_error("key export", "--iter is a count from 1 to 2147483647, not '%s'", it->c_str());
        iterations = static_cast<int>(v);
    }

    Bytes pub, prv;
    if (!hex_key_text("key export", args, "pub-key", "pub-key-file", KeyKind::Public, "the public key", pub))
        return fail_exit();
    // Tells whether a private key was given, and from here on decides between key pair and public
    // key. The hex check runs only when it is set, since prv holds nothing to check otherwise.
    bool secret = false;
    if (!key_text("key export", args, nullptr, "prv-key-file", KeyKind::Secret, true, prv, secret) ||
        (secret && !require_hex("key export", "the private key", prv)))
        return fail_exit();

    // This waits until the key files are read, because secret is not known earlier. It still comes
    // before the passphrase prompt, so nobody types a passphrase for an export that can't happen.
    if (encrypt && !secret) return usage_error("key export", "--encrypt needs --prv-key-file");

    // Must come before the first write, and only for output that holds the private key; a public
    // key export skips it.
    if (secret) output_is_secret();
    // One buffer serves all three calls. The two unencrypted ones state MVT_PKCS8_PEM_LEN as their
    // limit, so the allocation must not drop below that value either.
    Bytes out(MVT_PKCS8_ENCRYPTED_PEM_MAX);
    int n;
    const char *operation;
    if (encrypt) {
        Bytes pass;
        // The true asks for the passphrase to be entered twice at the terminal, as the help text
        // promises: a typing error here would lock the user out of the exported key. Import passes
        // false.
        if (!get_passphrase("key export", args, true, pass)) return fail_exit();
        n = mvt_key_export_encrypted(prv.c_ustr(), pub.c_ustr(), pass.c_str(), static_cast<int>(pass.size()), scheme,
                                     iterations, form, out.data(), MVT_PKCS8_ENCRYPTED_PEM_MAX);
        // Each branch records the name of its call, so the shared check below can report the one
        // that failed.
        operation = "mvt_key_export_encrypted";
    } else if (secret) {
        n = mvt_private_key_export(prv.c_ustr(), pub.c_ustr(), form, out.data(), MVT_PKCS8_PEM_LEN);
        operation = "mvt_private_key_export";
    } else {
        n = mvt_public_key_export(pub.c_ustr(), form, out.data(), MVT_PKCS8_PEM_LEN);
        operation = "mvt_public_key_export";
    }
    if (n < 0) return report_status("key export", operation, n);
    // The output is finished only if the write succeeded, and both must succeed for kExitOk.
    return write_out("key export", out.data(), static_cast<std::size_t>(n)) && finish_output("key export") ? kExitOk
                                                                                                           : kExitFail;
}

int key_import(int argc, char **argv) {
    static const OptionDef defs[] = {{"prv-out", true},           {"pub-out", true}, {"force", false},
                                     {"force-shared-dir", false}, kPassFileOption,   kPassOption};
    Args args;
    if (!parse_args("key import", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help) return print_help(kKeyHelp);
    if (args.positional.size() > 1) return usage_error("key import", "one input file at most");
    // Without a file argument the path is "-", which read_all takes as standard input.
    const std::string path = args.positional.empty() ? "-" : args.positional[0];

    Bytes in;
    if (!read_all("key import", path, kMaxKeyInput, in)) return fail_exit();
    // The extra byte, zeroed at the start, keeps both texts terminated for their later use as C
    // strings.
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    // Bound to the scope of prv, so each return below is covered, including the error paths. pub
    // is public and needs no such care.
    mvt::WipeOnExit<decltype(prv)> wipe(prv);
    // An encrypted key takes a passphrase: given, or asked for on the
    // terminal once the key turns out to be encrypted.
    constexpr int kEncryptedKey = -3114;
    // With a passphrase on the command line, mvt_key_import is not called at all: rc starts out as
    // the "encrypted" status, which leads straight into the branch below. Without one, the first
    // call finds out whether a passphrase is needed.
    int rc = passphrase_given(args) ? kEncryptedKey : mvt_key_import(in.data(), static_cast<int>(in.size()), prv, pub);
    // An encrypted key with no passphrase and no terminal to ask on skips this branch and ends in
    // the error block after it, with rc unchanged.
    if (rc == kEncryptedKey && (passphrase_given(args) || can_prompt())) {
        Bytes pass;
        if (!get_passphrase("key import", args, false, pass)) return fail_exit();
        rc = mvt_key_import_pass(in.data(), static_cast<int>(in.size()), pass.c_str(), static_cast<int>(pass.size()),
                                 prv, pub);
        if (rc < 0) return report_status("key import", "mvt_key_import_pass", rc);
    }
    // Only failures of mvt_key_import arrive here, as the passphrase branch returns its own. The
    // exit code is kept in a variable so that the hint can follow the status message.
    if (rc < 0) {
        const int exit = report_status("key import", "mvt_key_import", rc);
        if (rc == kEncryptedKey) error("key import", "give its passphrase with --pass-file FILE, or run on a terminal");
        return exit;
    }

    // A result of 1 means a private key, with both texts filled in; other non-negative results
    // mean that only pub is.
    const bool is_private = rc == 1;
    const bool force = args.has("force");
    const std::string *prv_out = args.get("prv-out");
    const std::string *pub_out = args.get("pub-out");
    // Refused before any file is written, so a --pub-out given in the same command leaves no file
    // behind.
    if (!is_private && prv_out) {
        error("key import", "'%s' holds a public key: there is no private key for --prv-out", path.c_str());
        return kExitFail;
    }
    const char *prv_text = reinterpret_cast<char *>(prv), *pub_text = reinterpret_cast<char *>(pub);
    // Both files go to write_key_files in one call, and the last member is true only for the
    // private key.
    std::vector<KeyFile> files;
    if (prv_out) files.push_back({*prv_out, prv_text, true});
    if (pub_out) files.push_back({*pub_out, pub_text, false});
    if (!files.empty() && !write_key_files("key import", files, force, args.has("force-shared-dir")))
        return fail_exit();
    // Each key goes either to its file or to standard output. With a private key and only
    // --pub-out, the public key lands in the file and the private key is printed. Since files come
    // first, a failure to write them leaves nothing printed.
    if (is_private && !prv_out && !write_line("key import", prv_text)) return fail_exit();
    if (!pub_out && !write_line("key import", pub_text)) return fail_exit();
    return finish_output("key import") ? kExitOk : kExitFail;
}

}  // namespace

int cmd_key(int argc, char **argv) {
    // With no argument, sub is an empty string that matches no name below, so control reaches the
    // argc test. An explicit empty argument passes that test and is reported as an unknown
    // subcommand.
    const char *sub = argc > 1 ? argv[1] : "";
    if (!std::strcmp(sub, "export")) return key_export(argc - 1, argv + 1);
    if (!std::strcmp(sub, "import")) return key_import(argc - 1, argv + 1);
    if (!std::strcmp(sub, "-h") || !std::strcmp(sub, "--help")) return print_help(kKeyHelp);
    if (argc < 2) return usage_error("key", "export or import?");
    return usage_error("key", "unknown subcommand '%s': export or import", sub);
}

}  // namespace mvt::cli
