/* A stand-in for another SM3 library linked into the same program before
 * ours: it defines the generic names that such libraries have (sm3_starts,
 * sm3_update, sm3_finish, the sm3_hmac family, kdf, padding), each leaving a
 * mark instead of doing the work. clash_check.c shows that the mvt_ names
 * still reach morvetilcane's code. */
#include <string.h>

int standin_calls;

void sm3_starts(void *ctx) {
    (void)ctx;
    ++standin_calls;
}
void sm3_update(void *ctx, const unsigned char *in, int len) {
    (void)ctx, (void)in, (void)len;
    ++standin_calls;
}
void sm3_finish(void *ctx, unsigned char out[32]) {
    (void)ctx;
    memset(out, 0xEE, 32);
    ++standin_calls;
}
void sm3_hmac_starts(void *ctx, const unsigned char *key, int len) {
    (void)ctx, (void)key, (void)len;
    ++standin_calls;
}
void sm3_hmac_update(void *ctx, const unsigned char *in, int len) {
    (void)ctx, (void)in, (void)len;
    ++standin_calls;
}
void sm3_hmac_finish(void *ctx, unsigned char out[32]) {
    (void)ctx;
    memset(out, 0xEE, 32);
    ++standin_calls;
}
void sm3_hmac(const unsigned char *key, int key_len, const unsigned char *in, int len, unsigned char out[32]) {
    (void)key, (void)key_len, (void)in, (void)len;
    memset(out, 0xEE, 32);
    ++standin_calls;
}
int kdf(unsigned char *zl, unsigned char *zr, int klen, unsigned char *kbuf) {
    (void)zl, (void)zr;
    memset(kbuf, 0xEE, (size_t)klen);
    ++standin_calls;
    return 1;
}
int padding(unsigned char *in, int mode, int len, unsigned char *out) {
    (void)in, (void)mode, (void)out;
    ++standin_calls;
    return len;
}
