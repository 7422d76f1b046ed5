// Shared by the fuzz targets: a reader that splits one input into fields, a
// check that aborts (libFuzzer and the replay program both report an abort),
// the checks of a facade decryption, and libgcrypt's set-up for the
// differential targets.
#pragma once

#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "morvetilcane.h"

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace mvt_fuzz {

using Bytes = std::vector<uint8_t>;

// Consumes an input front to back; reads past the end give zeros / empty.
class Reader {
public:
    Reader(const uint8_t *data, std::size_t size) : p_(data), left_(data ? size : 0) {}
    uint8_t byte() {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    // n bytes (fewer when the input runs out).
    Bytes take(std::size_t n) {
        if (n > left_) n = left_;
        Bytes r(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return r;
    }
    // A field whose length is the next byte.
    Bytes field() { return take(byte()); }
    Bytes rest() { return take(left_); }
    std::size_t left() const { return left_; }

private:
    const uint8_t *p_;
    std::size_t left_;
};

// memcpy / memcmp that accept empty ranges given as null pointers.
inline void copy(void *dst, const void *src, std::size_t n) {
    if (n) std::memcpy(dst, src, n);
}
inline bool equal(const void *a, const void *b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// A zero-terminated text in an exact-size heap block (the terminator is its
// last byte), so that ASan catches a read past it.
inline Bytes text(const Bytes &b) {
    Bytes t(b);
    t.push_back(0);
    return t;
}

// The bytes at the front of plain that an SM4 or envelope decryption wipes to
// zero when it refuses the padding (-3005, -3006) of a text: every whole run
// of 3072 bytes but the last is decrypted in plain before the padding, in the
// last run, can be checked, so 3072 * floor((m - 1) / 3072) bytes of a text
// decoding to m bytes. Any other status wipes nothing.
inline std::size_t sm4_padding_wipe(const Bytes &cipher_text, int r) {
    const std::size_t n = cipher_text.size();
    if ((r != -3005 && r != -3006) || n < 4) return 0;
    // A refused padding comes after the text passed as canonical Base64.
    const std::size_t m = 3 * (n / 4) - (cipher_text[n - 1] == '=') - (cipher_text[n - 2] == '=');
    return m == 0 ? 0 : 3072 * ((m - 1) / 3072);
}

// One call of a facade entry that decrypts ciphertext text, in buffers of
// exactly the documented sizes (cipher and plain: n = cipher_text.size() bytes,
// so that ASan sees any access past them). decrypt(cipher, n, plain) makes the
// call. A success must end plain with a zero byte within n; a failure must give
// a status allowed(r) accepts, set pubErrmsg and leave plain untouched but for
// its first wiped(r) bytes, which must be zero. plain_out, if given, receives
// the plaintext of a success. Returns the status.
template <typename Decrypt, typename Allowed, typename Wiped>
int checked_facade_decrypt(const Bytes &cipher_text, Decrypt decrypt, Allowed allowed, Wiped wiped,
                           Bytes *plain_out = nullptr) {
    const std::size_t n = cipher_text.size();
    std::unique_ptr<unsigned char[]> cipher(new unsigned char[n]);
    copy(cipher.get(), cipher_text.data(), n);
    std::unique_ptr<unsigned char[]> plain(new unsigned char[n]);
    std::memset(plain.get(), 0x5A, n);
    pubErrmsg = nullptr;
    const int r = decrypt(cipher.get(), static_cast<int>(n), plain.get());
    if (r >= 0) {
        FUZZ_CHECK(static_cast<std::size_t>(r) < n && plain[static_cast<std::size_t>(r)] == 0);
        if (plain_out) plain_out->assign(plain.get(), plain.get() + r);
    } else {
        FUZZ_CHECK(allowed(r));
        FUZZ_CHECK(pubErrmsg != nullptr);
        const std::size_t zeroed = wiped(r);
        FUZZ_CHECK(zeroed <= n);
        for (std::size_t i = 0; i < n; ++i) FUZZ_CHECK(plain[i] == (i < zeroed ? 0 : 0x5A));
    }
    return r;
}

inline void init_gcrypt() {
    static bool done = false;
    if (done) return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    done = true;
}

}  // namespace mvt_fuzz
