// Placeholder until the AES-NI code lands: the portable code everywhere.
#include "sm4/sm4.h"

namespace mvt::sm4::accel {

Impl detect() noexcept { return Impl::reference; }
void key_schedule(uint32_t *, const unsigned char *) noexcept {}
void ecb(Impl, const uint32_t *, std::size_t, const unsigned char *, unsigned char *) noexcept {}
void cbc_encrypt(const uint32_t *, std::size_t, unsigned char *, const unsigned char *, unsigned char *) noexcept {}
void cbc_decrypt(Impl, const uint32_t *, std::size_t, unsigned char *, const unsigned char *, unsigned char *) noexcept {}

}  // namespace mvt::sm4::accel
