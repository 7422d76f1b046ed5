/* Every name of the shared library's API, called through the shared library
 * itself: libmorvetilcane.so on Linux, morvetilcane_api.dll on Windows (this
 * program is linked against each of its import libraries, the MinGW and the
 * MSVC one, and runs under Wine). Known answers where a standard gives one,
 * round trips and agreement between the API's own paths elsewhere; the
 * suites of tests/ cover the behaviour in depth through the static library.
 * The mvt_ twins are checked to be the same functions (one address) and are
 * used for the calls that have them. Prints one line per failed check and
 * "exports: N passed, F failed"; exits 1 on any failure. */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvetilcane.h"

#ifndef MVT_EXPORTS_SCRATCH
#define MVT_EXPORTS_SCRATCH "exports_check_sm3.txt"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static int passed, failed;

static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

static void to_hex(char *out, const unsigned char *in, int n) {
    for (int i = 0; i < n; ++i) sprintf(out + 2 * i, "%02x", in[i]);
}

static int hex_is(const unsigned char *bytes, int n, const char *hex) {
    char buf[256];
    to_hex(buf, bytes, n);
    return strcmp(buf, hex) == 0;
}

static unsigned char *uc(const char *s) { return (unsigned char *)s; }
/* An output buffer, for the calls that write text through unsigned char *. */
static unsigned char *writable(char *s) { return (unsigned char *)s; }

/* The address a dynamic lookup gives for a name of the library. */
static void *lookup(const char *name) {
#ifdef _WIN32
    HMODULE dll = GetModuleHandleA("morvetilcane_api.dll");
    return dll ? (void *)GetProcAddress(dll, name) : NULL;
#else
    return dlsym(RTLD_DEFAULT, name);
#endif
}

/* Functions only: a program that reads a constant of the library gets its own
 * copy of it (a copy relocation), one per name; the constants' twins are
 * compared by value in version_and_messages. */
static void twins(void) {
    static const char *const names[] = {"StrToHex",
                                        "HexToStr",
                                        "lengthEn64",
                                        "iBase64Encode",
                                        "iBase64Decode",
                                        "get_hashCode",
                                        "get_sm4key",
                                        "sm4_ecb_encrypt_key",
                                        "sm4_cbc_encrypt_key",
                                        "sm4_ecb_decrypt_key",
                                        "sm4_cbc_decrypt_key",
                                        "sm2_keygen",
                                        "sign_key1",
                                        "sign_key",
                                        "verify_key1",
                                        "verify_key",
                                        "encrypt_key",
                                        "decrypt_key",
                                        "init_userid",
                                        "getRand",
                                        "test12",
                                        "sm2_set_enkey",
                                        "enrand",
                                        "derand",
                                        "kdf_key",
                                        "sm3_z",
                                        "sm3_e",
                                        "kdf",
                                        "sm3_starts",
                                        "sm3_update",
                                        "sm3_finish",
                                        "sm3_file",
                                        "sm3_hmac_starts",
                                        "sm3_hmac_update",
                                        "sm3_hmac_finish",
                                        "sm3_hmac",
                                        "padding"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        char twin[64], what[96];
        snprintf(twin, sizeof twin, "mvt_%s", names[i]);
        snprintf(what, sizeof what, "%s is %s", twin, names[i]);
        void *a = lookup(names[i]), *b = lookup(twin);
        check(a != NULL && a == b, what);
    }
}

