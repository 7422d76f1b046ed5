/* Loads the built library at run time, as an application would, finds the two
 * exported entry points and sends a message through them and back. */
#include <stdio.h>
#include <string.h>

#if defined(_WIN64)
#include <windows.h>
/* The platform branches fix the calling convention and symbol names, and main resolves both
   functions from the library given as first argument or from the default name. The length returned
   by the encrypt call is the input length of the decrypt call, so their order matters. Exit status
   is 2 if loading fails, 1 if a call or the comparison fails, else 0. */
typedef int (*envelope_fn)(unsigned char *, unsigned char *, int, unsigned char *);
#define LIBRARY_NAME "morvetilcane.dll"
#define ENCRYPT_NAME "gm_ecb_encrypt_key"
#define DECRYPT_NAME "gm_ecb_decrypt_key"
#elif defined(_WIN32)
#include <windows.h>
/* With __stdcall the callee removes the arguments from the stack, so the pointer type must say so. */
typedef int(__stdcall *envelope_fn)(unsigned char *, unsigned char *, int, unsigned char *);
#define LIBRARY_NAME "morvetilcane.dll"
/* The suffix is the argument size in bytes: four arguments of 4 bytes make 16. */
#define ENCRYPT_NAME "gm_ecb_encrypt_key@16"
#define DECRYPT_NAME "gm_ecb_decrypt_key@16"
#else
#include <dlfcn.h>
typedef int (*envelope_fn)(unsigned char *, unsigned char *, int, unsigned char *);
#define LIBRARY_NAME "libmorvetilcane.so.1"
#define ENCRYPT_NAME "gm_ecb_encrypt_key"
#define DECRYPT_NAME "gm_ecb_decrypt_key"
#endif

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : LIBRARY_NAME;
#ifdef _WIN32
    HMODULE lib = LoadLibraryA(path);
    envelope_fn enc = lib ? (envelope_fn)(void *)GetProcAddress(lib, ENCRYPT_NAME) : NULL;
    envelope_fn dec = lib ? (envelope_fn)(void *)GetProcAddress(lib, DECRYPT_NAME) : NULL;
#else
    /* RTLD_NOW makes unresolved symbols fail here, not at a later call. */
    void *lib = dlopen(path, RTLD_NOW);
    envelope_fn enc = lib ? (envelope_fn)dlsym(lib, ENCRYPT_NAME) : NULL;
    envelope_fn dec = lib ? (envelope_fn)dlsym(lib, DECRYPT_NAME) : NULL;
#endif
    if (!enc || !dec) {
        fprintf(stderr, "cannot load %s or its entry points\n", path);
        return 2;
    }
    /* A public-key text: x then y of an SM2 point, 128 hex characters. */
    unsigned char pub_key[] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    unsigned char message[] = "Hello from morvetilcane";
    int message_len = (int)strlen((char *)message);
    unsigned char cipher[128];
    unsigned char plain[128];

    int n = enc(pub_key, message, message_len, cipher);
    if (n < 0) {
        fprintf(stderr, "encrypt failed: %d\n", n);
        return 1;
    }
    printf("%s: %s(\"%s\") = %s\n", path, ENCRYPT_NAME, message, cipher);
    int m = dec(pub_key, cipher, n, plain);
    /* The length is compared first, so a negative m never reaches the cast and memcmp reads
       exactly message_len bytes, here 23. */
    if (m != message_len || memcmp(plain, message, (size_t)m) != 0) {
        fprintf(stderr, "decrypt failed: %d\n", m);
        return 1;
    }
    printf("%s: %s(...) = \"%s\" (%d bytes)\n", path, DECRYPT_NAME, plain, m);
    return 0;
}
