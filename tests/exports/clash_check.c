/* A program linked against a stand-in library first (standin.c, which
 * defines sm3_update and the other generic names as another SM3 library
 * would) and libmorvetilcane.so second. The generic names then reach the
 * stand-in, as the dynamic linker binds the first definition it finds; the
 * mvt_ names reach ours and give the right digests, and so do our own
 * functions that use SM3 inside the library. Exits 1 on a failed check. */
#include <stdio.h>
#include <string.h>

#include "morvetilcane.h"

extern int standin_calls;

static int failed;

static void check(int ok, const char *what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failed += !ok;
}

int main(void) {
    static const unsigned char sm3_abc[32] = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                                              0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                                              0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
    unsigned char d[32], h1[32], h2[32], abc[] = "abc", key[] = "key";
    sm3_context ctx;

    sm3_starts(&ctx);
    sm3_update(&ctx, abc, 3);
    sm3_finish(&ctx, d);
    check(standin_calls == 3 && d[0] == 0xEE, "the generic names reach the library linked first");

    mvt_sm3_starts(&ctx);
    mvt_sm3_update(&ctx, abc, 3);
    mvt_sm3_finish(&ctx, d);
    check(memcmp(d, sm3_abc, 32) == 0, "mvt_sm3_starts/update/finish give SM3(abc)");

    mvt_sm3_hmac_starts(&ctx, key, 3);
    mvt_sm3_hmac_update(&ctx, abc, 3);
    mvt_sm3_hmac_finish(&ctx, h1);
    mvt_sm3_hmac(key, 3, abc, 3, h2);
    check(h1[0] != 0xEE && memcmp(h1, h2, 32) == 0, "mvt_sm3_hmac and its stream agree");

    /* Inside the library nothing reaches the stand-in: a signature made and
     * checked through the text calls hashes with our SM3. */
    char pub[129], prv[65], sig[89];
    const int calls = standin_calls;
    check(mvt_sm2_keygen((unsigned char *)pub, (unsigned char *)prv) == 0 &&
              mvt_sign_key((unsigned char *)prv, (unsigned char *)pub, abc, 3, (unsigned char *)sig) == 88 &&
              mvt_verify_key((unsigned char *)pub, abc, 3, (unsigned char *)sig) == 0 && standin_calls == calls,
          "the library's own calls stay inside it");
    return failed ? 1 : 0;
}
