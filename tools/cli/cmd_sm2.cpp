// keygen, sign, verify, encrypt, decrypt: the SM2 key-string facade.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "os_text.h"

namespace mvt::cli {
namespace {

// Ciphertext text of n plaintext bytes: MVT_SM2_CIPHERTEXT_TEXT_LEN(n)
// characters, which must fit in an int.
constexpr std::size_t kMaxSm2Plain = std::size_t{INT_MAX} / 4 * 3 - MVT_SM2_CIPHERTEXT_OVERHEAD - 3;
static_assert(MVT_SM2_CIPHERTEXT_TEXT_LEN(kMaxSm2Plain) <= INT_MAX);

// With no name given, path becomes "-", which stands for standard input, so the callers have one
// path to follow either way. With two or more, the error is already printed and the caller has
// only to return kExitUsage.
bool single_input(const char *command, const Args &args, std::string &path) {
    if (args.positional.size() > 1) {
        usage_error(command, "one input file at most");
        return false;
    }
    path = args.positional.empty() ? "-" : args.positional[0];
    return true;
}

bool public_key(const char *command, const Args &args, Bytes &pub) {
    return hex_key_text(command, args, "pub-key", "pub-key-file", KeyKind::Public, "the public key", pub);
}

// The null stands where public_key passes the name of its command-line option, so a private key
// comes from a file only. The option tables of sign and decrypt agree: they define prv-key-file
// and no option for the key text itself.
bool private_key(const char *command, const Args &args, Bytes &prv) {
    return hex_key_text(command, args, nullptr, "prv-key-file", KeyKind::Secret, "the private key", prv);
}

// Where the public key text came from, for messages.
std::string public_key_source(const Args &args) {
    const std::string *file = args.get("pub-key-file");
    return file ? "the public key in '" + *file + "'" : std::string("the public key given with --pub-key");
}

// Before signing: the private key must be one that can sign and must give
// the public key (d G = P); the library itself takes the public key for the
// digest only, so a wrong pair would sign with nothing to verify it. Texts
// too short for the library are left to its own status. Reports the file at
// fault; returns false then.
bool key_pair_matches(const Args &args, const Bytes &prv, const Bytes &pub) {
    if (prv.size() < MVT_SM2_PRV_TEXT_LEN || pub.size() < MVT_SM2_PUB_TEXT_LEN) return true;
    const std::string &prv_file = *args.get("prv-key-file");
    // A kept key checks the pair when it is made: -3015 for a d that cannot
    // sign, -3018 for d G != P, -3017 for a P off the curve (no d gives it).
    mvt_sm2_key *key = nullptr;
    const int made = mvt_sm2_key_new(&key, prv.data(), pub.data(), nullptr, 0);
    mvt_sm2_key_free(key);
    if (made == 0) return true;
    if (made == -3015) {
        error("sign", "the private key in '%s' cannot sign: d must lie in [1, n - 2]", prv_file.c_str());
        return false;
    }
    if (made == -3018 || made == -3017) {
        const std::string hint =
            prv.size() == MVT_SM2_PUB_TEXT_LEN ? " ('" + prv_file + "' holds 128 hex digits: a public key?)" : "";
        error("sign", "the private key in '%s' does not belong to %s: d G is not P%s", prv_file.c_str(),
              public_key_source(args).c_str(), hint.c_str());
        return false;
    }
    report_status("sign", "mvt_sm2_key_new", made);
    return false;
}

// Whether sign_key1 and verify_key1 take the user ID: the default (null
// to them), or 16 bytes without a zero byte (they read a zero-terminated
// text). Any other ID, the empty one included, goes through a kept key,
// which takes every ID of 0 to 8191 bytes.
bool legacy_identity(const Identity &id) {
    return !id.given || (id.bytes.size() == MVT_SM2_USERID_LEN && id.bytes.find('\0') == std::string::npos);
}
unsigned char *legacy_user_id(Identity &id) {
    return id.given ? reinterpret_cast<unsigned char *>(id.bytes.data()) : nullptr;
}

// A kept key for many files: made once, freed on every way out.
class KeptKey {
public:
    KeptKey() = default;
    ~KeptKey() { mvt_sm2_key_free(key_); }
    KeptKey(const KeptKey &) = delete;
    KeptKey &operator=(const KeptKey &) = delete;
    // Reports a failure (status and message) and returns false.
    bool make(const char *command, Bytes *prv, Bytes &pub, const Identity &id) {
        const auto *uid = id.given ? reinterpret_cast<const unsigned char *>(id.bytes.data()) : nullptr;
        const int rc =
            mvt_sm2_key_new(&key_, prv ? prv->c_ustr() : nullptr, pub.c_ustr(), uid, static_cast<int>(id.bytes.size()));
        if (rc < 0) report_status(command, "mvt_sm2_key_new", rc);
        return rc == 0;
    }
    mvt_sm2_key *get() const { return key_; }

private:
    mvt_sm2_key *key_ = nullptr;
};

// The 64 bytes r || s of a signature text of 88 Base64 characters (rs has
// room for the decoder's 66); false for any other text.
bool decode_signature(const std::string &text, unsigned char rs[66]) {
    return text.size() == MVT_SM2_SIGNATURE_TEXT_LEN &&
           iBase64Decode(reinterpret_cast<unsigned char *>(const_cast<char *>(text.c_str())),
                         MVT_SM2_SIGNATURE_TEXT_LEN, rs) == MVT_SM2_SIGNATURE_LEN;
}

// sign and verify through a kept key: of an empty message, which sign_key1
// and verify_key1 refuse by their contract (-3002) and a kept key takes, as
// OpenSSL does, and under an ID they do not take.
int sign_kept(const Identity &id, Bytes &prv, Bytes &pub, Bytes &msg, SignatureFormat format) {
    KeptKey key;
    if (!key.make("sign", &prv, pub, id)) return kExitFail;
    unsigned char rs[MVT_SM2_SIGNATURE_LEN], text[MVT_SM2_SIGNATURE_TEXT_LEN + 1] = {0};
    const int rc = mvt_sm2_key_sign(key.get(), msg.c_ustr(), static_cast<int>(msg.size()), rs);
    if (rc < 0) return report_status("sign", "mvt_sm2_key_sign", rc);
    iBase64Encode(rs, MVT_SM2_SIGNATURE_LEN, text);
    return write_signature("sign", format, text) && finish_output("sign") ? kExitOk : kExitFail;
}

int verify_kept(const Args &args, const Identity &id, Bytes &pub, Bytes &sig, Bytes &msg) {
    KeptKey key;
    if (!key.make("verify", nullptr, pub, id)) return kExitFail;
    unsigned char rs[66];
    if (!decode_signature(std::string(reinterpret_cast<const char *>(sig.c_ustr()), sig.size()), rs)) {
        error("verify", "the signature text is not 88 Base64 characters of r || s");
        return kExitFail;
    }
    const int rc = mvt_sm2_key_verify(key.get(), msg.c_ustr(), static_cast<int>(msg.size()), rs);
    if (rc < 0) return report_status("verify", "mvt_sm2_key_verify", rc);
    if (!args.has("quiet") && !write_line("verify", "OK")) return fail_exit();
    return finish_output("verify") ? kExitOk : kExitFail;
}

// The identity that enters Z: the one given, or the library's default.
const unsigned char *digest_id(const Identity &id) {
    static const unsigned char kDefaultId[] = "1234567812345678";
    return id.given ? reinterpret_cast<const unsigned char *>(id.bytes.data()) : kDefaultId;
}
int digest_id_len(const Identity &id) { return id.given ? static_cast<int>(id.bytes.size()) : MVT_SM2_USERID_LEN; }

// r || s over e = SM3(Z || M) of msg, streamed from where open() left it;
// reports and returns false on a read error or a failure of the generator.
bool sign_digest(const Identity &id, const Bytes &prv, const Bytes &pub, MessageDigest &msg,
                 unsigned char rs[MVT_SM2_SIGNATURE_LEN]) {
    unsigned char e[32], d[32];
    mvt::WipeOnExit<unsigned char[32]> wipe_d(d);
    if (!msg.digest(digest_id(id), digest_id_len(id), pub.data(), e)) return false;
    StrToHex(d, const_cast<unsigned char *>(prv.data()), 32);
    std::memset(rs, 0, MVT_SM2_SIGNATURE_LEN);
    int r_len = 0, s_len = 0;
    ZelvoSM2Sign(e, 32, d, 32, rs, &r_len, rs + 32, &s_len);
    // A key that can sign leaves r and s zero only when the operating
    // system's generator fails.
    unsigned char any = 0;
    for (int i = 0; i < MVT_SM2_SIGNATURE_LEN; ++i) any |= rs[i];
    if (any == 0) error("sign", "signing failed: the operating system's random generator failed");
    return any != 0;
}

// Whether rs verifies over the digest of msg, streamed; -1 for a read
// error (reported).
int verify_digest(const Identity &id, const Bytes &pub, MessageDigest &msg, const unsigned char rs[64]) {
    unsigned char e[32], xy[64];
    if (!msg.digest(digest_id(id), digest_id_len(id), pub.data(), e)) return -1;
    StrToHex(xy, const_cast<unsigned char *>(pub.data()), 64);
    return ZelvoSM2Verify(e, 32, const_cast<unsigned char *>(rs), 32, const_cast<unsigned char *>(rs) + 32, 32, xy, 32,
                          xy + 32, 32);
}

// A file of a group too large to hold among the others (standard input,
// whose size is unknown, too): it streams alone.
constexpr unsigned long long kStreamAbove = 4ull << 20;
bool streams_alone(const std::string &path) {
    if (path == "-") return true;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fs_path(path), ec);
    return !ec && size > kStreamAbove;
}

// sign of one message, streamed. The texts are checked first, so that a
// key or an ID refused gets its status and message before anything is read:
// sign_key1 signs one byte under them (an ID it takes), or a kept key is
// made (any other ID). Then e = SM3(Z || M) is made as the message is read,
// and ZelvoSM2Sign signs it: what sign_key1 does over a message held whole.
int sign_stream(Identity &id, Bytes &prv, Bytes &pub, const std::string &path, SignatureFormat format) {
    MessageDigest msg;
    if (!msg.open("sign", path)) return fail_exit();
    if (msg.empty()) {
        Bytes none;
        return sign_kept(id, prv, pub, none, format);
    }
    unsigned char text[MVT_SM2_SIGNATURE_TEXT_LEN + 1] = {0};
    if (legacy_identity(id)) {
        unsigned char probe[1] = {0};
        const int rc = sign_key1(legacy_user_id(id), prv.c_ustr(), pub.c_ustr(), probe, 1, text);
        if (rc < 0) return report_status("sign", "sign_key1", rc);
    } else {
        KeptKey key;
        if (!key.make("sign", &prv, pub, id)) return kExitFail;
    }
    unsigned char rs[MVT_SM2_SIGNATURE_LEN];
    if (!sign_digest(id, prv, pub, msg, rs)) return fail_exit();
    iBase64Encode(rs, MVT_SM2_SIGNATURE_LEN, text);
    return write_signature("sign", format, text) && finish_output("sign") ? kExitOk : kExitFail;
}

// verify of one message, streamed. verify_key1 (an ID it takes) or a kept
// key (any other) first checks the texts on a one-byte message: its status
// and message for a key or signature text it refuses, and the message of a
// signature that does not verify. Then the digest is made as the message is
// read and ZelvoSM2Verify checks it.
int verify_stream(const Args &args, Identity &id, Bytes &pub, Bytes &sig, const std::string &path) {
    MessageDigest msg;
    if (!msg.open("verify", path)) return fail_exit();
    if (msg.empty()) {
        Bytes none;
        return verify_kept(args, id, pub, sig, none);
    }
    const bool legacy = legacy_identity(id);
    const char *operation = legacy ? "verify_key1" : "mvt_sm2_key_verify";
    unsigned char rs[66];
    KeptKey key;
    if (!legacy) {
        if (!key.make("verify", nullptr, pub, id)) return kExitFail;
        if (!decode_signature(std::string(reinterpret_cast<const char *>(sig.c_ustr()), sig.size()), rs)) {
            error("verify", "the signature text is not 88 Base64 characters of r || s");
            return kExitFail;
        }
    }
    auto probe = [&](unsigned char byte) {
        unsigned char one[1] = {byte};
        return legacy ? verify_key1(legacy_user_id(id), pub.c_ustr(), one, 1, sig.c_ustr())
                      : mvt_sm2_key_verify(key.get(), one, 1, rs);
    };
    int rc = probe(0);
    if (rc == 0) rc = probe(1);  // a signature of that byte: another gives the failure's message
    if (rc != -1) return report_status("verify", operation, rc);
    iBase64Decode(sig.c_ustr(), MVT_SM2_SIGNATURE_TEXT_LEN, rs);
    const int valid = verify_digest(id, pub, msg, rs);
    if (valid < 0) return fail_exit();
    if (valid != 1) return report_status("verify", operation, -1);
    if (!args.has("quiet") && !write_line("verify", "OK")) return fail_exit();
    return finish_output("verify") ? kExitOk : kExitFail;
}

// Several files are signed and verified through the batch calls, a group
// of files read at a time: at most kGroupFiles files and about kGroupBytes
// bytes held at once.
constexpr std::size_t kGroupFiles = 64;
constexpr std::size_t kGroupBytes = std::size_t{64} << 20;

// The pointers and lengths of a group of messages for a batch call.
struct GroupArrays {
    std::vector<const unsigned char *> msg;
    std::vector<int> len;
    explicit GroupArrays(std::vector<Bytes> &msgs) {
        for (Bytes &m : msgs) {
            msg.push_back(m.c_ustr());
            len.push_back(static_cast<int>(m.size()));
        }
    }
};

// sign with several files: one kept key, one line "SIGNATURE  FILE" each,
// the form that verify --check reads back.
int sign_files(const Args &args, const Identity &id, Bytes &prv, Bytes &pub) {
    KeptKey key;
    if (!key.make("sign", &prv, pub, id)) return kExitFail;
    std::vector<Bytes> msgs;
    std::vector<std::string> paths;
    std::size_t held = 0;
    // Signs and prints the group read so far; an exit code on failure.
    auto flush = [&]() -> int {
        GroupArrays group(msgs);
        const int n = static_cast<int>(msgs.size());
        std::vector<unsigned char> sigs(MVT_SM2_SIGNATURE_LEN * msgs.size() + 1);
        std::vector<int> results(msgs.size() + 1);
        const int rc =
            mvt_sm2_key_sign_batch(key.get(), n, group.msg.data(), group.len.data(), sigs.data(), results.data());
        if (rc < 0) return report_status("sign", "mvt_sm2_key_sign_batch", rc);
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            unsigned char *rs = sigs.data() + MVT_SM2_SIGNATURE_LEN * i;
            // An item that failed (the random generator) is signed alone,
            // which reports its own message.
            if (results[i] < 0) {
                const int single = mvt_sm2_key_sign(key.get(), group.msg[i], group.len[i], rs);
                if (single < 0) return report_status("sign", "mvt_sm2_key_sign", single);
            }
            unsigned char text[MVT_SM2_SIGNATURE_TEXT_LEN + 1] = {0};
            iBase64Encode(rs, MVT_SM2_SIGNATURE_LEN, text);
            if (!write_line("sign", checksum_line(reinterpret_cast<char *>(text), paths[i]))) return fail_exit();
        }
        msgs.clear();
        paths.clear();
        held = 0;
        return kExitOk;
    };
    for (const std::string &path : args.positional) {
        if (streams_alone(path)) {
            if (const int rc = flush(); rc != kExitOk) return rc;
            MessageDigest digest;
            unsigned char rs[MVT_SM2_SIGNATURE_LEN], text[MVT_SM2_SIGNATURE_TEXT_LEN + 1] = {0};
            if (!digest.open("sign", path) || !sign_digest(id, prv, pub, digest, rs)) return fail_exit();
            iBase64Encode(rs, MVT_SM2_SIGNATURE_LEN, text);
            if (!write_line("sign", checksum_line(reinterpret_cast<char *>(text), path))) return fail_exit();
            continue;
        }
        Bytes msg;
        if (!read_all("sign", path, kMaxFacadeInput, msg)) {
            const int rc = flush();  // the files before it are signed, as one by one
            return rc != kExitOk ? rc : fail_exit();
        }
        held += msg.size();
        msgs.push_back(std::move(msg));
        paths.push_back(path);
        if (msgs.size() == kGroupFiles || held >= kGroupBytes) {
            if (const int rc = flush(); rc != kExitOk) return rc;
        }
    }
    if (const int rc = flush(); rc != kExitOk) return rc;
    return finish_output("sign") ? kExitOk : kExitFail;
}

