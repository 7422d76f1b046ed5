/* A Windows caller of the DLL's two exports, found with LoadLibrary and
 * GetProcAddress as any application would: on 32-bit Windows standard call
 * and the decorated names "gm_ecb_encrypt_key@16" and
 * "gm_ecb_decrypt_key@16", on 64-bit Windows the one x64 convention and the
 * plain names. The ordinals are the same for both.
 *   i686-w64-mingw32-gcc -o load_exports.exe load_exports.c     (32-bit)
 *   x86_64-w64-mingw32-gcc -o load_exports.exe load_exports.c   (64-bit)
 *   wine load_exports.exe [path\to\morvetilcane.dll]
 * Exits 0 when the text comes back unchanged and a short key is refused. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#ifdef _WIN64
#define ENVELOPE_CALL
#define ENCRYPT_NAME "gm_ecb_encrypt_key"
#define DECRYPT_NAME "gm_ecb_decrypt_key"
#else
#define ENVELOPE_CALL __stdcall
#define ENCRYPT_NAME "gm_ecb_encrypt_key@16"
#define DECRYPT_NAME "gm_ecb_decrypt_key@16"
#endif

typedef int(ENVELOPE_CALL *envelope_fn)(unsigned char *pub_key, unsigned char *in, int in_len, unsigned char *out);

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "morvetilcane.dll";
    HMODULE dll = LoadLibraryA(path);
    if (!dll) {
        fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", path, (unsigned long)GetLastError());
        return 2;
    }
    envelope_fn encrypt = (envelope_fn)(void *)GetProcAddress(dll, ENCRYPT_NAME);
    envelope_fn decrypt = (envelope_fn)(void *)GetProcAddress(dll, DECRYPT_NAME);
    /* The ordinals are fixed too: 1 decrypts, 2 encrypts. */
    envelope_fn by_ordinal = (envelope_fn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(2));
    if (!encrypt || !decrypt || by_ordinal != encrypt) {
        fprintf(stderr, "the DLL lacks its exports\n");
        return 2;
    }

    /* A public-key text: 128 hex characters, x then y. */
    unsigned char pub_key[] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    unsigned char message[] = "Hello from a Windows caller";
    int len = (int)strlen((char *)message);
    unsigned char cipher[128], plain[128];

    int n = encrypt(pub_key, message, len, cipher);
    if (n < 0) {
        fprintf(stderr, "gm_ecb_encrypt_key: %d\n", n);
        return 1;
    }
    printf("%d-bit caller\n", (int)(8 * sizeof(void *)));
    printf("gm_ecb_encrypt_key: %d characters: %s\n", n, cipher);
    int m = decrypt(pub_key, cipher, n, plain);
    if (m != len || memcmp(plain, message, (size_t)len) != 0) {
        fprintf(stderr, "gm_ecb_decrypt_key: %d\n", m);
        return 1;
    }
    printf("gm_ecb_decrypt_key: %d bytes: %s\n", m, plain);

    /* Only the statuses cross the DLL boundary (pubErrmsg is not exported). */
    pub_key[127] = 0;
    int bad = encrypt(pub_key, message, len, cipher);
    printf("127-character key: %d\n", bad);
    FreeLibrary(dll);
    return bad == -3005 ? 0 : 1;
}
