// SM3 and HMAC-SM3 against libgcrypt: the one-shot functions, and the
// streaming functions fed in pieces whose sizes come from the input (one call
// equals many calls).
// Input: key length byte, key, a split seed byte, message.
#include "fuzz_support.h"
#include "morvetilcane.h"

namespace {

using mvt_fuzz::Bytes;

Bytes gcrypt_digest(const Bytes &key, bool hmac, const Bytes &msg) {
    gcry_md_hd_t h = nullptr;
    FUZZ_CHECK(gcry_md_open(&h, GCRY_MD_SM3, hmac ? GCRY_MD_FLAG_HMAC : 0) == 0);
    if (hmac) FUZZ_CHECK(gcry_md_setkey(h, key.data(), key.size()) == 0);
    gcry_md_write(h, msg.data(), msg.size());
    Bytes out(gcry_md_read(h, GCRY_MD_SM3), gcry_md_read(h, GCRY_MD_SM3) + 32);
    gcry_md_close(h);
    return out;
}

// Feeds msg in pieces of 1 + (seed-derived) bytes.
template <typename Update>
void in_pieces(Bytes &msg, uint8_t seed, Update update) {
    std::size_t pos = 0;
    uint32_t s = seed | 1u;
    while (pos < msg.size()) {
        s = s * 1103515245u + 12345u;
        std::size_t n = 1 + (s >> 16) % 130;
        if (n > msg.size() - pos) n = msg.size() - pos;
        update(msg.data() + pos, static_cast<int>(n));
        pos += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mvt_fuzz::init_gcrypt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::init_gcrypt();
    mvt_fuzz::Reader rd(data, size);
    Bytes key = rd.field();
    const uint8_t seed = rd.byte();
    Bytes msg = rd.rest();
    uint8_t out[32];
    sm3_context ctx;

    const Bytes want = gcrypt_digest(key, false, msg);
    ZelvoSM3(msg.data(), static_cast<int>(msg.size()), out);
    FUZZ_CHECK(std::memcmp(out, want.data(), 32) == 0);
    sm3_starts(&ctx);
    in_pieces(msg, seed, [&](uint8_t *p, int n) { sm3_update(&ctx, p, n); });
    sm3_finish(&ctx, out);
    FUZZ_CHECK(std::memcmp(out, want.data(), 32) == 0);

    // libgcrypt refuses an empty HMAC key; our HMAC takes it as 64 zero bytes,
    // the same key by RFC 2104 padding.
    Bytes gkey = key.empty() ? Bytes(1, 0) : key;
    const Bytes want_mac = gcrypt_digest(gkey, true, msg);
    sm3_hmac(key.data(), static_cast<int>(key.size()), msg.data(), static_cast<int>(msg.size()), out);
    FUZZ_CHECK(std::memcmp(out, want_mac.data(), 32) == 0);
    sm3_hmac_starts(&ctx, key.data(), static_cast<int>(key.size()));
    in_pieces(msg, static_cast<uint8_t>(seed ^ 0x5a), [&](uint8_t *p, int n) { sm3_hmac_update(&ctx, p, n); });
    sm3_hmac_finish(&ctx, out);
    FUZZ_CHECK(std::memcmp(out, want_mac.data(), 32) == 0);
    return 0;
}
