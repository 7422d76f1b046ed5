// Random bytes from the operating system's generator, the one the library
// draws its own secrets from: SM4 and HMAC keys for callers (and the tool's
// rand command) without a second source.
#include "api/legacy_status.h"
#include "morvetilcane.h"
#include "platform/random.h"

extern "C" int mvt_random_bytes(unsigned char *out, int len) {
    namespace facade = mvt::facade;
    // public: argument checks.
    if (len < 0) return mvt::api::legacy_status(facade::Failure::msg_len);
    if (len == 0) return 0;
    if (out == nullptr) return mvt::api::legacy_status(facade::Failure::null_argument);
    if (!mvt::platform::random_bytes(out, static_cast<std::size_t>(len)))
        return mvt::api::legacy_status(facade::Failure::no_random);
    return 0;
}
