// Base64 against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock on random data,
// on every path (Linux only: OpenSSL is not built for the Windows target).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "codec/base64_kernels.h"
#include "common/cpu.h"
#include "morvetilcane.h"

namespace {

TEST(Base64OpenSSL, EncodeAndDecodeAgree) {
    std::mt19937 rng(11);
    // Levels count down to 0, the portable path; masking the features above p makes level p the
    // best one left for the calls below.
    for (int p = static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected())); p >= 0; --p) {
        mvt::cpu::test_seam::disable(
            mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(p)));
        // Every length up to 100, then steps of 37; as 37 % 3 is 1, the long lengths still rotate
        // through all three padding cases.
        for (int n = 1; n <= 700; n += (n < 100 ? 1 : 37)) {
            SCOPED_TRACE("path " + std::to_string(p) + ", n = " + std::to_string(n));
            std::vector<uint8_t> in(static_cast<std::size_t>(n));
            for (auto &b : in) b = static_cast<uint8_t>(rng());
            // The extra byte holds the terminating zero that both encoders write, so comparing
            // whole vectors checks it too.
            std::vector<uint8_t> ours(static_cast<std::size_t>(lengthEn64(n)) + 1), theirs(ours.size());
            const int32_t len = iBase64Encode(in.data(), n, ours.data());
            ASSERT_EQ(len, EVP_EncodeBlock(theirs.data(), in.data(), n));
            ASSERT_EQ(ours, theirs);

            // EVP_DecodeBlock keeps the zero bytes standing for '=': trim them.
            std::vector<uint8_t> back(static_cast<std::size_t>(len) / 4 * 3), ref(back.size());
            const int32_t got = iBase64Decode(ours.data(), len, back.data());
            const int want = EVP_DecodeBlock(ref.data(), ours.data(), len);
            ASSERT_EQ(want, static_cast<int>(ref.size()));
            // n >= 1 gives len >= 4, so both indexes are valid. For n = 1: len 4, want 3, pads 2,
            // got 1.
            const int pads =
                (ours[static_cast<std::size_t>(len) - 1] == '=') + (ours[static_cast<std::size_t>(len) - 2] == '=');
            ASSERT_EQ(got, want - pads);
            ASSERT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + got),
                      std::vector<uint8_t>(ref.begin(), ref.begin() + got));
        }
    }
    // Lifts the mask left by the portable pass, so later tests in this process see every feature.
    mvt::cpu::test_seam::disable(0);
}

}  // namespace