// verify --check LIST: every "SIGNATURE  FILE" line of LIST (a name escaped
// as sign writes it) under one kept key; "FILE: OK" or "FILE: FAILED" each,
// exit 1 when any failed.
int verify_list(const Identity &id, Bytes &pub, const std::string &list_path) {
    KeptKey key;
    if (!key.make("verify", nullptr, pub, id)) return kExitFail;
    Bytes list;
    if (!read_all("verify", list_path, kMaxFacadeInput, list)) return fail_exit();
    const std::string text(reinterpret_cast<const char *>(list.c_ustr()), list.size());
    bool all_ok = true;
    std::size_t lines = 0, held = 0;
    std::vector<Bytes> msgs;
    std::vector<std::string> paths;
    std::vector<std::vector<unsigned char>> sigs;  // r || s, or empty: not a signature text
    // Verifies and prints the group read so far; false when output fails.
    auto flush = [&]() -> bool {
        GroupArrays group(msgs);
        std::vector<const unsigned char *> rs;
        for (const auto &sig : sigs) rs.push_back(sig.empty() ? nullptr : sig.data());
        std::vector<int> results(msgs.size() + 1, -1);
        mvt_sm2_key_verify_batch(key.get(), static_cast<int>(msgs.size()), group.msg.data(), group.len.data(),
                                 rs.data(), results.data());
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            const bool ok = !sigs[i].empty() && results[i] == 0;
            all_ok = all_ok && ok;
            if (!write_line("verify", verdict_line(paths[i], ok ? "OK" : "FAILED"))) return false;
        }
        msgs.clear();
        paths.clear();
        sigs.clear();
        held = 0;
        return true;
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string sig_text, path;
        if (!parse_checksum_line(line, sig_text, path)) {
            if (!flush()) return fail_exit();
            error("verify", "%s: not a line 'SIGNATURE  FILE': %s", list_path.c_str(), line.c_str());
            return kExitFail;
        }
        ++lines;
        unsigned char rs[66];
        const bool decoded = decode_signature(sig_text, rs);
        if (streams_alone(path)) {
            if (!flush()) return fail_exit();
            MessageDigest digest;
            if (!digest.open("verify", path)) return fail_exit();
            const int valid = decoded ? verify_digest(id, pub, digest, rs) : 0;
            if (valid < 0) return fail_exit();
            all_ok = all_ok && valid == 1;
            if (!write_line("verify", verdict_line(path, valid == 1 ? "OK" : "FAILED"))) return fail_exit();
            continue;
        }
        Bytes msg;
        if (!read_all("verify", path, kMaxFacadeInput, msg)) {
            flush();
            return fail_exit();
        }
        sigs.emplace_back();
        if (decoded) sigs.back().assign(rs, rs + MVT_SM2_SIGNATURE_LEN);
        held += msg.size();
        msgs.push_back(std::move(msg));
        paths.push_back(path);
        if ((msgs.size() == kGroupFiles || held >= kGroupBytes) && !flush()) return fail_exit();
    }
    if (!flush()) return fail_exit();
    if (lines == 0) {
        error("verify", "%s holds no signature lines", list_path.c_str());
        return kExitFail;
    }
    if (!finish_output("verify")) return kExitFail;
    return all_ok ? kExitOk : kExitFail;
}

}  // namespace

