// SM4-CCM's entry points, with the facade's statuses and messages.
#include "api/legacy_status.h"
#include "morvetilcane.h"

using mvt::api::legacy_status;
namespace facade = mvt::facade;

extern "C" {

int mvt_sm4_ccm_encrypt(const unsigned char key[16], const unsigned char *nonce, int nonce_len,
                        const unsigned char *aad, size_t aad_len, const unsigned char *in, size_t len,
                        unsigned char *out, unsigned char *tag, int tag_len) {
    // nonce_len and tag_len go on as signed ints with no check or cast here, so a negative length
    // reaches the facade as it is.
    return legacy_status(facade::sm4_ccm_encrypt(key, nonce, nonce_len, aad, aad_len, in, len, out, tag, tag_len));
}

// Here the tag is an input: it is const and arrives in its own buffer, not at the end of in.
int mvt_sm4_ccm_decrypt(const unsigned char key[16], const unsigned char *nonce, int nonce_len,
                        const unsigned char *aad, size_t aad_len, const unsigned char *in, size_t len,
                        unsigned char *out, const unsigned char *tag, int tag_len) {
    return legacy_status(facade::sm4_ccm_decrypt(key, nonce, nonce_len, aad, aad_len, in, len, out, tag, tag_len));
}

}  // extern "C"
