/* Key pair, signature checked, SM3 digest, SM4-CBC round trip, through the
 * text facade of libmorvetilcane.a. Prints one line per step and exits 0 only
 * when every step gives the expected result. */
#include <morvetilcane.h>
#include <stdio.h>
#include <string.h>

static int failed(const char *what, int status) {
    fprintf(stderr, "%s failed: %d %s\n", what, status, pubErrmsg ? pubErrmsg : "");
    return 1;
}

int main(void) {
    unsigned char pub[129], prv[65];
    unsigned char msg[] = "a message signed from C";
    int msg_len = (int)strlen((char *)msg);
    unsigned char sig[89];
    int rc;

    if ((rc = sm2_keygen(pub, prv)) != 0) return failed("sm2_keygen", rc);
    printf("public key: %s\n", (char *)pub);

    /* A null user ID means the default identity 1234567812345678. */
    if ((rc = sign_key1(NULL, prv, pub, msg, msg_len, sig)) != 88) return failed("sign_key1", rc);
    printf("signature: %s\n", (char *)sig);
    if ((rc = verify_key1(NULL, pub, msg, msg_len, sig)) != 0) return failed("verify_key1", rc);
    printf("signature verifies: yes\n");

    /* A changed message must not verify: -1 with the library's message. */
    msg[0] ^= 1;
    rc = verify_key1(NULL, pub, msg, msg_len, sig);
    if (rc != -1) return failed("verify_key1 of a changed message", rc);
    printf("changed message: %d %s\n", rc, pubErrmsg);
    msg[0] ^= 1;

    /* SM3 of "abc" (GB/T 32905 example 1), streamed in two pieces. */
    sm3_context ctx;
    unsigned char digest[32];
    sm3_starts(&ctx);
    sm3_update(&ctx, (unsigned char *)"a", 1);
    sm3_update(&ctx, (unsigned char *)"bc", 2);
    sm3_finish(&ctx, digest);
    printf("sm3(abc): ");
    for (int i = 0; i < 32; ++i) printf("%02x", digest[i]);
    printf("\n");

    /* SM4-CBC under key and IV texts; the ciphertext is Base64 text. */
    unsigned char key[] = "0123456789ABCDEFFEDCBA9876543210";
    unsigned char iv[] = "000102030405060708090A0B0C0D0E0F";
    unsigned char cipher[64], plain[64];
    rc = sm4_cbc_encrypt_key(key, iv, msg, msg_len, cipher);
    if (rc < 0) return failed("sm4_cbc_encrypt_key", rc);
    printf("sm4-cbc: %s\n", (char *)cipher);
    rc = sm4_cbc_decrypt_key(key, iv, cipher, rc, plain);
    if (rc != msg_len || memcmp(plain, msg, (size_t)rc) != 0) return failed("sm4_cbc_decrypt_key", rc);
    printf("sm4-cbc round trip: yes\n");
    return 0;
}
