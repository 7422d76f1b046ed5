// The exported entry points as a loading process sees them: the DLL through
// LoadLibrary and GetProcAddress (by name and by ordinal; on i686 decorated
// names called through standard-call pointers, on x86-64 plain names), and on
// Linux the shared library through dlopen. Every build compares with the
// same fixed texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facade/envelope_vectors.h"
#include "morvetilcane.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using EnvelopeFn = int(MVT_STDCALL *)(unsigned char *, unsigned char *, int, unsigned char *);

#if defined(_WIN32) && !defined(_WIN64)
// The suffix is the size of the arguments in bytes, as standard call decorates names: four 4-byte
// parameters give 16.
constexpr const char *kEncryptName = "gm_ecb_encrypt_key@16", *kDecryptName = "gm_ecb_decrypt_key@16";
#else
constexpr const char *kEncryptName = "gm_ecb_encrypt_key", *kDecryptName = "gm_ecb_decrypt_key";
#endif

// Owns one load of the library for the length of a test. Pointers taken from it are valid only
// while the object lives, so each test declares it before its first lookup.
class Library {
public:
    // A failed load throws nothing and leaves the handle null; callers check loaded() before any
    // lookup.
    Library() {
#ifdef _WIN32
        // Copied next to the test program by the build.
        handle_ = LoadLibraryA("morvetilcane.dll");
#else
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails here and
        // not at its first call. RTLD_LOCAL keeps the library's symbols out of the program's
        // global scope.
        handle_ = dlopen(MVT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
        if (!handle_) return;
#ifdef _WIN32
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
    }
    // A copy would release the same handle a second time.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    bool loaded() const { return handle_ != nullptr; }

    // Returns null for a name that is not exported. Needs a loaded library: with glibc a null
    // handle means RTLD_DEFAULT, and dlsym would search the program's own symbols instead.
    void *symbol(const char *name) const {
#ifdef _WIN32
        return reinterpret_cast<void *>(GetProcAddress(handle_, name));
#else
        return dlsym(handle_, name);
#endif
    }
    // The cast is unchecked, so the name must belong to a function with exactly this signature and
    // calling convention.
    EnvelopeFn by_name(const char *name) const { return reinterpret_cast<EnvelopeFn>(symbol(name)); }
#ifdef _WIN32
    EnvelopeFn by_ordinal(unsigned ordinal) const {
        // The ordinal travels in the low 16 bits of the name argument, so it must fit in a WORD.
        return reinterpret_cast<EnvelopeFn>(
            reinterpret_cast<void *>(GetProcAddress(handle_, MAKEINTRESOURCEA(ordinal))));
    }
#endif

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void *handle_ = nullptr;
#endif
};

// One way of reaching the pair of functions; how labels it in failure output.
struct EntryPoints {
    const char *how;
    EnvelopeFn encrypt, decrypt;
};

std::vector<EntryPoints> entry_points(const Library &lib) {
#ifdef _WIN32
    // The ordinals run against the field order: encrypt is 2, decrypt is 1.
    return {{"name", lib.by_name(kEncryptName), lib.by_name(kDecryptName)},
            {"ordinal", lib.by_ordinal(2), lib.by_ordinal(1)}};
#else
    return {{"name", lib.by_name(kEncryptName), lib.by_name(kDecryptName)}};
#endif
}

// Gives a writable view of the string's own buffer. Calls writing through it cannot grow the
// string, so it must be sized beforehand.
unsigned char *uc(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }

TEST(LoadedLibrary, EntryPointsAreFound) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    for (const auto &ep : entry_points(lib)) {
        EXPECT_NE(ep.encrypt, nullptr) << ep.how;
        EXPECT_NE(ep.decrypt, nullptr) << ep.how;
    }
#ifdef _WIN32
    // Name and ordinal lead to the same code; nothing else is exported, in
    // particular not the other architecture's form of the two names.
    EXPECT_EQ(lib.by_name(kEncryptName), lib.by_ordinal(2));
    EXPECT_EQ(lib.by_name(kDecryptName), lib.by_ordinal(1));
    EXPECT_EQ(lib.by_ordinal(0), nullptr);
    EXPECT_EQ(lib.by_ordinal(3), nullptr);
    // Holds both architectures' forms; the loop skips the two this build exports and expects null
    // for the rest.
    for (const char *name : {"gm_ecb_encrypt_key", "gm_ecb_decrypt_key", "gm_ecb_encrypt_key@16",
                             "gm_ecb_decrypt_key@16", "_gm_ecb_encrypt_key@16", "sm4_ecb_encrypt_qz",
                             "sm4_ecb_encrypt_key", "sign_key1", "pubErrmsg", "DllMain", "DllMain@12"}) {
        if (std::string(name) == kEncryptName || std::string(name) == kDecryptName) continue;
        EXPECT_EQ(lib.by_name(name), nullptr) << name;
    }
#endif
}

