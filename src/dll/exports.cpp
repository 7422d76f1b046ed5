// The two exported entry points of the Windows DLL (also in every other
// artefact). Each forwards its four arguments unchanged to the envelope
// operation and returns its result.
#include "api/legacy_status.h"
#include "facade/facade.h"
#include "morvetilcane.h"

extern "C" int MVT_STDCALL gm_ecb_encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len,
                                              unsigned char *cipher) {
    return mvt::api::legacy_status(mvt::facade::envelope_encrypt(pub_key, plain, plain_len, cipher));
}

extern "C" int MVT_STDCALL gm_ecb_decrypt_key(unsigned char *pub_key, unsigned char *cipher, int cipher_len,
                                              unsigned char *plain) {
    return mvt::api::legacy_status(mvt::facade::envelope_decrypt(pub_key, cipher, cipher_len, plain));
}
