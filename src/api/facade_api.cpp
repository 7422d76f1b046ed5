// The facade's legacy entry points: SM4 and SM2 under key texts, the
// envelope operations behind the DLL's exports and their key derivation, and
// the small helpers of the same family.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api/legacy_status.h"
#include "api/prefixed_alias.h"
#include "facade/facade.h"
#include "facade/key_texts.h"
#include "morvetilcane.h"

using mvt::api::legacy_status;
namespace facade = mvt::facade;

// The sizes the header promises are the ones the facade works with.
static_assert(MVT_SM2_PRV_TEXT_LEN == facade::kPrvKeyText && MVT_SM2_PUB_TEXT_LEN == facade::kPubKeyText);
// The header's sizes are what callers allocate by, while the facade works with its own constants.
// If the two drift apart, the build stops here instead of a buffer turning out too short at run
// time.
static_assert(MVT_SM2_USERID_LEN == facade::kUserIdLen && MVT_SM4_KEY_TEXT_LEN == facade::kSm4KeyText);
static_assert(MVT_SM2_SIGNATURE_LEN == facade::kSignatureLen && MVT_SM2_SIGNATURE_TEXT_LEN == facade::kSignatureText);
static_assert(MVT_SM2_CIPHERTEXT_OVERHEAD == facade::kCipherOverhead);
// Ties the signature's text length to the Base64 length of the raw signature, so neither can be
// changed alone.
static_assert(MVT_SM2_SIGNATURE_TEXT_LEN == MVT_BASE64_TEXT_LEN(MVT_SM2_SIGNATURE_LEN));

extern "C" {

// The only key argument is pub_key: the caller passes no SM4 key, unlike in sm4_ecb_encrypt_key.
// Pointers and lengths go through unchecked, so rejecting bad ones is left to the facade.
int sm4_ecb_encrypt_qz(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    return legacy_status(facade::envelope_encrypt(pub_key, plain, plain_len, cipher));
}

int sm4_ecb_decrypt_qz(unsigned char *pub_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    return legacy_status(facade::envelope_decrypt(pub_key, cipher, cipher_len, plain));
}

// A negative result is an ordinary hash, not an error: the pattern 0xFFFFFFFF comes back as -1. A
// null key gives 0, which looks the same as a hash of 0.
int get_hashCode(unsigned char *key) {
    if (key == nullptr) return 0;
    // Two's complement reading of the 32-bit pattern (defined in C++20).
    return static_cast<int>(facade::text_hash(key));
}

// The result is 0 on both paths, so it does not tell the caller whether sm4_key was written.
int get_sm4key(int rand, unsigned char *pub_key, unsigned char *sm4_key) {
    if (pub_key == nullptr || sm4_key == nullptr) return 0;  // nothing to read or to write
    facade::pick_key_text(rand, pub_key, sm4_key);
    return 0;
}

// ECB and CBC share one facade function. The bool selects the mode, and the null pointer only
// fills the unused IV slot.
int sm4_ecb_encrypt_key(unsigned char *sm4_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    return legacy_status(facade::sm4_encrypt_text(sm4_key, nullptr, false, plain, plain_len, cipher));
}

// The mode is passed as true whatever sm4_iv holds, so a null IV still arrives marked as CBC.
int sm4_cbc_encrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *plain, int plain_len,
                        unsigned char *cipher) {
    return legacy_status(facade::sm4_encrypt_text(sm4_key, sm4_iv, true, plain, plain_len, cipher));
}

int sm4_ecb_decrypt_key(unsigned char *sm4_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    return legacy_status(facade::sm4_decrypt_text(sm4_key, nullptr, false, cipher, cipher_len, plain));
}

// The IV must be the one used to encrypt. In CBC it affects only the first 16-byte block, so a
// wrong one garbles the start and leaves later blocks readable.
int sm4_cbc_decrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *cipher, int cipher_len,
                        unsigned char *plain) {
    return legacy_status(facade::sm4_decrypt_text(sm4_key, sm4_iv, true, cipher, cipher_len, plain));
}

// The public key comes first here, but sign_key1 takes the private key first. Both have the same
// type, so swapped arguments still compile.
int sm2_keygen(unsigned char *pub_key, unsigned char *prv_key) {
    return legacy_status(facade::sm2_generate_key_texts(pub_key, prv_key));
}

// The public key is needed for signing too, because SM2 hashes the user ID and the public key into
// the digest that is signed.
int sign_key1(unsigned char *userid, unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len,
              unsigned char *singrs) {
    return legacy_status(facade::sm2_sign_text(userid, prv_key, pub_key, msg, msg_len, singrs));
}

// Uses the same default ID as verify_key, so the two belong together. Checking such a signature
// with verify_key1 requires passing that same ID.
int sign_key(unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    return legacy_status(facade::sm2_sign_text(facade::kDefaultUserId, prv_key, pub_key, msg, msg_len, singrs));
}

// Here singrs is an input, and it has no length argument, so it must be a complete signature as
// the signing functions write it.
int verify_key1(unsigned char *userid, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    return legacy_status(facade::sm2_verify_text(userid, pub_key, msg, msg_len, singrs));
}

int verify_key(unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs) {
    return legacy_status(facade::sm2_verify_text(facade::kDefaultUserId, pub_key, msg, msg_len, singrs));
}

int encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    return legacy_status(facade::sm2_encrypt_text(pub_key, plain, plain_len, cipher));
}

int decrypt_key(unsigned char *prv_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    return legacy_status(facade::sm2_decrypt_text(prv_key, cipher, cipher_len, plain));
}

// Only checks the ID and stores nothing. The text must be zero-terminated for strlen: 15
// characters give -4002, while 16 or more give 0. These codes are returned directly, without
// passing through legacy_status.
int init_userid(unsigned char *userid) {
    if (userid == nullptr) return -4001;
    if (std::strlen(reinterpret_cast<char *>(userid)) < 16) return -4002;
    return 0;
}

// Not a cryptographic generator, and nothing in the library calls it.
int getRand(void) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The remainder is 0 to 4 and 0 is replaced by 6, so the results are 1, 2, 3, 4 and 6. For
    // example, a draw of 10 gives 6 and a draw of 13 gives 3.
    const int r = std::rand() % 5;
    return r == 0 ? 6 : r;
}

void test12(void) { std::printf("test12222/n---------------------/n"); }

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(get_hashCode)
MVT_PREFIXED_ALIAS(get_sm4key)
MVT_PREFIXED_ALIAS(sm4_ecb_encrypt_key)
MVT_PREFIXED_ALIAS(sm4_cbc_encrypt_key)
MVT_PREFIXED_ALIAS(sm4_ecb_decrypt_key)
MVT_PREFIXED_ALIAS(sm4_cbc_decrypt_key)
MVT_PREFIXED_ALIAS(sm2_keygen)
MVT_PREFIXED_ALIAS(sign_key1)
MVT_PREFIXED_ALIAS(sign_key)
MVT_PREFIXED_ALIAS(verify_key1)
MVT_PREFIXED_ALIAS(verify_key)
MVT_PREFIXED_ALIAS(encrypt_key)
MVT_PREFIXED_ALIAS(decrypt_key)
MVT_PREFIXED_ALIAS(init_userid)
MVT_PREFIXED_ALIAS(getRand)
MVT_PREFIXED_ALIAS(test12)
