// SM4-CCM behind the C API: the argument checks in their fixed order, then
// the core (sm4/ccm.h).
#include "facade/facade.h"
#include "sm4/ccm.h"

namespace mvt::facade {
namespace {

namespace ccm = sm4::ccm;

// The checks both directions share; the first failure decides. A null
// pointer is refused where its length asks for data (a null nonce of length
// 0 fails by its length).
Result check(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
             const uint8_t *in, std::size_t len, const uint8_t *out, const uint8_t *tag, int tag_len) noexcept {
    // public: argument checks
    if (key == nullptr || (nonce == nullptr && nonce_len > 0) || tag == nullptr || (aad == nullptr && aad_len != 0) ||
        (len != 0 && (in == nullptr || out == nullptr)))
        return Failure::sm4_null;
    if (!ccm::nonce_len_ok(nonce_len)) return Failure::sm4_iv_len;
    if (!ccm::tag_len_ok(tag_len)) return Failure::sm4_tag_len;
    if (!ccm::payload_len_ok(nonce_len, len)) return Failure::sm4_data_len;
    return 0;
}

ccm::Params params(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
                   int tag_len) noexcept {
    return {key,
            {nonce, static_cast<std::size_t>(nonce_len)},
            aad_len == 0 ? std::span<const uint8_t>{} : std::span<const uint8_t>{aad, aad_len},
            tag_len};
}

std::span<const uint8_t> payload(const uint8_t *in, std::size_t len) noexcept {
    return len == 0 ? std::span<const uint8_t>{} : std::span<const uint8_t>{in, len};
}

}  // namespace

Result sm4_ccm_encrypt(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
                       const uint8_t *in, std::size_t len, uint8_t *out, uint8_t *tag, int tag_len) noexcept {
    if (const Result r = check(key, nonce, nonce_len, aad, aad_len, in, len, out, tag, tag_len); !r.ok()) return r;
    ccm::encrypt(out, tag, params(key, nonce, nonce_len, aad, aad_len, tag_len), payload(in, len));
    return 0;
}

Result sm4_ccm_decrypt(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
                       const uint8_t *in, std::size_t len, uint8_t *out, const uint8_t *tag, int tag_len) noexcept {
    if (const Result r = check(key, nonce, nonce_len, aad, aad_len, in, len, out, tag, tag_len); !r.ok()) return r;
    const Status s = ccm::decrypt(out, params(key, nonce, nonce_len, aad, aad_len, tag_len), payload(in, len), tag);
    if (s == Status::no_memory) return Failure::no_memory;
    if (s != Status::ok) return Failure::sm4_auth;
    return 0;
}

}  // namespace mvt::facade
