/* A Windows caller of the DLL's two exports, linked against an import
 * library instead of loading the DLL by hand: the loader finds
 * morvetilcane.dll beside the program (or on PATH) when the program starts.
 * The same source builds for 32-bit Windows (standard call, decorated names)
 * and 64-bit Windows (plain names); the header says which.
 *   MinGW-w64:  gcc -I include -o link_exports.exe link_exports.c lib/libmorvetilcane.dll.a
 *   MSVC:       cl /I include link_exports.c lib\morvetilcane.lib
 * Run it with bin\morvetilcane.dll beside it (or on PATH). Exits 0 when the
 * text comes back unchanged and a short key is refused. */
#include <stdio.h>
#include <string.h>

#include "morvetilcane.h"

int main(void) {
    /* A public-key text: 128 hex characters, x then y. */
    unsigned char pub_key[] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    unsigned char message[] = "Hello from a linked Windows caller";
    int len = (int)strlen((char *)message);
    unsigned char cipher[128], plain[128];

    printf("%d-bit caller\n", (int)(8 * sizeof(void *)));
    int n = gm_ecb_encrypt_key(pub_key, message, len, cipher);
    if (n < 0) {
        fprintf(stderr, "gm_ecb_encrypt_key: %d\n", n);
        return 1;
    }
    printf("gm_ecb_encrypt_key: %d characters: %s\n", n, cipher);
    int m = gm_ecb_decrypt_key(pub_key, cipher, n, plain);
    if (m != len || memcmp(plain, message, (size_t)len) != 0) {
        fprintf(stderr, "gm_ecb_decrypt_key: %d\n", m);
        return 1;
    }
    printf("gm_ecb_decrypt_key: %d bytes: %s\n", m, plain);

    /* Only the statuses cross the DLL boundary (pubErrmsg is not exported). */
    pub_key[127] = 0;
    int bad = gm_ecb_encrypt_key(pub_key, message, len, cipher);
    printf("127-character key: %d\n", bad);
    return bad == -3005 ? 0 : 1;
}
