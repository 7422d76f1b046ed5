// The codecs' legacy entry points: hex and Base64 over int lengths.
#include <climits>
#include <cstdint>

#include "api/prefixed_alias.h"
#include "codec/codec.h"
#include "common/overlap.h"
#include "morvetilcane.h"

namespace codec = mvt::codec;

namespace {
// Largest n with 4 * ceil(n / 3) <= INT32_MAX.
constexpr int32_t kMaxEncodeInput = 1610612733;
}  // namespace

extern "C" {

void StrToHex(unsigned char *pbDest, unsigned char *pbSrc, int nLen) {
    if (pbDest == nullptr || pbSrc == nullptr || nLen <= 0) return;  // public: arguments
    codec::hex_decode(pbDest, static_cast<std::size_t>(nLen), pbSrc);
}

void HexToStr(unsigned char *pbDest, unsigned char *pbSrc, int nLen) {
    // A negative count writes nothing: there is no place for the terminator.
    if (pbDest == nullptr || pbSrc == nullptr || nLen < 0) return;  // public: arguments
    codec::hex_encode(pbDest, {pbSrc, static_cast<std::size_t>(nLen)});
}

int32_t lengthEn64(int32_t iInputLength) {
    // In 64 bits, so that iInputLength + 2 and the product cannot overflow.
    // Inputs outside [-1610612740, 1610612733] have no int32 result and give
    // -1, which no other input gives (every formula value is a multiple of 4).
    const int64_t len = 4 * ((int64_t{iInputLength} + 2) / 3);
    if (len > INT32_MAX || len < INT32_MIN) return -1;  // public: length only
    return static_cast<int32_t>(len);
}

int32_t iBase64Encode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData) {
    if (pucOutputData == nullptr || pcInputData == nullptr || iInputLength == 0) return -1;  // public
    if (iInputLength < 0) {
        pucOutputData[0] = 0;
        return 0;
    }
    if (iInputLength > kMaxEncodeInput) return -1;  // public: the count would not fit in int32
    const std::span<const uint8_t> in{pcInputData, static_cast<std::size_t>(iInputLength)};
    // public: the text is longer than the bytes and written front to back, so
    // it cannot share their storage.
    if (mvt::ranges_overlap(in.data(), in.size(), pucOutputData, codec::base64_encoded_len(in.size()) + 1)) return -1;
    codec::base64_encode(pucOutputData, in);
    return static_cast<int32_t>(codec::base64_encoded_len(in.size()));
}

int32_t iBase64Decode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData) {
    if (pucOutputData == nullptr || pcInputData == nullptr || iInputLength == 0) return -1;  // public
    if (iInputLength < 0) return 0;                                                          // public
    const auto len = static_cast<std::size_t>(iInputLength);
    // public: in place (the same pointer) decodes correctly, each group being
    // read before its bytes are written; any other overlap would not.
    if (pucOutputData != pcInputData && mvt::ranges_overlap(pcInputData, len, pucOutputData, 3 * (len / 4))) return -1;
    std::size_t n = 0;
    const mvt::Status s = codec::base64_decode(pucOutputData, n, {pcInputData, len});
    return mvt::ok(s) ? static_cast<int32_t>(n) : codec::base64_legacy_status(s);
}

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(StrToHex)
MVT_PREFIXED_ALIAS(HexToStr)
MVT_PREFIXED_ALIAS(lengthEn64)
MVT_PREFIXED_ALIAS(iBase64Encode)
MVT_PREFIXED_ALIAS(iBase64Decode)
