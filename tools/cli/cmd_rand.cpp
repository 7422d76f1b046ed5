// rand: random bytes for SM4 and HMAC keys, from the generator the library
// draws its own keys from, as hex text or raw bytes.
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

constexpr unsigned long long kMaxRandom = 1ull << 30;

// N of "--hex N": 1 to kMaxRandom, in decimal.
bool byte_count(const std::string &text, unsigned long long &n) {
    // Digits only, since strtoull would also take leading spaces or a sign and wrap "-1" to a huge
    // value. Twelve digits reach at most 999999999999, so the conversion cannot overflow and errno
    // need not be read; leading zeros count towards the twelve.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return false;
    n = std::strtoull(text.c_str(), nullptr, 10);
    return n >= 1 && n <= kMaxRandom;
}

}  // namespace

// The options are all checked before a byte is drawn. A failure inside the loop ends the command
// with earlier pieces already passed to write_out.
int cmd_rand(int argc, char **argv) {
    static const OptionDef defs[] = {{"hex", true}, {"binary", true}};
    Args args;
    if (!parse_args("rand", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane rand (--hex N | --binary N) [--out FILE]\n"
            "\n"
            "Writes N random bytes (1 to 1073741824) from the operating system's\n"
            "cryptographically secure generator, the one the library's own keys come\n"
            "from: as one line of 2N lower-case hex characters (--hex), the form of\n"
            "--key-file, or as the raw bytes (--binary), the form of hmac\n"
            "--raw-key-file. An SM4 key is 16 bytes: rand --hex 16 --out sm4.key; an\n"
            "HMAC-SM3 key 32 or more. With --out the file is readable by its owner\n"
            "only.\n"
            "\n"
            "  --hex N     N bytes as hex text and a line feed\n"
            "  --binary N  N raw bytes\n");
    if (!args.positional.empty()) return usage_error("rand", "no input is read");
    const std::string *hex = args.get("hex");
    const std::string *binary = args.get("binary");
    // The two negations are equal when both options are given and when neither is; past this line
    // exactly one pointer is non-null, which the choice between *hex and *binary relies on.
    if (!hex == !binary) return usage_error("rand", "give exactly one of --hex N, --binary N");
    unsigned long long n = 0;
    if (!byte_count(hex ? *hex : *binary, n))
        return usage_error("rand", "N is a number of bytes from 1 to %llu, not '%s'", kMaxRandom,
                           (hex ? *hex : *binary).c_str());
    output_is_secret();

    // One 32768-byte buffer serves any N: 40000 bytes go out as 32768, then 7232. The guard below
    // wipes it on each return.
    unsigned char bytes[1 << 15];
    mvt::WipeOnExit<decltype(bytes)> wipe(bytes);
    for (unsigned long long left = n; left > 0;) {
        const int piece = static_cast<int>(left < sizeof bytes ? left : sizeof bytes);
        const int rc = mvt_random_bytes(bytes, piece);
        if (rc < 0) return report_status("rand", "mvt_random_bytes", rc);
        if (hex) {
            std::string text = to_hex_lower(bytes, static_cast<std::size_t>(piece));
            const bool ok = write_out("rand", text.data(), text.size());
            // The hex text is a second copy of the random bytes that the guard on the buffer does
            // not cover, so it is wiped before ok is tested, on a failed write too.
            mvt::secure_wipe(text.data(), text.size());
            if (!ok) return fail_exit();
        } else if (!write_out("rand", bytes, static_cast<std::size_t>(piece))) {
            return fail_exit();
        }
        left -= static_cast<unsigned long long>(piece);
    }
    // Written once after the loop, so the pieces join into a single line of 2N digits.
    if (hex && !write_out("rand", "\n", 1)) return fail_exit();
    return finish_output("rand") ? kExitOk : kExitFail;
}

}  // namespace mvt::cli