int cmd_keygen(int argc, char **argv) {
    static const OptionDef defs[] = {
        {"prv-out", true}, {"pub-out", true}, {"force", false}, {"force-shared-dir", false}};
    Args args;
    if (!parse_args("keygen", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane keygen [--prv-out FILE] [--pub-out FILE] [--force]\n"
            "                           [--force-shared-dir]\n"
            "\n"
            "Makes a new SM2 key pair. The private key is 64 upper-case hex characters\n"
            "(the 32-byte scalar d), the public key 128 (x then y, 32 bytes each, no\n"
            "04 prefix).\n"
            "\n"
            "  --prv-out FILE  write the private key to FILE (created readable by its\n"
            "                  owner only) instead of standard output\n"
            "  --pub-out FILE  write the public key to FILE instead of standard output\n"
            "  --force         replace existing regular files (never a link or device)\n"
            "  --force-shared-dir\n"
            "                  write into a directory that other users can write\n"
            "                  without the sticky bit (refused otherwise: they could\n"
            "                  put a key file of theirs in place of ours)\n"
            "\n"
            "Each file is written to a new file (without a name where the file system\n"
            "allows, else a hidden one beside it) and put in place, so a key file is\n"
            "complete or absent; both files are written or neither, and SIGINT,\n"
            "SIGTERM, SIGHUP and SIGQUIT wait while they are put in place. Keys not\n"
            "written to files go to standard output, one per line, the private key\n"
            "first.\n");
    if (!args.positional.empty()) return usage_error("keygen", "no input is read");

    unsigned char pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0};
    mvt::WipeOnExit<decltype(prv)> wipe(prv);
    int rc = sm2_keygen(pub, prv);
    if (rc < 0) return report_status("keygen", "sm2_keygen", rc);

    // Both files or neither.
    const std::string *prv_out = args.get("prv-out");
    const std::string *pub_out = args.get("pub-out");
    std::vector<KeyFile> files;
    if (prv_out) files.push_back({*prv_out, reinterpret_cast<char *>(prv), true});
    if (pub_out) files.push_back({*pub_out, reinterpret_cast<char *>(pub), false});
    if (!files.empty() && !write_key_files("keygen", files, args.has("force"), args.has("force-shared-dir")))
        return fail_exit();
    if (!prv_out) output_is_secret();
    if (!prv_out && !write_line("keygen", reinterpret_cast<char *>(prv))) return fail_exit();
    if (!pub_out && !write_line("keygen", reinterpret_cast<char *>(pub))) return fail_exit();
    return finish_output("keygen") ? kExitOk : kExitFail;
}

