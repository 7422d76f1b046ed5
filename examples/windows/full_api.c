/* A Windows program over the whole API of morvetilcane_api.dll, linked
 * against one of its import libraries: a key pair, a signature and its
 * check, SM2 encryption and decryption, an SM3 digest. The functions are
 * plain C calls (cdecl on 32-bit Windows), named as in the header.
 *   MinGW-w64:  gcc -I include -o full_api.exe full_api.c lib/libmorvetilcane_api.dll.a
 *   MSVC:       cl /I include full_api.c lib\morvetilcane_api.lib
 * Run it with bin\morvetilcane_api.dll beside it (or on PATH). Exits 0 when
 * everything checks out. */
#include <stdio.h>
#include <string.h>

#include "morvetilcane.h"

int main(void) {
    unsigned char pub[129], prv[65], sig[64], ct[256], plain[256], digest[32];
    unsigned char msg[] = "Hello from the whole API";
    const int len = (int)strlen((char *)msg);
    mvt_sm2_key *key = NULL;

    printf("%d-bit caller of morvetilcane_api.dll %s\n", (int)(8 * sizeof(void *)), mvt_version());
    if (mvt_sm2_keygen(pub, prv) != 0 || mvt_sm2_key_new(&key, prv, pub, NULL, 0) != 0) {
        fprintf(stderr, "key: %s\n", mvt_last_message());
        return 1;
    }
    int ok = mvt_sm2_key_sign(key, msg, len, sig) == 64 && mvt_sm2_key_verify(key, msg, len, sig) == 0;
    printf("signature verifies: %s\n", ok ? "yes" : "no");
    msg[0] ^= 1;
    const int forged = mvt_sm2_key_verify(key, msg, len, sig);
    msg[0] ^= 1;
    printf("changed message: %d %s\n", forged, forged < 0 ? mvt_last_message() : "");

    const int n = mvt_sm2_key_encrypt(key, msg, len, ct);
    const int back = n > 0 ? mvt_sm2_key_decrypt(key, ct, n, plain) : n;
    ok = ok && forged == -1 && back == len && memcmp(plain, msg, (size_t)len) == 0;
    printf("sm2 round trip: %s (%d bytes of ciphertext)\n", back == len ? "yes" : "no", n);
    mvt_sm2_key_free(key);

    ZelvoSM3((unsigned char *)"abc", 3, digest);
    printf("sm3(abc): ");
    for (int i = 0; i < 32; ++i) printf("%02x", digest[i]);
    printf("\n");
    return ok ? 0 : 1;
}