static void version_and_messages(void) {
    check(strcmp(mvt_version(), MVT_VERSION_STRING) == 0, "mvt_version is the header's version");
#ifdef _WIN32
    /* The DLL's VERSIONINFO says the same. */
    char path[MAX_PATH];
    DWORD handle = 0, size = 0;
    GetModuleFileNameA(GetModuleHandleA("morvetilcane_api.dll"), path, sizeof path);
    size = GetFileVersionInfoSizeA(path, &handle);
    void *info = size ? malloc(size) : NULL;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixed_len = 0;
    int ok = info && GetFileVersionInfoA(path, 0, size, info) &&
             VerQueryValueA(info, "\\", (void **)&fixed, &fixed_len) && fixed_len >= sizeof *fixed;
    check(ok && HIWORD(fixed->dwFileVersionMS) == MVT_VERSION_MAJOR &&
              LOWORD(fixed->dwFileVersionMS) == MVT_VERSION_MINOR &&
              HIWORD(fixed->dwFileVersionLS) == MVT_VERSION_PATCH,
          "VERSIONINFO of morvetilcane_api.dll is the version");
    free(info);
#endif
    check(mvt_last_message() == NULL, "no message before a failure");
    check(mvt_sm2_keygen(NULL, NULL) == -3000, "sm2_keygen(NULL) is -3000");
    check(mvt_last_message() != NULL && strcmp(mvt_last_message(), "参数传入错误，不能为NULL!") == 0,
          "mvt_last_message after a failure");
    check(pubErrmsg == mvt_last_message(), "pubErrmsg holds the same message");
    check(strcmp(mvt_explain(-3000, mvt_last_message()), mvt_explain(0, NULL)) != 0,
          "mvt_explain has a sentence for the message");
    check(init_userid(uc("1234567812345678")) == 0 && mvt_init_userid(uc("short")) == -4002, "init_userid");
    const int r = mvt_getRand();
    check(r == 1 || r == 2 || r == 3 || r == 4 || r == 6, "getRand");
    mvt_test12();
    check(strncmp(Ecc256.n, "FFFFFFFEFFFFFFFF", 16) == 0 && mvt_Ecc256.p == Ecc256.p, "Ecc256");
    check(sm2_par_dig[0] == 0xFF && mvt_sm2_par_dig[127] == sm2_par_dig[127], "sm2_par_dig");
    check(sm3_padding[0] == 0x80 && mvt_sm3_padding[63] == 0, "sm3_padding");
}

static void codecs(void) {
    unsigned char bytes[8], text[16];
    check(mvt_lengthEn64(3) == 4 && lengthEn64(4) == 8, "lengthEn64");
    check(mvt_iBase64Encode(uc("abc"), 3, text) == 4 && strcmp((char *)text, "YWJj") == 0, "iBase64Encode");
    check(iBase64Decode(text, 4, bytes) == 3 && memcmp(bytes, "abc", 3) == 0, "iBase64Decode");
    check(mvt_iBase64Decode(uc("YWJ"), 3, bytes) == -5, "iBase64Decode refuses a partial group");
    mvt_HexToStr(text, uc("\x01\xab"), 2);
    check(strcmp((char *)text, "01AB") == 0, "HexToStr");
    StrToHex(bytes, uc("01aB"), 2);
    check(bytes[0] == 0x01 && bytes[1] == 0xab, "StrToHex");
}

