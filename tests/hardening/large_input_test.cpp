// The largest message a facade call takes: INT_MAX bytes. sign_key1 and
// verify_key1 used to copy Z || M into one buffer of 32 + msg_len bytes,
// which overflowed an int from INT_MAX - 31 bytes on and failed with
// "生成hash失败!"; the digest is now hashed in place. The message is mapped
// memory that is never written but for a few bytes (reading it maps the zero
// page), so the test needs no 2 GiB of memory. 64-bit Linux only.
#include <gtest/gtest.h>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/mman.h>

#include <climits>
#include <cstring>

#include "hardening/hardening_support.h"
#include "morvetilcane.h"

namespace {

using hardening_test::kPrv;
using hardening_test::kPub;
using hardening_test::kUserId;

class Mapped {
public:
    explicit Mapped(std::size_t len) : len_(len) {
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        p_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    }
    ~Mapped() {
        if (p_ != nullptr) munmap(p_, len_);
    }
    Mapped(const Mapped &) = delete;
    Mapped &operator=(const Mapped &) = delete;
    unsigned char *data() const { return p_; }

private:
    unsigned char *p_;
    std::size_t len_;
};

TEST(LargeInput, SignAndVerifyIntMaxBytes) {
    const std::size_t len = INT_MAX;
    Mapped msg(len);
    if (msg.data() == nullptr) GTEST_SKIP() << "cannot map 2 GiB of address space";
    std::memcpy(msg.data(), "first", 5);
    std::memcpy(msg.data() + len - 4, "last", 4);
    unsigned char sig[89];
    ASSERT_EQ(sign_key1(kUserId, kPrv, kPub, msg.data(), INT_MAX, sig), 88) << pubErrmsg;
    EXPECT_EQ(verify_key1(kUserId, kPub, msg.data(), INT_MAX, sig), 0) << pubErrmsg;
    // The last byte counts.
    msg.data()[len - 1] = 'T';
    EXPECT_EQ(verify_key1(kUserId, kPub, msg.data(), INT_MAX, sig), -1);
}

}  // namespace

#else
TEST(LargeInput, SignAndVerifyIntMaxBytes) { GTEST_SKIP() << "needs 2 GiB of address space (64-bit Linux)"; }
#endif
