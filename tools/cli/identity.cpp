// The SM2 user IDs of the command line: --NAME TEXT (its bytes as given) or
// --NAME-hex HEX (any bytes, a zero byte too), 0 to 8191 bytes.
#include <string>

#include "cli.h"

namespace mvt::cli {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool identity_option(const char *command, const Args &args, const std::string &name, Identity &id) {
    const std::string hex_name = name + "-hex";
    const std::string *text = args.get(name.c_str());
    const std::string *hex = args.get(hex_name.c_str());
    id = Identity{};
    if (text && hex) {
        usage_error(command, "--%s and --%s name the same identity: give one", name.c_str(), hex_name.c_str());
        return false;
    }
    if (text) {
        id = {true, false, *text};
    } else if (hex) {
        if (hex->size() % 2 != 0) {
            usage_error(command, "--%s takes an even number of hex digits", hex_name.c_str());
            return false;
        }
        id = {true, true, std::string(hex->size() / 2, '\0')};
        for (std::size_t i = 0; i < id.bytes.size(); ++i) {
            const int hi = hex_digit((*hex)[2 * i]), lo = hex_digit((*hex)[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                usage_error(command, "--%s takes hex digits only", hex_name.c_str());
                return false;
            }
            id.bytes[i] = static_cast<char>(hi << 4 | lo);
        }
    }
    // ENTL holds an identity's length in bits in 16 bits.
    if (id.bytes.size() > kMaxIdentity) {
        usage_error(command, "an identity has at most %d bytes (its bit length must fit in 16 bits)",
                    static_cast<int>(kMaxIdentity));
        return false;
    }
    return true;
}

}  // namespace mvt::cli