static void sm3(void) {
    unsigned char d1[32], d2[32];
    sm3_context ctx;
    mvt_sm3_starts(&ctx);
    mvt_sm3_update(&ctx, uc("a"), 1);
    mvt_sm3_update(&ctx, uc("bc"), 2);
    mvt_sm3_finish(&ctx, d1);
    check(hex_is(d1, 32, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"), "SM3(abc), streamed");
    ZelvoSM3(uc("abc"), 3, d2);
    check(memcmp(d1, d2, 32) == 0, "ZelvoSM3(abc)");
    sm3_starts(&ctx);
    sm3_update(&ctx, uc("abc"), 3);
    sm3_finish(&ctx, d2);
    check(memcmp(d1, d2, 32) == 0, "SM3(abc) through the generic names");

    const char *hmac =
        "28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393"; /* openssl dgst -sm3 -hmac key */
    mvt_sm3_hmac(uc("key"), 3, uc("abc"), 3, d1);
    check(hex_is(d1, 32, hmac), "sm3_hmac");
    mvt_sm3_hmac_starts(&ctx, uc("key"), 3);
    mvt_sm3_hmac_update(&ctx, uc("ab"), 2);
    sm3_hmac_update(&ctx, uc("c"), 1);
    mvt_sm3_hmac_finish(&ctx, d2);
    check(hex_is(d2, 32, hmac), "sm3_hmac_starts/update/finish");
    sm3_hmac_starts(&ctx, uc("key"), 3);
    sm3_hmac_finish(&ctx, d2);
    sm3_hmac(uc("key"), 3, NULL, 0, d1);
    check(memcmp(d1, d2, 32) == 0, "HMAC of nothing");

    const char *path = MVT_EXPORTS_SCRATCH; /* one per program: the checks run side by side */
    FILE *f = fopen(path, "wb");
    int ok = f != NULL && fwrite("abc", 1, 3, f) == 3;
    if (f) fclose(f);
    check(ok && mvt_sm3_file((char *)path, d1) == 0 &&
              hex_is(d1, 32, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"),
          "sm3_file");
    check(sm3_file((char *)"no such file", d1) == 1, "sm3_file of a missing file");
    remove(path);
}

static void sm4(void) {
    static const unsigned char key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    unsigned char k[16], iv[16], out[48], back[48];
    memcpy(k, key, 16);
    check(ZelvoSM4_crypt_ecb(k, 1, 16, k, out) == 32 && hex_is(out, 16, "681edf34d206965e86b3e94f536e4246"),
          "ZelvoSM4_crypt_ecb: the standard's example");
    check(ZelvoSM4_crypt_ecb(k, 0, 32, out, back) == 16 && memcmp(back, key, 16) == 0, "SM4-ECB decryption");
    memset(iv, 7, 16);
    check(ZelvoSM4_crypt_cbc(k, 1, 5, iv, uc("hello"), out) == 16, "ZelvoSM4_crypt_cbc");
    memset(iv, 7, 16);
    check(ZelvoSM4_crypt_cbc(k, 0, 16, iv, out, back) == 5 && memcmp(back, "hello", 5) == 0, "SM4-CBC decryption");
    check(mvt_padding(uc("abc"), 1, 3, out) == 16 && out[15] == 13 && padding(out, 0, 16, back) == 3, "padding");

    /* The texts: hex key and IV, Base64 ciphertext; ECB agrees with the core. */
    const char *key_text = "0123456789ABCDEFFEDCBA9876543210", *iv_text = "000102030405060708090A0B0C0D0E0F";
    char text[64], plain[64];
    check(mvt_sm4_ecb_encrypt_key(uc(key_text), k, 16, writable(text)) == 44 &&
              mvt_iBase64Decode(writable(text), 44, out) == 32 && hex_is(out, 16, "681edf34d206965e86b3e94f536e4246"),
          "sm4_ecb_encrypt_key");
    check(sm4_ecb_decrypt_key(uc(key_text), writable(text), 44, writable(plain)) == 16 && memcmp(plain, key, 16) == 0,
          "sm4_ecb_decrypt_key");
    const int n = sm4_cbc_encrypt_key(uc(key_text), uc(iv_text), uc("cbc text"), 8, writable(text));
    check(n == 24 && mvt_sm4_cbc_decrypt_key(uc(key_text), uc(iv_text), writable(text), n, writable(plain)) == 8 &&
              memcmp(plain, "cbc text", 9) == 0,
          "sm4_cbc_encrypt_key, sm4_cbc_decrypt_key");
    check(mvt_sm4_ecb_decrypt_key(uc(key_text), uc("AAAA"), 4, writable(plain)) == -3014 &&
              strcmp(mvt_last_message(), "sm4解密失败!") == 0,
          "SM4 failure with its message");
}

/* SM4-CCM: a short message under the RFC 8998 key and nonce, sealed and
 * opened, and a changed tag refused with its message. */
static void sm4_ccm(void) {
    static const unsigned char key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    static const unsigned char nonce[12] = {0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xab, 0xcd};
    unsigned char ct[5], tag[16], back[5];
    check(mvt_sm4_ccm_encrypt(key, nonce, 12, uc("aad"), 3, uc("hello"), 5, ct, tag, 16) == 0 &&
              mvt_sm4_ccm_decrypt(key, nonce, 12, uc("aad"), 3, ct, 5, back, tag, 16) == 0 &&
              memcmp(back, "hello", 5) == 0,
          "mvt_sm4_ccm_encrypt, mvt_sm4_ccm_decrypt");
    tag[0] ^= 1;
    check(mvt_sm4_ccm_decrypt(key, nonce, 12, uc("aad"), 3, ct, 5, back, tag, 16) == -3205 &&
              strcmp(mvt_last_message(), "sm4认证失败!") == 0,
          "SM4-CCM: a changed tag with its message");
}

static void envelope(void) {
    /* GB/T 32918.5's sample public key; the text made with openssl enc -sm4-ecb under the derived key. */
    const char *pub =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    const char *expected = "kjwP8sxJMhu6SaIBlcnMr+QcsE/NMmJEjFd1W8+hZ9U=";
    char text[64], plain[64];
    check(
        gm_ecb_encrypt_key(uc(pub), uc("encryption standard"), 19, writable(text)) == 44 && strcmp(text, expected) == 0,
        "gm_ecb_encrypt_key: the fixed text");
    check(gm_ecb_decrypt_key(uc(pub), writable(text), 44, writable(plain)) == 19 &&
              memcmp(plain, "encryption standard", 20) == 0,
          "gm_ecb_decrypt_key");
    check(
        sm4_ecb_encrypt_qz(uc(pub), uc("encryption standard"), 19, writable(text)) == 44 && strcmp(text, expected) == 0,
        "sm4_ecb_encrypt_qz");
    check(sm4_ecb_decrypt_qz(uc(pub), writable(text), 44, writable(plain)) == 19, "sm4_ecb_decrypt_qz");
    check(get_hashCode(uc("a")) == 97 && mvt_get_hashCode(uc("ab")) == 97 * 31 + 98, "get_hashCode");
    unsigned char picked[32];
    /* Stride 1 from rand 1, stride 2 from rand 2: the characters after the first, every second one. */
    check(mvt_get_sm4key(1, uc(pub), picked) == 0 && memcmp(picked, pub + 1, 32) == 0 &&
              get_sm4key(2, uc(pub), picked) == 0 && picked[0] == (unsigned char)pub[2] &&
              picked[1] == (unsigned char)pub[4],
          "get_sm4key");
}

static void sm2_texts(void) {
    char pub[129], prv[65], sig[89], text[256], plain[256];
    const char *msg = "message of the exports check";
    const int len = (int)strlen(msg);
    check(mvt_sm2_keygen(writable(pub), writable(prv)) == 0 && strlen(pub) == 128 && strlen(prv) == 64, "sm2_keygen");
    check(mvt_sign_key1(NULL, writable(prv), writable(pub), uc(msg), len, writable(sig)) == 88, "sign_key1");
    check(verify_key1(NULL, writable(pub), uc(msg), len, writable(sig)) == 0 &&
              mvt_verify_key(writable(pub), uc(msg), len, writable(sig)) == 0,
          "verify_key1, verify_key");
    check(sign_key(writable(prv), writable(pub), uc(msg), len, writable(sig)) == 88 &&
              mvt_verify_key1(uc("1234567812345678"), writable(pub), uc(msg), len, writable(sig)) == 0,
          "sign_key with the default ID");
    check(mvt_sign_key(writable(prv), writable(pub), uc(msg), len, writable(sig)) == 88 &&
              verify_key(writable(pub), uc(msg), len - 1, writable(sig)) == -1 &&
              strcmp(mvt_last_message(), "验签失败!") == 0,
          "a changed message does not verify");
    const int n = mvt_encrypt_key(writable(pub), uc(msg), len, writable(text));
    check(n == 4 * ((len + 97 + 2) / 3), "encrypt_key");
    check(mvt_decrypt_key(writable(prv), writable(text), n, writable(plain)) == len && memcmp(plain, msg, len) == 0,
          "decrypt_key");
    check(encrypt_key(writable(pub), uc("x"), 1, writable(text)) > 0 &&
              decrypt_key(writable(prv), writable(text), 132, writable(plain)) == 1,
          "encrypt_key, decrypt_key (generic names)");
}

static void kept_key_and_forms(void) {
    char pub[129], prv[65], pem[MVT_PKCS8_PEM_LEN], back_prv[65], back_pub[129];
    unsigned char sig[64], der[MVT_SIGNATURE_DER_MAX], rs[64], ct[200], ct2[200], ct_der[256], plain[100];
    const char *msg = "kept key";
    mvt_sm2_key *key = NULL;
    check(sm2_keygen(writable(pub), writable(prv)) == 0, "keygen for the kept key");
    check(mvt_sm2_key_new(&key, writable(prv), writable(pub), NULL, 0) == 0 && key != NULL, "mvt_sm2_key_new");
    check(mvt_sm2_key_sign(key, uc(msg), 8, sig) == 64 && mvt_sm2_key_verify(key, uc(msg), 8, sig) == 0,
          "mvt_sm2_key_sign, mvt_sm2_key_verify");
    check(mvt_sm2_key_encrypt(key, uc(msg), 8, ct) == 105 && mvt_sm2_key_decrypt(key, ct, 105, plain) == 8 &&
              memcmp(plain, msg, 8) == 0,
          "mvt_sm2_key_encrypt, mvt_sm2_key_decrypt");

    const int der_len = mvt_signature_to_der(sig, 64, der, sizeof der);
    check(
        der_len > 8 && der[0] == 0x30 && mvt_signature_from_der(der, der_len, rs, 64) == 64 && memcmp(rs, sig, 64) == 0,
        "mvt_signature_to_der, mvt_signature_from_der");
    const int ct_der_len = mvt_ciphertext_to_der(ct, 105, ct_der, sizeof ct_der);
    check(ct_der_len > 0 && mvt_ciphertext_from_der(ct_der, ct_der_len, ct2, sizeof ct2) == 105 &&
              memcmp(ct2, ct, 105) == 0,
          "mvt_ciphertext_to_der, mvt_ciphertext_from_der");
    check(mvt_ciphertext_to_c1c3c2(ct, 105, ct2, sizeof ct2) == 105 && memcmp(ct2 + 65, ct + 73, 32) == 0 &&
              mvt_ciphertext_from_c1c3c2(ct2, 105, ct2, sizeof ct2) == 105 && memcmp(ct2, ct, 105) == 0,
          "mvt_ciphertext_to_c1c3c2, mvt_ciphertext_from_c1c3c2");
    check(mvt_private_key_export(writable(prv), writable(pub), MVT_FORM_PEM, writable(pem), sizeof pem) ==
                  MVT_PKCS8_PEM_LEN - 1 &&
              mvt_key_import(writable(pem), MVT_PKCS8_PEM_LEN - 1, writable(back_prv), writable(back_pub)) == 1 &&
              strcmp(back_prv, prv) == 0 && strcmp(back_pub, pub) == 0,
          "mvt_private_key_export, mvt_key_import");
    check(mvt_public_key_export(writable(pub), MVT_FORM_DER, writable(pem), sizeof pem) == MVT_SPKI_DER_LEN &&
              mvt_key_import(writable(pem), MVT_SPKI_DER_LEN, NULL, writable(back_pub)) == 0 &&
              strcmp(back_pub, pub) == 0,
          "mvt_public_key_export");
    {
        unsigned char enc[MVT_PKCS8_ENCRYPTED_PEM_MAX];
        const int enc_len = mvt_key_export_encrypted(writable(prv), writable(pub), "pass", 4, MVT_PBES2_SM3_SM4, 10,
                                                     MVT_FORM_PEM, enc, sizeof enc);
        check(enc_len > 0 &&
                  mvt_key_import_pass(enc, enc_len, "pass", 4, writable(back_prv), writable(back_pub)) == 1 &&
                  strcmp(back_prv, prv) == 0 && strcmp(back_pub, pub) == 0 &&
                  mvt_key_import_pass(enc, enc_len, "past", 4, writable(back_prv), writable(back_pub)) == -3118 &&
                  strcmp(mvt_last_message(), "私钥口令不正确!") == 0,
              "mvt_key_export_encrypted, mvt_key_import_pass");
    }
    check(
        mvt_signature_from_der(uc("\x30\x00"), 2, rs, 64) == -3104 && strcmp(mvt_last_message(), "DER结构不正确!") == 0,
        "a form failure with its message");
    mvt_sm2_key_free(key);
}

static void sm2_cores(void) {
    unsigned char x[32], y[32], d[32], e[32], z[32], r[32], s[32], buf[64 + 16], ct[96 + 5], back[5];
    int xl = 0, yl = 0, dl = 0, rl = 0, sl = 0;
    ZelvoSM2KeyGen(x, &xl, y, &yl, d, &dl);
    check(xl == 32 && yl == 32 && dl == 32, "ZelvoSM2KeyGen");
    check(mvt_sm3_z(uc("1234567812345678"), 16, x, 32, y, 32, z) == 0 &&
              mvt_sm3_e(uc("1234567812345678"), 16, x, 32, y, 32, uc("msg"), 3, e) == 0,
          "sm3_z, sm3_e");
    memcpy(buf, z, 32);
    memcpy(buf + 32, "msg", 3);
    unsigned char e2[32];
    ZelvoSM3(buf, 35, e2);
    check(memcmp(e, e2, 32) == 0 && sm3_z(NULL, 0, x, 32, y, 32, e2) == 0 &&
              sm3_e(NULL, 0, x, 32, y, 32, NULL, 0, e2) == 0,
          "e = SM3(Z || M)");
    ZelvoSM2Sign(e, 32, d, 32, r, &rl, s, &sl);
    check(rl == 32 && sl == 32 && ZelvoSM2Verify(e, 32, r, 32, s, 32, x, 32, y, 32) == 1,
          "ZelvoSM2Sign, ZelvoSM2Verify");
    e[0] ^= 1;
    check(ZelvoSM2Verify(e, 32, r, 32, s, 32, x, 32, y, 32) == 0, "ZelvoSM2Verify refuses another digest");
    check(ZelvoSM2Encrypt(uc("hello"), 5, x, 32, y, 32, ct) == 101 && ZelvoSM2Decrypt(ct, 101, d, 32, back) == 5 &&
              memcmp(back, "hello", 5) == 0,
          "ZelvoSM2Encrypt, ZelvoSM2Decrypt");

    unsigned char k1[40], k2[40];
    check(mvt_kdf(x, y, 40, k1) == 1, "kdf");
    memcpy(buf, x, 32);
    memcpy(buf + 32, y, 32);
    check(mvt_kdf_key(buf, 64, 40, k2) == 1 && memcmp(k1, k2, 40) == 0 && kdf(x, y, 0, k2) == 0 &&
              kdf_key(buf, 64, 0, k2) == 1,
          "kdf_key agrees with kdf");
}

static void key_agreement(void) {
    unsigned char xa[32], ya[32], da[32], xb[32], yb[32], db[32];
    int l = 0;
    ZelvoSM2KeyGen(xa, &l, ya, &l, da, &l);
    ZelvoSM2KeyGen(xb, &l, yb, &l, db, &l);
    static const unsigned char wrap_key[16] = "wrapping key 16";
    check(mvt_sm2_set_enkey(wrap_key) == 0 && sm2_set_enkey(NULL) == -1, "sm2_set_enkey");
    unsigned char block[32] = "thirty-two bytes to be wrapped!", wrapped[32];
    memcpy(wrapped, block, 32);
    check(mvt_enrand(wrapped, 32) == 0 && memcmp(wrapped, block, 32) != 0 && enrand(wrapped, 0) == 0, "enrand");
    check(mvt_derand(wrapped, 32) == 0 && memcmp(wrapped, block, 32) == 0 && derand(wrapped, 0) == 0, "derand");

    unsigned char x1[32], y1[32], ra[32], x2[32], y2[32], xv[32], yv[32], kb[16], ka[16], sb[32], s1[32], sa[32],
        s2[32];
    int x1l = 0, y1l = 0, ral = 0, x2l = 0, y2l = 0, xvl = 0, yvl = 0;
    unsigned char *ida = uc("ALICE123@YAHOO.COM"), *idb = uc("BILL456@YAHOO.COM");
    ZelvoSM2KeyAgreement_a1_3(x1, &x1l, y1, &y1l, ra, &ral);
    const int b = ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, xa, 32, ya, 32, db, 32, xb, 32, yb, 32, ida, 18, idb, 17,
                                            16, kb, x2, &x2l, y2, &y2l, xv, &xvl, yv, &yvl, sb);
    const int a = ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, xa, 32, ya, 32, da, 32, xb, 32, yb, 32, ida, 18, idb, 17,
                                             x2, 32, y2, 32, ra, 32, 16, ka, s1, sa);
    ZelvoSM2KeyAgreement_b10(xa, 32, ya, 32, xb, 32, yb, 32, x1, 32, y1, 32, x2, 32, y2, 32, xv, 32, yv, 32, ida, 18,
                             idb, 17, s2);
    check(a == 1 && b == 1 && memcmp(ka, kb, 16) == 0, "key agreement: KA = KB");
    check(memcmp(s1, sb, 32) == 0 && memcmp(s2, sa, 32) == 0, "key agreement: S1 = SB, S2 = SA");
}

/* n bytes from 2n hex digits. */
static void from_hex(unsigned char *out, const char *hex, int n) {
    for (int i = 0; i < n; ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        out[i] = (unsigned char)strtol(pair, NULL, 16);
    }
}

/* SM4-GCM and SM4-CTR: RFC 8998's example, streamed and in one call. */
static void sm4_gcm(void) {
    unsigned char key[16], iv[12], aad[20], plain[64], ct[64], tag[16], back[64];
    from_hex(key, "0123456789abcdeffedcba9876543210", 16);
    from_hex(iv, "00001234567800000000abcd", 12);
    from_hex(aad, "feedfacedeadbeeffeedfacedeadbeefabaddad2", 20);
    for (int i = 0; i < 64; ++i) plain[i] = (unsigned char)(0x11 * strtol((char[]){"abcdefea"[i / 8], 0}, NULL, 16));
    check(mvt_sm4_gcm_encrypt(key, iv, 12, aad, 20, plain, 64, ct, tag, 16) == 0 &&
              hex_is(ct, 16, "17f399f08c67d5ee19d0dc9969c4bb7d") && hex_is(tag, 16, "83de3541e4c2b58177e065a9bf7b62ec"),
          "mvt_sm4_gcm_encrypt");
    check(mvt_sm4_gcm_decrypt(key, iv, 12, aad, 20, ct, 64, back, tag, 16) == 0 && memcmp(back, plain, 64) == 0,
          "mvt_sm4_gcm_decrypt");
    mvt_sm4_gcm *g = NULL;
    check(mvt_sm4_gcm_new(&g, key, iv, 12, 0) == 0 && mvt_sm4_gcm_aad(g, aad, 20) == 0 &&
              mvt_sm4_gcm_update(g, ct, 64, back) == 0 && mvt_sm4_gcm_finish_encrypt(g, tag, 16) == -3206 &&
              mvt_sm4_gcm_finish_decrypt(g, tag, 16) == 0 && memcmp(back, plain, 64) == 0,
          "streaming SM4-GCM");
    mvt_sm4_gcm_free(g);
    check(mvt_sm4_ctr_xor(key, key, plain, 64, ct) == 0 && hex_is(ct, 16, "c2b4759e78ac3cf43d0852f4e8d5f9fd"),
          "mvt_sm4_ctr_xor");
}

int main(void) {
    version_and_messages();
    twins();
    codecs();
    sm3();
    sm4();
    sm4_ccm();
    sm4_gcm();
    envelope();
    sm2_texts();
    kept_key_and_forms();
    sm2_cores();
    key_agreement();
    printf("exports: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
