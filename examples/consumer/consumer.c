/* The consumer of examples/consumer/CMakeLists.txt: prints the library's
 * version and SM3("abc") through the mvt_ names, and checks that the
 * library it runs with is the version its header announced. */
#include <stdio.h>
#include <string.h>

#include "morvetilcane.h"

int main(void) {
    unsigned char digest[32];
    sm3_context ctx;
    mvt_sm3_starts(&ctx);
    mvt_sm3_update(&ctx, (unsigned char *)"abc", 3);
    mvt_sm3_finish(&ctx, digest);
    printf("morvetilcane %s (header %s)\nsm3(abc): ", mvt_version(), MVT_VERSION_STRING);
    for (int i = 0; i < 32; ++i) printf("%02x", digest[i]);
    printf("\n");
    return strcmp(mvt_version(), MVT_VERSION_STRING) == 0 ? 0 : 1;
}
