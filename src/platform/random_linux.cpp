/*
 * Fills a buffer from the kernel's generator, looping because one getrandom call may deliver fewer
 * bytes than asked.
 */
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/random.h"

namespace mvt::platform {

bool random_bytes(void *out, std::size_t len) noexcept {
    unsigned char *p = static_cast<unsigned char *>(out);
    while (len > 0) {
        ssize_t got = getrandom(p, len, 0);
        if (got < 0) {
            // A signal interrupted the call before any byte arrived; ask again.
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        len -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace mvt::platform