int cmd_sign(int argc, char **argv) {
    static const OptionDef defs[] = {{"prv-key-file", true}, {"pub-key", true}, {"pub-key-file", true},
                                     {"id", true},           {"id-hex", true},  {"format", true}};
    Args args;
    if (!parse_args("sign", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane sign --prv-key-file FILE (--pub-key HEX | --pub-key-file FILE)\n"
            "                         [--id TEXT | --id-hex HEX] [--format base64|der]\n"
            "                         [MESSAGE-FILE...]\n"
            "\n"
            "Signs the message (the file, or standard input; an empty one too) with\n"
            "SM2 and prints the signature text: 88 Base64 characters of r || s (32\n"
            "bytes each). The private key must belong to the public key (d G = P);\n"
            "the tool checks that first and names the file at fault.\n"
            "With several files, the key is read and prepared once and each file gets\n"
            "a line 'SIGNATURE  FILE' (what verify --check reads), a name escaped as\n"
            "sha256sum escapes it: a line feed, CR or backslash written \\n, \\r, \\\\,\n"
            "and the line started with a backslash.\n"
            "One message streams through as it is read: the digest SM3(Z || M) is\n"
            "made a piece at a time, in constant memory at any size. Of several\n"
            "files, those up to 4 MiB are read whole, a group of them at a time (up\n"
            "to 64 MiB) for the batch call; larger ones stream alone.\n"
            "\n"
            "  --prv-key-file FILE  the signer's private key text (64 hex characters)\n"
            "  --pub-key HEX        the signer's public key text (128 hex characters),\n"
            "  --pub-key-file FILE  or a file holding it; it enters the digest Z\n"
            "  --id TEXT            the signer's identity, 0 to 8191 bytes (an empty one\n"
            "                       is the empty ID); default 1234567812345678\n"
            "  --id-hex HEX         the identity as hex digits, for any bytes\n"
            "  --format der         write SEQUENCE { INTEGER r, INTEGER s } as DER bytes\n"
            "                       instead, as OpenSSL and most toolkits take it (one\n"
            "                       message file only)\n");
    SignatureFormat format;
    Identity id;
    if (!signature_format("sign", args, format) || !identity_option("sign", args, "id", id)) return kExitUsage;
    Bytes prv, pub;
    if (args.positional.size() > 1) {
        if (format != SignatureFormat::base64) {
            usage_error("sign", "--format der takes one message file");
            return kExitUsage;
        }
        if (!private_key("sign", args, prv) || !public_key("sign", args, pub)) return fail_exit();
        if (!key_pair_matches(args, prv, pub)) return kExitFail;
        return sign_files(args, id, prv, pub);
    }
    std::string path;
    if (!single_input("sign", args, path)) return kExitUsage;
    if (!private_key("sign", args, prv) || !public_key("sign", args, pub)) return fail_exit();
    if (!key_pair_matches(args, prv, pub)) return kExitFail;
    return sign_stream(id, prv, pub, path, format);
}

int cmd_verify(int argc, char **argv) {
    static const OptionDef defs[] = {{"pub-key", true},  {"pub-key-file", true}, {"sig", true},
                                     {"sig-file", true}, {"id", true},           {"id-hex", true},
                                     {"quiet", false},   {"format", true},       {"check", true}};
    Args args;
    if (!parse_args("verify", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane verify (--pub-key HEX | --pub-key-file FILE)\n"
            "                           (--sig TEXT | --sig-file FILE)\n"
            "                           [--id TEXT | --id-hex HEX] [--quiet]\n"
            "                           [--format base64|der] [MESSAGE-FILE]\n"
            "       morvetilcane verify (--pub-key HEX | --pub-key-file FILE)\n"
            "                           [--id TEXT | --id-hex HEX] --check LIST\n"
            "\n"
            "Checks an SM2 signature text (88 Base64 characters of r || s) over the\n"
            "message (the file, or standard input; an empty one too). Prints 'OK' and\n"
            "exits 0 when it verifies; otherwise prints the library's status and\n"
            "message on standard error and exits 1.\n"
            "The message streams through as it is read: constant memory at any size\n"
            "(--check reads files up to 4 MiB whole, a group of them at a time;\n"
            "larger ones stream alone).\n"
            "\n"
            "  --pub-key HEX, --pub-key-file FILE  the signer's public key text\n"
            "  --sig TEXT, --sig-file FILE         the signature text\n"
            "  --id TEXT                           the signer's identity, 0 to 8191 bytes;\n"
            "                                      default 1234567812345678\n"
            "  --id-hex HEX                        the identity as hex digits\n"
            "  --quiet                             print nothing on success\n"
            "  --format der                        the --sig-file holds DER bytes of\n"
            "                                      SEQUENCE { INTEGER r, INTEGER s }\n"
            "  --check LIST                        verify every 'SIGNATURE  FILE' line of\n"
            "                                      LIST (sign's output for several files)\n"
            "                                      with the key prepared once (names\n"
            "                                      escaped as sign writes them); prints\n"
            "                                      'FILE: OK' or 'FILE: FAILED' for each,\n"
            "                                      escaped alike, and exits 1 when any\n"
            "                                      failed\n");
    Identity id;
    if (!identity_option("verify", args, "id", id)) return kExitUsage;
    if (const std::string *list = args.get("check")) {
        if (!args.positional.empty() || args.has("sig") || args.has("sig-file") || args.has("format")) {
            usage_error("verify", "--check takes its files and signatures from the list");
            return kExitUsage;
        }
        Bytes pub;
        if (!public_key("verify", args, pub)) return fail_exit();
        return verify_list(id, pub, *list);
    }
    std::string path;
    SignatureFormat format;
    if (!single_input("verify", args, path) || !signature_format("verify", args, format)) return kExitUsage;
    Bytes pub, sig;
    if (!public_key("verify", args, pub)) return fail_exit();
    if (!read_signature("verify", args, format, sig)) return fail_exit();
    return verify_stream(args, id, pub, sig, path);
}

int cmd_encrypt(int argc, char **argv) {
    static const OptionDef defs[] = {{"pub-key", true}, {"pub-key-file", true}, {"format", true}};
    Args args;
    if (!parse_args("encrypt", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane encrypt (--pub-key HEX | --pub-key-file FILE)\n"
            "                            [--format base64|der|c1c3c2] [FILE]\n"
            "\n"
            "Encrypts the input (the file, or standard input) to the SM2 public key and\n"
            "prints the ciphertext text: Base64 of 04 || C1 || C2 || C3, where C1 is the\n"
            "bare point x || y (64 bytes), C2 the masked message and C3 the 32-byte SM3\n"
            "check value; n input bytes give lengthEn64(n + 97) characters.\n"
            "The input must be held in memory: C3 covers the whole message, and the\n"
            "library takes it in one call. The input, the library's ciphertext and\n"
            "its text are held: at most 3.4 times the input; at most 1.5 GiB of input.\n"
            "\n"
            "  --format der     write the GM/T 0009 DER bytes instead: SEQUENCE { INTEGER x,\n"
            "                   INTEGER y, OCTET STRING C3, OCTET STRING C2 }, as OpenSSL\n"
            "                   writes and reads SM2 ciphertexts\n"
            "  --format c1c3c2  print Base64 of 04 || C1 || C3 || C2, the older order\n");
    std::string path;
    CipherFormat format;
    if (!single_input("encrypt", args, path) || !cipher_format("encrypt", args, format)) return kExitUsage;
    Bytes pub, plain;
    if (!public_key("encrypt", args, pub)) return fail_exit();
    if (!read_all("encrypt", path, kMaxSm2Plain, plain)) return fail_exit();

    Bytes cipher(MVT_SM2_CIPHERTEXT_TEXT_LEN(plain.size()) + 1);
    Stage stage("encrypting", plain.size());
    int rc = encrypt_key(pub.c_ustr(), plain.c_ustr(), static_cast<int>(plain.size()), cipher.data());
    stage.done();
    if (rc < 0) return report_status("encrypt", "encrypt_key", rc);
    return write_ciphertext("encrypt", format, cipher.data(), static_cast<std::size_t>(rc)) && finish_output("encrypt")
               ? kExitOk
               : kExitFail;
}

int cmd_decrypt(int argc, char **argv) {
    static const OptionDef defs[] = {{"prv-key-file", true}, {"format", true}};
    Args args;
    if (!parse_args("decrypt", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane decrypt --prv-key-file FILE [--format base64|der|c1c3c2] [FILE]\n"
            "\n"
            "Decrypts an SM2 ciphertext text (as 'encrypt' prints it; trailing white\n"
            "space is ignored) from the file or standard input and writes the\n"
            "plaintext bytes, zero bytes included, to standard output.\n"
            "The input must be held in memory: C3, checked before any plaintext is\n"
            "given out, covers the whole message. The text, the library's decoded\n"
            "bytes and the plaintext are held in memory, about 2.5 times the text.\n"
            "\n"
            "  --prv-key-file FILE  the recipient's private key text (64 hex characters)\n"
            "  --format der         the input is GM/T 0009 DER bytes (as 'encrypt --format\n"
            "                       der' and OpenSSL write them)\n"
            "  --format c1c3c2      the input is Base64 of 04 || C1 || C3 || C2\n");
    std::string path;
    CipherFormat format;
    if (!single_input("decrypt", args, path) || !cipher_format("decrypt", args, format)) return kExitUsage;
    Bytes prv, text;
    if (!private_key("decrypt", args, prv)) return fail_exit();
    if (!read_ciphertext("decrypt", path, format, text)) return fail_exit();

    // decrypt_key writes the m - 97 plaintext bytes and three zeros (m the
    // decoded length) but returns the length up to the first zero byte. A
    // text it accepts is canonical, so m follows from the text itself and
    // nothing is decoded twice.
    const std::size_t m = base64_decoded_len(text);
    const std::size_t plain_len = m >= MVT_SM2_CIPHERTEXT_OVERHEAD ? m - MVT_SM2_CIPHERTEXT_OVERHEAD : 0;
    Bytes plain(plain_len + 3);
    output_is_secret();
    Stage stage("decrypting", text.size());
    int rc = decrypt_key(prv.c_ustr(), text.c_ustr(), static_cast<int>(text.size()), plain.data());
    stage.done();
    if (rc < 0) return report_status("decrypt", "decrypt_key", rc);
    return write_out("decrypt", plain.data(), plain_len) && finish_output("decrypt") ? kExitOk : kExitFail;
}

}  // namespace mvt::cli
