// key export, key import: our key texts to and from the PEM and DER key
// files of OpenSSL and other toolkits.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

constexpr std::size_t kMaxKeyInput = 64 * 1024;

const char kKeyHelp[] =
    "Usage: morvetilcane key export (--pub-key HEX | --pub-key-file FILE)\n"
    "                               [--prv-key-file FILE] [--format pem|der]\n"
    "       morvetilcane key import [--prv-out FILE] [--pub-out FILE] [--force]\n"
    "                               [--force-shared-dir] [FILE]\n"
    "\n"
    "export writes the public key as a SubjectPublicKeyInfo or, with\n"
    "--prv-key-file, the key pair as a PKCS #8 PrivateKeyInfo to standard\n"
    "output, in PEM (default) or DER, exactly as OpenSSL 3 writes SM2 keys\n"
    "(id-ecPublicKey on the curve 1.2.156.10197.1.301). The public key must be\n"
    "the private key's. A PKCS #8 file holds the secret: redirect it to a file\n"
    "only you can read.\n"
    "\n"
    "import reads a PEM or DER key (the file, or standard input): a\n"
    "SubjectPublicKeyInfo (\"PUBLIC KEY\"), a PKCS #8 PrivateKeyInfo (\"PRIVATE\n"
    "KEY\") or a SEC 1 ECPrivateKey (\"EC PRIVATE KEY\", \"SM2 PRIVATE KEY\"), and\n"
    "writes our key texts as keygen does: the private key (only for a private\n"
    "key) to --prv-out, created readable by its owner only, the public key to\n"
    "--pub-out; keys without a file go to standard output, the private key\n"
    "first. A text holding '-----BEGIN ' is PEM (a byte-order mark, and spaces\n"
    "and tabs around its lines and within its body, are skipped), anything else\n"
    "DER. Encrypted keys are refused: decrypt them with 'openssl pkey' first.\n"
    "\n"
    "  --pub-key HEX, --pub-key-file FILE  the public key text (128 hex characters)\n"
    "  --prv-key-file FILE                 the private key text (64 hex characters)\n"
    "  --format pem|der                    the form export writes; import tells\n"
    "                                      them apart itself\n"
    "  --prv-out FILE, --pub-out FILE      where import writes the key texts\n"
    "  --force                             replace existing files\n"
    "  --force-shared-dir                  write into a directory others can write\n"
    "                                      (see keygen --help)\n";

int key_export(int argc, char **argv) {
    static const OptionDef defs[] = {
        {"pub-key", true}, {"pub-key-file", true}, {"prv-key-file", true}, {"format", true}};
    Args args;
    if (!parse_args("key export", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help) return print_help(kKeyHelp);
    if (!args.positional.empty()) return usage_error("key export", "no input is read");
    const std::string *format = args.get("format");
    if (format && *format != "pem" && *format != "der")
        return usage_error("key export", "--format is pem or der, not '%s'", format->c_str());
    const int form = format && *format == "der" ? MVT_FORM_DER : MVT_FORM_PEM;

    Bytes pub, prv;
    if (!hex_key_text("key export", args, "pub-key", "pub-key-file", KeyKind::Public, "the public key", pub))
        return fail_exit();
    bool secret = false;
    if (!key_text("key export", args, nullptr, "prv-key-file", KeyKind::Secret, true, prv, secret) ||
        (secret && !require_hex("key export", "the private key", prv)))
        return fail_exit();

    if (secret) output_is_secret();
    Bytes out(MVT_PKCS8_PEM_LEN);
    const int n = secret ? mvt_private_key_export(prv.c_ustr(), pub.c_ustr(), form, out.data(), MVT_PKCS8_PEM_LEN)
                         : mvt_public_key_export(pub.c_ustr(), form, out.data(), MVT_PKCS8_PEM_LEN);
    if (n < 0) return report_status("key export", secret ? "mvt_private_key_export" : "mvt_public_key_export", n);
    return write_out("key export", out.data(), static_cast<std::size_t>(n)) && finish_output("key export") ? kExitOk
                                                                                                           : kExitFail;
}

int key_import(int argc, char **argv) {
    static const OptionDef defs[] = {
        {"prv-out", true}, {"pub-out", true}, {"force", false}, {"force-shared-dir", false}};
    Args args;
    if (!parse_args("key import", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help) return print_help(kKeyHelp);
    if (args.positional.size() > 1) return usage_error("key import", "one input file at most");
    const std::string path = args.positional.empty() ? "-" : args.positional[0];

    Bytes in;
    if (!read_all("key import", path, kMaxKeyInput, in)) return fail_exit();
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    mvt::WipeOnExit<decltype(prv)> wipe(prv);
    const int rc = mvt_key_import(in.data(), static_cast<int>(in.size()), prv, pub);
    if (rc < 0) return report_status("key import", "mvt_key_import", rc);

    const bool is_private = rc == 1;
    const bool force = args.has("force");
    const std::string *prv_out = args.get("prv-out");
    const std::string *pub_out = args.get("pub-out");
    if (!is_private && prv_out) {
        error("key import", "'%s' holds a public key: there is no private key for --prv-out", path.c_str());
        return kExitFail;
    }
    const char *prv_text = reinterpret_cast<char *>(prv), *pub_text = reinterpret_cast<char *>(pub);
    std::vector<KeyFile> files;
    if (prv_out) files.push_back({*prv_out, prv_text, true});
    if (pub_out) files.push_back({*pub_out, pub_text, false});
    if (!files.empty() && !write_key_files("key import", files, force, args.has("force-shared-dir")))
        return fail_exit();
    if (is_private && !prv_out && !write_line("key import", prv_text)) return fail_exit();
    if (!pub_out && !write_line("key import", pub_text)) return fail_exit();
    return finish_output("key import") ? kExitOk : kExitFail;
}

}  // namespace

int cmd_key(int argc, char **argv) {
    const char *sub = argc > 1 ? argv[1] : "";
    if (!std::strcmp(sub, "export")) return key_export(argc - 1, argv + 1);
    if (!std::strcmp(sub, "import")) return key_import(argc - 1, argv + 1);
    if (!std::strcmp(sub, "-h") || !std::strcmp(sub, "--help")) return print_help(kKeyHelp);
    if (argc < 2) return usage_error("key", "export or import?");
    return usage_error("key", "unknown subcommand '%s': export or import", sub);
}

}  // namespace mvt::cli
