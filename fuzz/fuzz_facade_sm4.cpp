// The facade entries that take SM4 ciphertext text from outside:
// gm_ecb_decrypt_key, sm4_ecb_decrypt_key and sm4_cbc_decrypt_key, with
// arbitrary key, IV and ciphertext texts. Every buffer has exactly the size
// the interface promises (plain: cipher_len bytes), so ASan reports any access
// past it. The status must come from the operation's table; a failure must
// set pubErrmsg and leave plain untouched but for the documented wipe of a
// refused padding (every whole 3072-byte run but the last, zeroed); a
// success must end plain with a zero byte. Mode 3 encrypts the rest of the
// input first, optionally flips one byte of the text, and decrypts it again
// (the unflipped text must give the plaintext back).
// Input: mode byte, key field, IV field, flip position (2 bytes), data.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "morvetilcane.h"

namespace {

using mvt_fuzz::Bytes;

bool allowed_status(int op, int r) {
    static const int common[] = {-3000, -3002, -3013, -2, -3, -4, -5, -6, -1, -3005, -3006, -3014};
    if (std::find(std::begin(common), std::end(common), r) != std::end(common)) return true;
    if (op == 2) return r == -3010 || r == -3011;
    return r == -3003;
}

int decrypt(int op, Bytes &key, Bytes &iv, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    switch (op) {
        case 0:
            return gm_ecb_decrypt_key(key.data(), cipher, cipher_len, plain);
        case 1:
            return sm4_ecb_decrypt_key(key.data(), cipher, cipher_len, plain);
        default:
            return sm4_cbc_decrypt_key(key.data(), iv.data(), cipher, cipher_len, plain);
    }
}

// One decryption with the checks above; the result.
int checked_decrypt(int op, Bytes &key, Bytes &iv, const Bytes &cipher_text) {
    return mvt_fuzz::checked_facade_decrypt(
        cipher_text,
        [&](unsigned char *cipher, int n, unsigned char *plain) { return decrypt(op, key, iv, cipher, n, plain); },
        [op](int r) { return allowed_status(op, r); },
        [&cipher_text](int r) { return mvt_fuzz::sm4_padding_wipe(cipher_text, r); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::Reader rd(data, size);
    const int mode = rd.byte() & 3;
    Bytes key = mvt_fuzz::text(rd.field());
    Bytes iv = mvt_fuzz::text(rd.field());
    const std::size_t flip = rd.u16();
    Bytes rest = rd.rest();
    if (rest.size() > 1 << 14) return 0;

    if (mode < 3) {
        checked_decrypt(mode, key, iv, rest);
        return 0;
    }
    // Round trip through the operation the flip position's low bits choose.
    const int op = static_cast<int>(flip % 3);
    if (rest.empty()) return 0;
    const int plain_len = static_cast<int>(rest.size());
    const std::size_t cap = static_cast<std::size_t>(lengthEn64(plain_len - plain_len % 16 + 16)) + 1;
    std::unique_ptr<unsigned char[]> text(new unsigned char[cap]);
    int n;
    switch (op) {
        case 0:
            n = gm_ecb_encrypt_key(key.data(), rest.data(), plain_len, text.get());
            break;
        case 1:
            n = sm4_ecb_encrypt_key(key.data(), rest.data(), plain_len, text.get());
            break;
        default:
            n = sm4_cbc_encrypt_key(key.data(), iv.data(), rest.data(), plain_len, text.get());
            break;
    }
    if (n < 0) {
        FUZZ_CHECK(allowed_status(op, n));
        return 0;
    }
    FUZZ_CHECK(static_cast<std::size_t>(n) + 1 == cap && text[cap - 1] == 0);
    Bytes cipher_text(text.get(), text.get() + n);
    if (flip & 0x8000) {
        cipher_text[(flip >> 2) % cipher_text.size()] ^= static_cast<uint8_t>(1 + (flip & 0x3f));
        checked_decrypt(op, key, iv, cipher_text);
        return 0;
    }
    std::unique_ptr<unsigned char[]> plain(new unsigned char[static_cast<std::size_t>(n)]);
    const int r = decrypt(op, key, iv, cipher_text.data(), n, plain.get());
    FUZZ_CHECK(r == plain_len);
    FUZZ_CHECK(mvt_fuzz::equal(plain.get(), rest.data(), rest.size()) && plain[static_cast<std::size_t>(r)] == 0);
    return 0;
}
