// sm3_file: open failure, empty and multi-chunk files, read error.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

namespace fs = std::filesystem;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;
using Bytes = std::vector<uint8_t>;

// Distinct per process, so that parallel runs (native, sanitizer, Wine) do
// not share a directory.
std::string unique_suffix() {
    std::random_device rd;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string s = std::to_string(rd());
    s += '_';
    s += std::to_string(static_cast<unsigned long long>(ticks));
    return s;
}

// A scratch directory of this test program, removed when the fixture ends.
class Sm3File : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        // Appended piecewise: gcc 12 warns falsely (-Wrestrict) on chained operator+.
        std::string name = "mvt_sm3_file_";
        name += unique_suffix();
        name += '_';
        name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path(ec) / name;
        ASSERT_FALSE(ec);
        fs::create_directories(dir_, ec);
        ASSERT_FALSE(ec) << dir_.string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write_file(const std::string &name, const Bytes &content) {
        const fs::path p = dir_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
        return p.string();
    }
    fs::path dir_;
};

std::string digest_of(const Bytes &m) {
    mvt_test::init_gcrypt();
    unsigned char out[32];
    gcry_md_hash_buffer(GCRY_MD_SM3, out, m.data(), m.size());
    return to_hex(out, 32);
}

TEST_F(Sm3File, MissingPathLeavesOutputUntouched) {
    std::string path = (dir_ / "does-not-exist.bin").string();
    unsigned char out[32];
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(sm3_file(path.data(), out), 1);
    for (unsigned char b : out) EXPECT_EQ(b, 0xCC);
}

TEST_F(Sm3File, ContentsOfVariousSizes) {
    // Empty, inside one read chunk, exactly one chunk, and several chunks with a tail.
    for (std::size_t len : {0u, 1u, 1023u, 1024u, 1025u, 3 * 1024u + 17u, 100000u}) {
        const Bytes content = pseudo_random_bytes(len, 70 + len);
        std::string path = write_file(std::to_string(len) + ".bin", content);
        unsigned char out[32];
        ASSERT_EQ(sm3_file(path.data(), out), 0) << len;
        unsigned char want[32];
        ZelvoSM3(const_cast<unsigned char *>(content.data()), static_cast<int>(content.size()), want);
        EXPECT_EQ(to_hex(out, 32), to_hex(want, 32)) << len;
        EXPECT_EQ(to_hex(out, 32), digest_of(content)) << len;
    }
}

TEST_F(Sm3File, BinaryModeKeepsLineEnds) {
    // CR LF, lone LF and ^Z must reach the digest unchanged on Windows as well.
    const Bytes content = {'a', '\r', '\n', 'b', '\n', 0x1a, 'c', '\r'};
    std::string path = write_file("text.txt", content);
    unsigned char out[32];
    ASSERT_EQ(sm3_file(path.data(), out), 0);
    EXPECT_EQ(to_hex(out, 32), digest_of(content));
}

TEST_F(Sm3File, ReadErrorOnDirectory) {
#if defined(_WIN32)
    GTEST_SKIP() << "the C runtime of Windows does not open a directory as a stream";
#else
    // fopen succeeds on a directory on Linux; fread then fails with EISDIR.
    std::string path = dir_.string();
    unsigned char out[32];
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(sm3_file(path.data(), out), 2);
    // Nothing was read before the error: the digest of the empty message.
    EXPECT_EQ(to_hex(out, 32), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
#endif
}

}  // namespace
