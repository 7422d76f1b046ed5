// The two exported entry points of the Windows DLL. Each forwards its four
// arguments unchanged to the envelope operation and returns its result.
#include "morvetilcane.h"

extern "C" int MVT_STDCALL gm_ecb_encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len,
                                              unsigned char *cipher) {
    return sm4_ecb_encrypt_qz(pub_key, plain, plain_len, cipher);
}

extern "C" int MVT_STDCALL gm_ecb_decrypt_key(unsigned char *pub_key, unsigned char *cipher, int cipher_len,
                                              unsigned char *plain) {
    return sm4_ecb_decrypt_qz(pub_key, cipher, cipher_len, plain);
}
