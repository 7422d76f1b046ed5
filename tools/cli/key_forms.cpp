// SM2 key files in the forms other toolkits write: where a key text is read
// from --prv-key-file or --pub-key-file, a file that holds no hex text but a
// PEM key (-----BEGIN ...) or the DER bytes of one is converted to the key
// texts by the library's mvt_key_import, so `openssl genpkey` output and
// `morvetilcane key export` output work as they are.
#include <cstring>
#include <string>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

// DER bytes: one SEQUENCE whose length is the whole file.
bool is_der_sequence(const Bytes &raw) {
    const unsigned char *p = raw.data();
    const std::size_t n = raw.size();
    if (n < 2 || p[0] != 0x30) return false;
    if (p[1] < 0x80) return 2u + p[1] == n;
    if (p[1] == 0x81) return n >= 3 && 3u + p[2] == n;
    if (p[1] == 0x82) return n >= 4 && 4u + (std::size_t{p[2]} << 8 | p[3]) == n;
    return false;
}

bool is_pem(const Bytes &raw) {
    static const char kArmour[] = "-----BEGIN ";
    const auto *p = reinterpret_cast<const char *>(raw.data());
    for (std::size_t i = 0; i + sizeof kArmour - 1 <= raw.size(); ++i)
        if (std::memcmp(p + i, kArmour, sizeof kArmour - 1) == 0) return true;
    return false;
}

}  // namespace

bool is_key_form(const Bytes &raw) { return is_pem(raw) || is_der_sequence(raw); }

bool key_text_of_form(const char *command, const std::string &path, const Bytes &raw, bool secret, Bytes &text) {
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    mvt::WipeOnExit<decltype(prv)> wipe(prv);
    const int rc = mvt_key_import(raw.data(), static_cast<int>(raw.size()), secret ? prv : nullptr, pub);
    if (rc < 0) {
        error(command, "'%s' holds no key text, and no PEM or DER key the library reads:", path.c_str());
        report_status(command, "mvt_key_import", rc);
        return false;
    }
    if (secret && rc != 1) {
        error(command, "'%s' holds a public key, not the private key", path.c_str());
        return false;
    }
    const unsigned char *chosen = secret ? prv : pub;
    text.resize(0);
    text.append(chosen, std::strlen(reinterpret_cast<const char *>(chosen)));
    return true;
}

}  // namespace mvt::cli