TEST(LoadedLibrary, FixedTextsAndRoundTrips) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    for (const auto &ep : entry_points(lib)) {
        // Fatal, because the pointers are called below.
        ASSERT_NE(ep.encrypt, nullptr);
        ASSERT_NE(ep.decrypt, nullptr);
        for (const auto &v : facade_test::kEnvelopeVectors) {
            SCOPED_TRACE(testing::Message() << ep.how << ", " << v.pub_key);
            std::string pub = v.pub_key, plain(v.plain, std::size_t(v.plain_len));
            // One byte more than the text, for the terminator. The 0x5a fill makes a terminator
            // that was never written show up in the comparison.
            std::string cipher(std::string(v.cipher).size() + 1, '\x5a');
            const int n = ep.encrypt(uc(pub), uc(plain), v.plain_len, uc(cipher));
            // The returned length leaves out the terminator.
            ASSERT_EQ(n, int(cipher.size()) - 1);
            EXPECT_EQ(cipher, std::string(v.cipher) + '\0');
            std::string back(cipher.size(), '\x5a');
            EXPECT_EQ(ep.decrypt(uc(pub), uc(cipher), n, uc(back)), v.plain_len);
            EXPECT_EQ(back.substr(0, std::size_t(v.plain_len) + 1), plain + '\0');
        }
    }
}

TEST(LoadedLibrary, StatusesCrossTheBoundary) {
    // pubErrmsg is not exported; the caller sees the status alone.
    Library lib;
    ASSERT_TRUE(lib.loaded());
    for (const auto &ep : entry_points(lib)) {
        // 127 characters is one short of the accepted minimum; the append further down reaches
        // 128, so later calls get past the key length check.
        std::string pub(127, 'A'), buf(64, 'x'), text = "Zm9v\n";
        EXPECT_EQ(ep.encrypt(nullptr, uc(buf), 1, uc(buf)), -3003);
        EXPECT_EQ(ep.encrypt(uc(pub), uc(buf), 1, uc(buf)), -3005);
        pub += 'A';
        EXPECT_EQ(ep.encrypt(uc(pub), nullptr, 1, uc(buf)), -3000);
        EXPECT_EQ(ep.encrypt(uc(pub), uc(buf), 0, uc(buf)), -3002);
        EXPECT_EQ(ep.decrypt(uc(pub), uc(buf), 0, uc(buf)), -3002);
        // The first four characters are valid Base64; the line feed counted by length 5 causes the
        // refusal.
        EXPECT_EQ(ep.decrypt(uc(pub), uc(text), 5, uc(buf)), -3);
        // buf was the output of every refused call and must still hold its fill.
        EXPECT_EQ(buf, std::string(64, 'x'));
    }
}

#ifndef _WIN32
// The shared library carries the whole API: the SM2 text operations through
// dlsym, one round trip each way.
TEST(LoadedLibrary, Sm2TextOperations) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    using Keygen = int (*)(unsigned char *, unsigned char *);
    using Sign = int (*)(unsigned char *, unsigned char *, unsigned char *, unsigned char *, int, unsigned char *);
    using Verify = int (*)(unsigned char *, unsigned char *, unsigned char *, int, unsigned char *);
    using Crypt = int (*)(unsigned char *, unsigned char *, int, unsigned char *);
    const auto keygen = reinterpret_cast<Keygen>(lib.symbol("sm2_keygen"));
    const auto sign = reinterpret_cast<Sign>(lib.symbol("sign_key1"));
    const auto verify = reinterpret_cast<Verify>(lib.symbol("verify_key1"));
    const auto encrypt = reinterpret_cast<Crypt>(lib.symbol("encrypt_key"));
    const auto decrypt = reinterpret_cast<Crypt>(lib.symbol("decrypt_key"));
    ASSERT_TRUE(keygen && sign && verify && encrypt && decrypt);

    // The signature buffer holds 88 characters and a terminator.
    std::string pub(129, 0), prv(65, 0), sig(89, 0), msg = "shared library", text(160, 0), back(160, 0);
    ASSERT_EQ(keygen(uc(pub), uc(prv)), 0);
    // Success returns the text length here, while keygen and verify return 0.
    ASSERT_EQ(sign(nullptr, uc(prv), uc(pub), uc(msg), int(msg.size()), uc(sig)), 88);
    EXPECT_EQ(verify(nullptr, uc(pub), uc(msg), int(msg.size()), uc(sig)), 0);
    const int n = encrypt(uc(pub), uc(msg), int(msg.size()), uc(text));
    // Base64 of the message plus 97 bytes, rounded up to whole groups: 14 + 97 = 111 bytes, 37
    // groups, 148 characters, which fits the 160-byte buffer.
    ASSERT_EQ(n, 4 * ((int(msg.size()) + 99) / 3));
    EXPECT_EQ(decrypt(uc(prv), uc(text), n, uc(back)), int(msg.size()));
    EXPECT_EQ(back.substr(0, msg.size()), msg);
}
#endif

}  // namespace
