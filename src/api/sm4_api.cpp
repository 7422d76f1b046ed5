// SM4's legacy entry points: the one-call operations over int lengths and the
// padding helper, with their own result numbers.
#include <climits>
#include <cstring>

#include "api/prefixed_alias.h"
#include "common/ct.h"
#include "facade/messages.h"
#include "facade/sm4_texts.h"
#include "morvetilcane.h"
#include "sm4/sm4.h"

namespace sm4 = mvt::sm4;
using mvt::Status;

namespace {

// The one-call operations' numbers for the SM4 statuses: the facade's.
int legacy_sm4_result(Status s) noexcept { return mvt::facade::report_of(mvt::facade::sm4_failure(s), s).status; }

// Steps shared by both modes; iv null selects ECB.
int crypt_padded(unsigned char *key, int mode, int length, unsigned char *iv, unsigned char *input,
                 unsigned char *output) noexcept {
    // public: argument checks. A null key or IV is refused like a null buffer.
    if (input == nullptr || output == nullptr || key == nullptr || length < 1) return -1;
    const std::span<const uint8_t> in{input, static_cast<std::size_t>(length)};
    std::size_t len = 0;
    if (mode == 1) {
        // public: length check. The padded length must fit in an int.
        if (length > INT_MAX - 16) return legacy_sm4_result(Status::too_long);
        sm4::encrypt_padded(output, len, key, iv, in);
        return static_cast<int>(len);
    }
    const Status s = sm4::decrypt_padded(output, len, key, iv, in);
    if (s != Status::ok) return legacy_sm4_result(s);
    output[len] = 0;
    return static_cast<int>(len);
}

}  // namespace

extern "C" {

int padding(unsigned char *input, int mode, int length, unsigned char *input_pad) {
    // public: argument checks.
    if (input == nullptr || length < 1) return -1;
    const std::span<const uint8_t> data{input, static_cast<std::size_t>(length)};
    if (mode == 1) {
        if (input_pad == nullptr) return -1;
        if (length > INT_MAX - 16) return legacy_sm4_result(Status::too_long);
        const std::size_t whole = data.size() - data.size() % sm4::kBlockLen;
        std::memcpy(input_pad, input, whole);
        sm4::pad_last_block(input_pad + whole, data);
        return static_cast<int>(sm4::padded_len(data.size()));
    }
    // Chosen with masks, as in unpad: the result is the caller's status, but
    // no branch waits on the byte here.
    std::size_t len = 0;
    const auto s = static_cast<uint32_t>(sm4::unpad(len, data));
    const uint32_t failed = mvt::ct::mask_nonzero_u32(s);
    const uint32_t above = mvt::ct::mask_eq_u32(s, static_cast<uint32_t>(Status::padding_above_block));
    const uint32_t code = mvt::ct::select_u32(above, static_cast<uint32_t>(-3005), static_cast<uint32_t>(-3006));
    return static_cast<int>(mvt::ct::select_u32(failed, code, static_cast<uint32_t>(len)));
}

int ZelvoSM4_crypt_ecb(unsigned char *key, int mode, int length, unsigned char *input, unsigned char *output) {
    return crypt_padded(key, mode, length, nullptr, input, output);
}

int ZelvoSM4_crypt_cbc(unsigned char *key, int mode, int length, unsigned char *iv, unsigned char *input,
                       unsigned char *output) {
    if (iv == nullptr) return -1;
    return crypt_padded(key, mode, length, iv, input, output);
}

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(padding)
