/*
 * morvetilcane: SM2, SM3 and SM4 behind a text facade.
 *
 * The one public header. Every function here has C linkage. Facade calls
 * return a signed status: 0 or a length on success, a negative code on
 * failure, with pubErrmsg pointing at a fixed UTF-8 message. The caller owns
 * every buffer and sizes every output as stated below; an output buffer of a
 * facade call is written only on success. Input and output buffers must not
 * overlap unless a comment below says so. A null pointer is answered with
 * the failure result stated for it; a function without a result then does
 * nothing (writes nothing).
 *
 * Base64 texts are read in their one canonical form, the one iBase64Encode
 * writes: whole groups of four characters, '=' only at the end, and zero
 * bits under the padding, so that each byte string has exactly one text.
 * Every caller that decodes one reports -5 for a last group of 1 to 3
 * characters ("QUJDRA") and -6 for bits set under
 * the padding ("QUJDRB==" for "QUJDRA=="), with the message of a Base64
 * failure.
 *
 * Threads: every function may be called from any number of threads at once.
 * The SM2 operations keep all their arithmetic on the caller's stack and are
 * re-entrant. The only shared data are pubErrmsg (last failure wins) and the
 * key-agreement wrapping key (see sm2_set_enkey).
 */
#ifndef MORVETILCANE_H
#define MORVETILCANE_H

#include <stddef.h>
#include <stdint.h>

#include "morvetilcane_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define MVT_STDCALL __stdcall
#else
#define MVT_STDCALL
#endif

/* MVT_DATA: the few data objects of the API (pubErrmsg, the curve constants,
 * sm3_padding) are imported from morvetilcane_api.dll through
 * __declspec(dllimport), which MSVC needs: define MVT_USE_DLL before
 * including this header in a Windows program linked against that DLL.
 * Functions need nothing of the kind. */
#if defined(_WIN32) && defined(MVT_USE_DLL)
#define MVT_DATA __declspec(dllimport)
#else
#define MVT_DATA
#endif

#if defined(__GNUC__) && !defined(_WIN32)
/* The library is built with hidden visibility; these names are its API. */
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* pubErrmsg: the message of the last failing facade call in the process, a
 * constant zero-terminated UTF-8 text; null until the first failure, never
 * cleared. Written atomically, so concurrent failing calls are defined; after
 * them it holds the message of whichever wrote last. A thread that reads it
 * while others may fail reads it atomically (__atomic_load_n(&pubErrmsg,
 * __ATOMIC_RELAXED) or C++ std::atomic_ref); the status alone is never
 * ambiguous about success. */
extern MVT_DATA const char *pubErrmsg;

/* ---------------------------------------------------------------------------
 * Sizes of the texts and byte strings that the calls below take and write:
 * characters of a text without its zero byte, bytes of a byte string.
 * ------------------------------------------------------------------------ */

#define MVT_SM2_PRV_TEXT_LEN 64       /* private key d: hex characters */
#define MVT_SM2_PUB_TEXT_LEN 128      /* public key x || y: hex characters */
#define MVT_SM2_USERID_LEN 16         /* a user ID other than the default */
#define MVT_SM2_SIGNATURE_LEN 64      /* r || s */
#define MVT_SM2_SIGNATURE_TEXT_LEN 88 /* the Base64 text of r || s */
/* What a ciphertext 0x04 || C1 || C2 || C3 adds to its message, and the
 * length of its Base64 text for n message bytes. */
#define MVT_SM2_CIPHERTEXT_OVERHEAD 97
#define MVT_SM2_CIPHERTEXT_TEXT_LEN(n) MVT_BASE64_TEXT_LEN((n) + MVT_SM2_CIPHERTEXT_OVERHEAD)
/* The same for the cores' C1 || C2 || C3 (no prefix byte). */
#define MVT_SM2_C1C2C3_OVERHEAD 96
#define MVT_SM4_KEY_TEXT_LEN 32 /* SM4 key or IV: hex characters */
#define MVT_SM4_BLOCK_LEN 16
#define MVT_SM3_DIGEST_LEN 32
/* The Base64 text of n bytes: 4 * ceil(n / 3) characters. */
#define MVT_BASE64_TEXT_LEN(n) (4 * (((n) + 2) / 3))

/* ---------------------------------------------------------------------------
 * Exported SM4 envelope. The SM4 key is derived from the public-key text, so
 * whoever holds that text can decrypt: this is obfuscation, not encryption to
 * a recipient.
 * ------------------------------------------------------------------------ */

/* gm_ecb_encrypt_key: SM4-ECB of the padded plain_len bytes under the key
 * derived from pub_key (at least 128 characters, whole text used), as Base64
 * text plus a zero byte in cipher (lengthEn64(L) + 1 bytes, L = plain_len
 * rounded up to the next multiple of 16 strictly above it). Returns the text
 * length; -3003 null pub_key, -3005 pub_key shorter than 128, -3000 null
 * plain or cipher, -3002 plain_len <= 0, -3012 plain_len too large. No working
 * buffer: the blocks go through the stack into cipher. Exported as
 * "gm_ecb_encrypt_key@16" by the 32-bit DLL, "gm_ecb_encrypt_key" by the
 * 64-bit one, ordinal 2 in both. */
int MVT_STDCALL gm_ecb_encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher);

/* gm_ecb_decrypt_key: reverses gm_ecb_encrypt_key. Reads cipher_len
 * characters of cipher; writes the plaintext and a zero byte to plain
 * (cipher_len bytes always suffice: the blocks are decrypted there). Returns
 * the plaintext length; -3003, -3005, -3000 as above, -3002 cipher_len <= 0,
 * -2/-3/-4/-5/-6 bad Base64, -1/-3005/-3006/-3014 SM4 or padding failure. A
 * refused padding (-3005, -3006) of a text decoding to m bytes leaves the
 * first 3072 * floor((m - 1) / 3072) bytes of plain wiped to zero (every
 * whole 3072-byte run but the last, decrypted there before the padding could
 * be checked); every other failure leaves plain untouched. Nothing is taken from the heap. The padding
 * check reads only the last byte p (0 to 16, smaller than the length; 0
 * removes nothing). Exported as "gm_ecb_decrypt_key@16" by the 32-bit DLL,
 * "gm_ecb_decrypt_key" by the 64-bit one, ordinal 1 in both. */
int MVT_STDCALL gm_ecb_decrypt_key(unsigned char *pub_key, unsigned char *cipher, int cipher_len, unsigned char *plain);

/* sm4_ecb_encrypt_qz, sm4_ecb_decrypt_qz: the envelope operations behind the
 * two exports; same arguments and results. */
int sm4_ecb_encrypt_qz(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher);
int sm4_ecb_decrypt_qz(unsigned char *pub_key, unsigned char *cipher, int cipher_len, unsigned char *plain);

/* get_hashCode: h = h * 31 + byte over the zero-terminated text, modulo 2^32,
 * returned as a signed value; 0 for null. */
int get_hashCode(unsigned char *key);

/* get_sm4key: writes the 32 characters of pub_key picked at the stride that
 * rand selects (|rand| mod 5, 0 becoming 6) into sm4_key; no terminator.
 * Returns 0; null pointers write nothing. */
int get_sm4key(int rand, unsigned char *pub_key, unsigned char *sm4_key);

/* ---------------------------------------------------------------------------
 * SM4 under key (and IV) texts: the first 32 characters of each are read as
 * hex. Ciphertext travels as Base64 text. Encryption writes lengthEn64(L) + 1
 * bytes; decryption writes the plaintext and a zero byte (cipher_len bytes
 * always suffice: the blocks are decrypted there; a refused padding, -3005 or
 * -3006, of a text decoding to m bytes leaves the first
 * 3072 * floor((m - 1) / 3072) bytes wiped to zero, every whole 3072-byte run
 * but the last; any other failure leaves plain untouched). Neither
 * direction takes heap memory.
 * Codes: ECB -3003 / CBC -3010 null key (CBC also null IV); ECB -3005 / CBC
 * -3011 key (IV) shorter than 32; -3000 null data pointer; -3002 length <= 0;
 * -3012 length too large; decryption also -2/-3/-4/-5/-6 (bad Base64) and
 * -1/-3005/-3006/-3014 (SM4 or padding failure; the padding check reads
 * only the last byte, 0 removing nothing).
 * ------------------------------------------------------------------------ */
int sm4_ecb_encrypt_key(unsigned char *sm4_key, unsigned char *plain, int plain_len, unsigned char *cipher);
int sm4_cbc_encrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *plain, int plain_len,
                        unsigned char *cipher);
int sm4_ecb_decrypt_key(unsigned char *sm4_key, unsigned char *cipher, int cipher_len, unsigned char *plain);
int sm4_cbc_decrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *cipher, int cipher_len,
                        unsigned char *plain);

/* ---------------------------------------------------------------------------
 * SM2 under key texts. Private key: 64 hex characters; public key: 128 hex
 * characters, x then y, no prefix. User ID: null or "" for the default
 * "1234567812345678", otherwise exactly 16 bytes.
 * ------------------------------------------------------------------------ */

/* sm2_keygen: writes a new key pair as upper-case hex texts with a zero byte:
 * pub_key 129 bytes, prv_key 65 bytes. Returns 0; -3000 when either pointer is
 * null; -3016 when the operating system's random generator fails (nothing
 * written). */
int sm2_keygen(unsigned char *pub_key, unsigned char *prv_key);

/* sign_key1: signs msg under the identity digest of userid and pub_key; writes
 * the 88-character Base64 of r || s and a zero byte to singrs (89 bytes).
 * The legacy contract for userid, kept as it was: null or an empty text
 * selects the default ID, any other is a zero-terminated text of exactly 16
 * bytes (mvt_sm2_key_new takes any ID of 0 to 8191 bytes).
 * Returns 88; -3009 bad userid, -3000 null msg or singrs, -3002 msg_len <= 0,
 * -3003 null prv_key, -3004 null pub_key, -3005 prv_key shorter than 64,
 * -3006 pub_key shorter than 128, -3015 a private key that cannot sign (d
 * outside [1, n - 2]: 0, n - 1, and n or above), -3016 the operating system's
 * random generator failed. pub_key enters
 * the digest only: it is not checked against prv_key (the command-line tool
 * does that). No heap: the message is hashed in place, any msg_len up to
 * INT_MAX. */
int sign_key1(unsigned char *userid, unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len,
              unsigned char *singrs);
/* sign_key: sign_key1 with the default user ID. */
int sign_key(unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs);

/* verify_key1: 0 when the zero-terminated signature text singrs verifies;
 * -3000 null msg, -3002 msg_len <= 0, -3004 null pub_key, -3006 short pub_key,
 * -3007 null or short (< 8) singrs, -3009 bad userid, -2/-3/-4/-5/-6 bad
 * Base64 (the one text of r || s: 88 characters ending in "=="), -3008 not
 * 64 bytes, -1 the signature does not verify (also a public key off
 * the curve or with a coordinate >= p, r or s outside [1, n - 1]). No heap. */
int verify_key1(unsigned char *userid, unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs);
/* verify_key: verify_key1 with the default user ID. */
int verify_key(unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs);

/* encrypt_key: Base64 of 0x04 || C1 || C2 || C3 (plain_len + 97 bytes) and a
 * zero byte into cipher (lengthEn64(plain_len + 97) + 1 bytes). Returns the
 * text length; -3004, -3006, -3000, -3002 as above, -3012 plain_len too large,
 * -1 encryption failed (public key not on the curve, or a coordinate >= p),
 * -3016 the operating system's random generator failed, -3013 out of memory
 * (the ciphertext is staged for its encoding). */
int encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher);

/* decrypt_key: decrypts cipher_len characters of ciphertext text; writes the
 * plaintext followed by three zero bytes into plain (cipher_len bytes always
 * suffice) and returns the plaintext length up to its first zero byte.
 * -3003, -3005, -3000 as above, -3002 cipher_len < 64, -2/-3/-4/-5/-6 bad
 * Base64, -1 decryption failed (also for a text decoding to fewer than 97
 * bytes, and for a C1 with a coordinate >= p), -3013 out of memory (the
 * working buffer of the decoded text). The first decoded byte, the 0x04 that
 * encrypt_key writes, is skipped unexamined. */
int decrypt_key(unsigned char *prv_key, unsigned char *cipher, int cipher_len, unsigned char *plain);

/* ---------------------------------------------------------------------------
 * Kept SM2 keys: the key texts are read, checked and worked on once (d,
 * (1 + d)^-1, the identity digest Z, multiples of the public point), then
 * any number of signatures, verifications, encryptions and decryptions use
 * them. Signatures are the 64 bytes r || s, ciphertexts the bytes
 * 0x04 || C1 || C2 || C3: the same values sign_key1 and encrypt_key carry as
 * Base64. Every call may run on any number of threads at once on one key.
 * Failures return a negative status with pubErrmsg set, as above.
 * ------------------------------------------------------------------------ */
typedef struct mvt_sm2_key mvt_sm2_key;

/* mvt_sm2_key_new: a kept key from a public-key text (128 hex characters,
 * x then y) and, unless prv_key_text is null, a private-key text (64 hex
 * characters) of the same pair; the user ID is userid_len bytes at userid,
 * any length from 0 (the empty ID, distinct from the default) to 8191 (its
 * bit length fills ENTL's 16 bits), any bytes; userid null selects the
 * default ID 1234567812345678 (userid_len is then not read). Returns 0 and
 * stores the key in *key (the caller frees it with mvt_sm2_key_free); -3000
 * null key, -3009 userid_len < 0 or > 8191, -3004 null pub_key_text, -3005
 * private-key text shorter than 64, -3006 public-key text shorter than 128,
 * -3102 a character of the 64 or 128 read that is no hex digit, -3017 public
 * key not a point of the curve, -3015 d outside [1, n - 2], -3018 d G is not
 * the public key, -3013 out of memory. *key is written only on success. */
int mvt_sm2_key_new(mvt_sm2_key **key, const unsigned char *prv_key_text, const unsigned char *pub_key_text,
                    const unsigned char *userid, int userid_len);

/* mvt_sm2_key_sign: r || s of SM3(Z || msg) into sig (64 bytes), an empty
 * message too (msg_len 0, msg null or not). Returns 64; -3000 null key or
 * sig, or null msg with msg_len > 0, -3002 msg_len < 0, -3003 a key without
 * its private part, -3016 the operating system's random generator failed (sig
 * untouched). Nonces are made ahead in batches and kept in the key; none is
 * ever used twice, also across threads, and no process signs with nonces
 * another process made (after fork(), also in a child given an exited
 * ancestor's process id). */
int mvt_sm2_key_sign(mvt_sm2_key *key, const unsigned char *msg, int msg_len, unsigned char sig[64]);

/* mvt_sm2_key_verify: 0 if sig (r || s, 64 bytes) is a signature of msg
 * under the key (an empty message too: msg_len 0, msg null or not); -1 when
 * it is not (also for r or s outside [1, n - 1]); -3000 null key, or null
 * msg with msg_len > 0, -3002 msg_len < 0, -3007 null sig. */
int mvt_sm2_key_verify(mvt_sm2_key *key, const unsigned char *msg, int msg_len, const unsigned char sig[64]);

/* mvt_sm2_key_encrypt: 0x04 || C1 || C2 || C3 of msg to the key into out
 * (msg_len + 97 bytes, not overlapping msg). Returns msg_len + 97; -3000 null
 * key, msg or out, -3002 msg_len <= 0, -3012 msg_len too large, -3016 the
 * random generator failed (out then holds zeros). */
int mvt_sm2_key_encrypt(mvt_sm2_key *key, const unsigned char *msg, int msg_len, unsigned char *out);

/* mvt_sm2_key_decrypt: the plaintext of ct (0x04 || C1 || C2 || C3, ct_len
 * bytes; the first byte is not examined) into out (ct_len - 97 bytes, not
 * overlapping ct). Returns ct_len - 97, the whole plaintext, inner zero bytes
 * included; -3000 null key, ct or out, -3003 a key without its private part,
 * -3002 ct_len < 97, -1 damaged ciphertext or another key's (out then holds
 * zeros, nothing of an unchecked plaintext). */
int mvt_sm2_key_decrypt(mvt_sm2_key *key, const unsigned char *ct, int ct_len, unsigned char *out);

/* mvt_sm2_key_free: wipes every secret of the key (its private key, nonces
 * made ahead included) and frees it. Null is allowed. */
void mvt_sm2_key_free(mvt_sm2_key *key);

/* ---------------------------------------------------------------------------
 * SM2 batches: many independent operations in one call, eight at a time on
 * the AVX-512 IFMA lanes of processors that have them, one by one elsewhere
 * (docs/api/batch.md). Each returns 0 when it ran and puts every item's
 * outcome in results[i]: the number its single call returns, with the same
 * checks in the same order (pubErrmsg is not set for an item). A bad call
 * returns a negative status with pubErrmsg set and writes nothing: -3019
 * n < 0, -3000 a null array while n > 0 (n = 0 reads nothing), and the
 * kept-key calls -3000 for a null key. Any mix of lengths; an empty message
 * (length 0, its pointer null or not) is signed and verified. Items and
 * outputs must not overlap.
 * ------------------------------------------------------------------------ */

/* mvt_sm2_verify_batch: verifies sig[i] (r || s, 64 bytes) of msg[i]
 * (msg_len[i] bytes) under pub[i] (x || y, 64 bytes) with the user ID
 * userid[i] of userid_len[i] bytes, 0 (the empty ID) to 8191, as
 * mvt_sm2_key_new takes it (userid null or userid[i] null: the default ID;
 * userid_len may be null when userid is). results[i]: 0 valid, -1 not a
 * signature of the message (r or s outside [1, n - 1], a check point at
 * infinity included), -3017 pub[i] not a point of the curve (a coordinate
 * >= p included), -3004 null pub[i], -3009 userid[i] given with
 * userid_len[i] < 0 or > 8191, -3000 null msg[i] with msg_len[i] >
 * 0, -3002 msg_len[i] < 0, -3007 null sig[i]. */
int mvt_sm2_verify_batch(int n, const unsigned char *const pub[], const unsigned char *const userid[],
                         const int userid_len[], const unsigned char *const msg[], const int msg_len[],
                         const unsigned char *const sig[], int results[]);

/* mvt_sm2_key_verify_batch: mvt_sm2_key_verify of each msg[i] and sig[i]:
 * results[i] 0, -1, -3000, -3002 or -3007 as that call returns. */
int mvt_sm2_key_verify_batch(mvt_sm2_key *key, int n, const unsigned char *const msg[], const int msg_len[],
                             const unsigned char *const sig[], int results[]);

/* mvt_sm2_key_sign_batch: mvt_sm2_key_sign of each msg[i], r || s into
 * sig + 64 i (n * 64 bytes): results[i] 64, -3000 null msg[i] with msg_len[i]
 * > 0, -3002 msg_len[i] < 0, -3016 the random generator failed (sig + 64 i
 * untouched). The call returns -3003 for a key without its private part.
 * The nonces are the batch's own, fresh, never used twice; the key's pool of
 * single signatures is not touched. */
int mvt_sm2_key_sign_batch(mvt_sm2_key *key, int n, const unsigned char *const msg[], const int msg_len[],
                           unsigned char *sig, int results[]);

/* mvt_sm2_key_decrypt_batch: mvt_sm2_key_decrypt of each ct[i] (ct_len[i]
 * bytes, 0x04 || C1 || C2 || C3) into out[i] (ct_len[i] - 97 bytes):
 * results[i] the plaintext length, -1 damaged ciphertext or another key's
 * (out[i] then holds zeros), -3000 null ct[i] or out[i], -3002 ct_len[i] <
 * 97. The call returns -3003 for a key without its private part. */
int mvt_sm2_key_decrypt_batch(mvt_sm2_key *key, int n, const unsigned char *const ct[], const int ct_len[],
                              unsigned char *const out[], int results[]);

/* mvt_sm2_keygen_batch: n key pairs, each as sm2_keygen makes one: the
 * private key d (uniform in [1, n - 2]) into prv + 32 i, the public key
 * x || y = d G into pub + 64 i, as bytes. results[i] 0, or -3016 the random
 * generator failed (nothing written for that pair). */
int mvt_sm2_keygen_batch(int n, unsigned char *prv, unsigned char *pub, int results[]);

/* init_userid: 0 for a text of at least 16 bytes, -4001 null, -4002 shorter. */
int init_userid(unsigned char *userid);

/* getRand: 1, 2, 3, 4 or 6 from the C runtime's rand() seeded with time().
 * NOT a cryptographic generator; nothing in the library uses it. */
int getRand(void);

/* test12: prints a fixed text to standard output. */
void test12(void);

/* ---------------------------------------------------------------------------
 * Forms of other toolkits (OpenSSL, Bouncy Castle, GmSSL, HSMs): keys as DER
 * or PEM SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo and SEC 1
 * ECPrivateKey (id-ecPublicKey on the SM2 curve 1.2.156.10197.1.301), DER
 * signatures SEQUENCE { INTEGER r, INTEGER s }, and ciphertexts as the
 * GM/T 0009 DER SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET
 * STRING C2 } or as 04 || C1 || C3 || C2. Ours are the key texts above, the
 * 64 bytes r || s and the bytes 04 || C1 || C2 || C3 (the Base64-decoded
 * signature and ciphertext texts).
 * DER is read strictly: shortest-form definite lengths, no bytes after the
 * structure, INTEGERs positive and at most 32 bytes, points on the curve.
 * Every call writes its output only on success and returns the number of
 * bytes written (PEM: characters, without the zero byte that follows them),
 * or a negative status with pubErrmsg set: -3000 a null pointer, -3115
 * out_len below the size stated (nothing written), -3117 an output that
 * overlaps an input (the result's bytes against the input's, nothing
 * written; the codecs refuse overlap alike), and the codes of each function.
 * Outputs and inputs must not overlap unless stated.
 * ------------------------------------------------------------------------ */

#define MVT_FORM_DER 0 /* binary DER */
#define MVT_FORM_PEM 1 /* PEM text, lines of 64 characters ended by LF */

/* Sizes of the results (PEM with its zero byte). */
#define MVT_SPKI_DER_LEN 91
#define MVT_SPKI_PEM_LEN 179
#define MVT_PKCS8_DER_LEN 138
#define MVT_PKCS8_PEM_LEN 242
#define MVT_SIGNATURE_DER_MAX 72
/* The DER of a raw ciphertext of n bytes takes at most this many bytes. */
#define MVT_CIPHERTEXT_DER_MAX(n) ((n) + 19)

/* mvt_public_key_export: the SubjectPublicKeyInfo of the public-key text
 * (its first 128 characters) as DER (MVT_SPKI_DER_LEN bytes) or PEM "PUBLIC
 * KEY" (MVT_SPKI_PEM_LEN bytes with the zero byte), as OpenSSL 3 writes it.
 * -3004 null pub_key, -3000 null out, -3101 form neither MVT_FORM_DER nor
 * MVT_FORM_PEM, -3006 pub_key shorter than 128, -3102 not hex, -3110 not a
 * point of the curve, -3115 out_len too small. */
int mvt_public_key_export(const unsigned char *pub_key, int form, unsigned char *out, int out_len);

/* mvt_private_key_export: the PKCS #8 PrivateKeyInfo of the private-key text
 * (its first 64 characters), with the public key d G inside as OpenSSL 3
 * writes it: DER (MVT_PKCS8_DER_LEN bytes) or PEM "PRIVATE KEY"
 * (MVT_PKCS8_PEM_LEN bytes with the zero byte). pub_key may be null; when
 * given it must be d G. Every copy of d is wiped; a PEM or DER output holds
 * the secret and is the caller's to wipe. -3003 null prv_key, -3000 null out,
 * -3101 bad form, -3005 prv_key shorter than 64, -3006 pub_key shorter than
 * 128, -3102 not hex, -3110 pub_key not a point, -3111 d outside
 * [1, n - 2], -3112 pub_key is not d G, -3115 out_len too small. */
int mvt_private_key_export(const unsigned char *prv_key, const unsigned char *pub_key, int form, unsigned char *out,
                           int out_len);

/* mvt_key_import: reads a key from in_len bytes of DER or PEM (PEM when the
 * text holds "-----BEGIN " anywhere, else DER, which starts with 0x30; a
 * UTF-8 byte-order mark, and spaces and tabs around armour lines and within
 * body lines, are skipped): SubjectPublicKeyInfo, PKCS #8
 * PrivateKeyInfo (version 0 or 1, attributes skipped) or SEC 1
 * ECPrivateKey. PEM text may hold other text and blocks (such as "SM2
 * PARAMETERS") before the first block labelled "PUBLIC KEY", "PRIVATE KEY",
 * "EC PRIVATE KEY" or "SM2 PRIVATE KEY", whose content must match its
 * label. Points may be uncompressed, compressed or hybrid. Writes the
 * public-key text (129 bytes with the zero byte) to pub_key and, for a
 * private key, the private-key text (65 bytes) to prv_key unless it is
 * null; returns 0 for a public key, 1 for a private key (whose stored public
 * key, if any, must be d G). -3000 null in or pub_key, -3103 a bad DER
 * length, -3104 a missing or unexpected element (also in_len <= 0), -3105
 * bytes after the structure, -3107 not id-ecPublicKey on the SM2 curve,
 * -3108 a version other than PKCS #8 0 or 1 or SEC 1 1, -3109 a point in
 * another format, -3110 a point off the curve, -3111 d outside [1, n - 2],
 * -3112 a stored public key other than d G, -3113 no PEM key block or a
 * damaged one, -3114 an encrypted key, -3013 out of memory. */
int mvt_key_import(const unsigned char *in, int in_len, unsigned char *prv_key, unsigned char *pub_key);
/* mvt_key_import also reads the public key of an X.509 certificate (DER, or
 * PEM "CERTIFICATE" when the text holds no key block) and returns 0: only
 * the fields up to its subjectPublicKeyInfo are read, no signature, validity
 * or chain is checked; a certificate whose key is not SM2 gives -3107. */

/* Encrypted PKCS #8 (EncryptedPrivateKeyInfo, PEM "ENCRYPTED PRIVATE KEY")
 * under PBES2: PBKDF2 with HMAC-SM3, HMAC-SHA-256 or (read only) HMAC-SHA-1,
 * and SM4-CBC or AES-CBC (AES-128, -192 and -256 read, AES-256 written). */
#define MVT_PBES2_SM3_SM4 0       /* HMAC-SM3, SM4-CBC, as GmSSL writes */
#define MVT_PBES2_SHA256_AES256 1 /* HMAC-SHA-256, AES-256-CBC, as OpenSSL 3 writes */
#define MVT_PBES2_SHA256_SM4 2    /* HMAC-SHA-256, SM4-CBC (openssl pkcs8 -v2 sm4-cbc) */
#define MVT_PBES2_DEFAULT_ITERATIONS 65536
/* The most bytes mvt_key_export_encrypted writes (PEM with its zero byte). */
#define MVT_PKCS8_ENCRYPTED_DER_MAX 256
#define MVT_PKCS8_ENCRYPTED_PEM_MAX 425

/* mvt_key_import_pass: mvt_key_import, and an encrypted PKCS #8 decrypted
 * under the pass_len bytes of pass (null only when pass_len is 0; the bytes
 * as given, UTF-8 as GmSSL and OpenSSL take a passphrase typed in; ignored
 * for a key that is not encrypted). -3121 pass_len below 0, -3000 null
 * pass with pass_len above 0, -3118 wrong passphrase (the padding or the
 * decrypted PrivateKeyInfo fails), -3119 a scheme, key derivation, PRF or
 * cipher not read (PBES1, PKCS #12, DES, RC2...), -3120 PBES2 parameters
 * wrong (an empty salt, an iteration count above 2^31 - 1, a keyLength not
 * the cipher's, an IV not of 16 bytes), -3124 the platform's PBKDF2 or AES
 * failed; "Proc-Type: 4,ENCRYPTED" PEM is refused with -3114. Nothing is
 * written on failure; every copy of the derived key and the decrypted
 * PrivateKeyInfo is wiped. */
int mvt_key_import_pass(const unsigned char *in, int in_len, const char *pass, int pass_len, unsigned char *prv_key,
                        unsigned char *pub_key);

/* mvt_key_export_encrypted: the PKCS #8 of mvt_private_key_export encrypted
 * under pass_len bytes of pass with a fresh 16-byte salt and IV from the
 * operating system's generator, as DER or PEM "ENCRYPTED PRIVATE KEY".
 * scheme MVT_PBES2_*; iterations the PBKDF2 count, 0 for
 * MVT_PBES2_DEFAULT_ITERATIONS. MVT_PBES2_SM3_SM4 writes GmSSL's form
 * (keyLength 16, the HMAC-SM3 identifier without parameters); the
 * HMAC-SHA-256 schemes write OpenSSL's (no keyLength, NULL parameters).
 * MVT_PKCS8_ENCRYPTED_DER_MAX and MVT_PKCS8_ENCRYPTED_PEM_MAX always
 * suffice. -3003 null prv_key, -3000 null out or null pass with pass_len
 * above 0, -3121 pass_len below 0, -3101 bad form, -3123 iterations below
 * 0, -3122 scheme unknown, -3117 overlap, -3115 out_len too small, then the
 * codes of mvt_private_key_export, -3016 no random bytes, -3124 the
 * platform's PBKDF2 or AES failed. */
int mvt_key_export_encrypted(const unsigned char *prv_key, const unsigned char *pub_key, const char *pass, int pass_len,
                             int scheme, int iterations, int form, unsigned char *out, int out_len);

/* mvt_signature_to_der: SEQUENCE { INTEGER r, INTEGER s } of the rs_len = 64
 * bytes r || s into out (MVT_SIGNATURE_DER_MAX bytes always suffice).
 * -3008 rs_len not 64, -3106 r or s zero, -3115 out_len too small. */
int mvt_signature_to_der(const unsigned char *rs, int rs_len, unsigned char *out, int out_len);
/* mvt_signature_from_der: the 64 bytes r || s of a DER signature (rs_len at
 * least 64); returns 64. -3103, -3104, -3105 as for keys, -3106 an INTEGER
 * not minimal, not positive or above 32 bytes, -3115 rs_len below 64. */
int mvt_signature_from_der(const unsigned char *der, int der_len, unsigned char *rs, int rs_len);

/* mvt_ciphertext_to_der: the GM/T 0009 DER of 04 || C1 || C2 || C3 (c_len
 * bytes, at least 98: C2 is never empty) into out
 * (MVT_CIPHERTEXT_DER_MAX(c_len) bytes always suffice). -3002 c_len below
 * 98, -3116 first byte not 04, -3110 C1 not a point of the curve, -3012
 * result above INT_MAX, -3115 out_len too small. */
int mvt_ciphertext_to_der(const unsigned char *c, int c_len, unsigned char *out, int out_len);
/* mvt_ciphertext_from_der: 04 || C1 || C2 || C3 (97 + length of C2 bytes;
 * der_len + 53 always suffice) of a GM/T 0009 DER ciphertext. -3103, -3104,
 * -3105, -3106 as above (-3104 also a C3 other than 32 bytes), -3002 an
 * empty C2, -3110 (x, y) not a point, -3012 result above INT_MAX, -3115
 * out_len too small. */
int mvt_ciphertext_from_der(const unsigned char *der, int der_len, unsigned char *out, int out_len);
/* mvt_ciphertext_to_c1c3c2, mvt_ciphertext_from_c1c3c2: 04 || C1 || C2 || C3
 * to 04 || C1 || C3 || C2 and back, c_len bytes each way (out_len at least
 * c_len); out may be c itself, and otherwise must not overlap it (-3117).
 * -3002 c_len below 98, -3116 first byte not 04, -3110 C1 not a point,
 * -3115 out_len too small. */
int mvt_ciphertext_to_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len);
int mvt_ciphertext_from_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len);

/* ---------------------------------------------------------------------------
 * Hex and Base64 codecs.
 * ------------------------------------------------------------------------ */

/* StrToHex: 2 * nLen hex characters of either case to nLen bytes; nothing is
 * validated (other characters give defined bytes). Null pointers or
 * nLen <= 0 write nothing. pbDest may be pbSrc (decoding in place); no other
 * overlap. */
void StrToHex(unsigned char *pbDest, unsigned char *pbSrc, int nLen);
/* HexToStr: nLen bytes to 2 * nLen upper-case characters and a zero byte.
 * Null pointers or nLen < 0 write nothing. pbDest may be pbSrc (encoding in
 * place, from the last byte back; pbSrc then needs 2 * nLen + 1 bytes); no
 * other overlap. */
void HexToStr(unsigned char *pbDest, unsigned char *pbSrc, int nLen);

/* iBase64Encode: standard Base64 with '=' padding and a zero byte into
 * pucOutputData (lengthEn64(iInputLength) + 1 bytes). Returns the number of
 * characters; -1 for null pointers, length 0, a length above 1610612733 or
 * an output that overlaps the input (the text is longer than the bytes),
 * nothing written; a negative length writes
 * only the terminator and returns 0. Constant time in the data. */
int32_t iBase64Encode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData);
/* iBase64Decode: decodes exactly iInputLength characters, a canonical text
 * (see the top of this header), into pucOutputData (3 * (iInputLength / 4)
 * bytes). Returns the number of bytes; -1 null, length 0 or an output that
 * overlaps the input other than in place; then, for the first offending
 * character, -2 more than two '=', -3 a character outside the alphabet, -4 a
 * character after '='; then -5 a length that is not a multiple of 4 (a last
 * group of 1 to 3 characters, with or without '=') and -6 bits set under the
 * padding (a second text for the same
 * bytes). Nothing is written on failure. pucOutputData may be pcInputData
 * (decoding in place). Constant time in the data. */
int32_t iBase64Decode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData);
/* lengthEn64: 4 * ((iInputLength + 2) / 3); -1 when that does not fit in
 * int32 (iInputLength > 1610612733 or < -1610612740). */
int32_t lengthEn64(int32_t iInputLength);

/* ---------------------------------------------------------------------------
 * SM4 one-call operations (16-byte key; mode 1 encrypts, other values
 * decrypt). Encryption pads (PKCS #7 style) and returns the padded length;
 * output holds length rounded up to the next multiple of 16 strictly above.
 * Decryption returns the unpadded length r and sets output[r] = 0; output
 * holds length + 1 bytes. Results: -1 null pointer (key, CBC iv, input or
 * output) or length < 1, -3005 last byte above 16, -3006 padding not shorter
 * than the data, -3012 encryption length above INT_MAX - 16, -3014 decryption
 * length not a multiple of 16 (both refused before any block). Removal reads
 * only the last byte p, which may be 0 (nothing removed). No heap.
 * The CBC iv (16 bytes) is updated in place to the last ciphertext block.
 * On processors with AES-NI or GFNI the S-box is computed without memory
 * lookups; the portable fallback indexes a table with data bytes and is not
 * constant time.
 * ------------------------------------------------------------------------ */
int ZelvoSM4_crypt_ecb(unsigned char *key, int mode, int length, unsigned char *input, unsigned char *output);
int ZelvoSM4_crypt_cbc(unsigned char *key, int mode, int length, unsigned char *iv, unsigned char *input,
                       unsigned char *output);
/* padding: mode 1 copies length bytes to input_pad (length + 16 bytes) and
 * appends p = 16 - length % 16 bytes of value p, returning length + p; other
 * modes return length minus the last byte's value. -1 (also a null input_pad
 * when padding), -3005, -3006, -3012 as above. */
int padding(unsigned char *input, int mode, int length, unsigned char *input_pad);

/* ---------------------------------------------------------------------------
 * SM3 and HMAC-SM3. No heap; the one-shot functions wipe their context.
 * ------------------------------------------------------------------------ */
typedef struct sm3_context {
    uint32_t total[2];        /* bytes absorbed: [0] low 32 bits, [1] high 32 bits */
    uint32_t state[8];        /* chaining value A..H */
    unsigned char buffer[64]; /* partial block, total[0] % 64 bytes valid */
    unsigned char ipad[64];   /* HMAC inner block */
    unsigned char opad[64];   /* HMAC outer block */
} sm3_context;

/* sm3_padding: 0x80 followed by 63 zero bytes. */
extern MVT_DATA const unsigned char sm3_padding[64];

/* The functions without a result do nothing for a null pointer they must
 * read or write: a null ctx or output, a null input (or key) with a positive
 * length. input and output may overlap (the digest is written after the
 * input is read). */
/* sm3_starts: sets ctx up for a new digest. */
void sm3_starts(sm3_context *ctx);
/* sm3_update: absorbs ilen bytes; ilen <= 0 or a null input does nothing. */
void sm3_update(sm3_context *ctx, unsigned char *input, int ilen);
/* sm3_finish: writes the 32-byte digest; the context is not cleared. */
void sm3_finish(sm3_context *ctx, unsigned char output[32]);
/* ZelvoSM3: one-shot digest of ilen bytes into 32 bytes (ilen <= 0: the
 * digest of nothing, input unread). */
void ZelvoSM3(unsigned char *input, int ilen, unsigned char output[32]);
/* sm3_file: digest of the file at path (opened "rb" as given). Returns 0; 1
 * when it cannot be opened or path or output is null (output untouched); 2 on
 * a read error (output holds the digest of the bytes read before it). */
int sm3_file(char *path, unsigned char output[32]);
/* sm3_hmac_starts, sm3_hmac_update, sm3_hmac_finish: HMAC-SM3 over ctx, as
 * sm3_starts, sm3_update and sm3_finish; keylen <= 0 is the empty key. A
 * null key with keylen > 0 leaves ctx as it was. */
void sm3_hmac_starts(sm3_context *ctx, unsigned char *key, int keylen);
void sm3_hmac_update(sm3_context *ctx, unsigned char *input, int ilen);
void sm3_hmac_finish(sm3_context *ctx, unsigned char output[32]);
/* sm3_hmac: one-shot HMAC-SM3 (RFC 2104, keys over 64 bytes hashed first). */
void sm3_hmac(unsigned char *key, int keylen, unsigned char *input, int ilen, unsigned char output[32]);

/* ---------------------------------------------------------------------------
 * Batches: many independent items in one call, on vector lanes where the
 * processor has them (docs/api/batch.md).
 * ------------------------------------------------------------------------ */
/* mvt_sm3_batch: the SM3 digest of each msg[i] (len[i] bytes, any length;
 * msg[i] is not read when len[i] is 0) into digest + 32 * i, for i < n; the
 * same bytes as ZelvoSM3. Returns 0; -3019 n < 0; -3000 msg, len or digest
 * null while n > 0, or a null msg[i] with len[i] > 0: every item is checked
 * before any digest is written, so a failure writes nothing. n = 0 reads and
 * writes nothing. digest (n * 32 bytes) must not overlap a message. */
int mvt_sm3_batch(int n, const unsigned char *const msg[], const size_t len[], unsigned char *digest);

/* ---------------------------------------------------------------------------
 * SM2 cores on the curve of GB/T 32918.5. Integers are big-endian byte
 * strings with a length beside them, at most 32 bytes; every value written is
 * exactly 32 bytes with its length set to 32.
 * ------------------------------------------------------------------------ */

/* FPECC: the curve parameters as upper-case hex texts of 64 digits. */
typedef struct FPECC {
    const char *p;
    const char *a;
    const char *b;
    const char *n;
    const char *x;
    const char *y;
} FPECC;
extern MVT_DATA const FPECC Ecc256;
/* sm2_par_dig: a, b, Gx, Gy as 32 bytes each, big-endian. */
extern MVT_DATA const unsigned char sm2_par_dig[128];

/* ZelvoSM2KeyGen: d uniform in [1, n - 2], (x, y) = d*G. If the operating
 * system's generator fails, all three outputs are zero (no valid key). A null
 * pointer among the six writes nothing at all. */
void ZelvoSM2KeyGen(unsigned char *wx, int *wxlen, unsigned char *wy, int *wylen, unsigned char *privkey,
                    int *privkeylen);

/* sm3_z: Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA), ENTL the ID's
 * length in bits as 16 bits. 0, or -1 (z unwritten) for an ID of 8192 bytes
 * or more (its bit length does not fit ENTL), a coordinate
 * longer than 32 bytes, a negative length, a null z, or a null pointer with a
 * positive length. No heap. */
int sm3_z(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *z);
/* sm3_e: e = SM3(Z || M), hashed in place; results as sm3_z (also -1 for
 * msg_len < 0 or a null e). */
int sm3_e(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
          unsigned char *msg, int msg_len, unsigned char *e);

/* ZelvoSM2Sign: signs the digest e with d; r and s 32 bytes each. A key
 * outside [1, n - 2] (d = 0, n - 1, or n and above), a null hash or privkey, or an integer longer than 32 bytes
 * leaves r and s all zero (a signature nothing verifies); so does a failure of
 * the operating system's generator. A null cr, cs, rlen or slen writes
 * nothing. Constant time in d and the nonce. */
void ZelvoSM2Sign(unsigned char *hash, int hashlen, unsigned char *privkey, int privkeylen, unsigned char *cr,
                  int *rlen, unsigned char *cs, int *slen);
/* ZelvoSM2Verify: 1 for a valid signature, 0 for every failure (null
 * pointers with positive lengths included). */
int ZelvoSM2Verify(unsigned char *hash, int hashlen, unsigned char *cr, int rlen, unsigned char *cs, int slen,
                   unsigned char *wx, int wxlen, unsigned char *wy, int wylen);

/* kdf: klen key-stream bytes from SM3(x2 || y2 || ct); 1 if any is nonzero,
 * else 0 (also for klen 0, and nothing written for a null pointer). */
int kdf(unsigned char *zl, unsigned char *zr, int klen, unsigned char *kbuf);
/* ZelvoSM2Encrypt: C1 || C2 || C3 (msglen + 96 bytes) into outmsg. Returns
 * msglen + 96; -1 for msglen < 1, a null msg or outmsg (nothing written), a
 * key longer than 32 bytes, off the curve or with a coordinate >= p, or a
 * failure of the operating system's generator (outmsg wiped). outmsg must not
 * overlap msg. No heap. */
int ZelvoSM2Encrypt(unsigned char *msg, int msglen, unsigned char *wx, int wxlen, unsigned char *wy, int wylen,
                    unsigned char *outmsg);
/* ZelvoSM2Decrypt: the plaintext (msglen - 96 bytes) into outmsg, returning
 * its length; 0 for msglen < 96; -1 for a null msg or outmsg (nothing
 * written); -1 otherwise (C1 not a point or with a coordinate >= p, all-zero
 * key stream, C3 mismatch, a null privkey, d longer than 32 bytes or
 * d = 0 mod n), with the msglen - 96 bytes of outmsg wiped. outmsg may be
 * msg + 64 (in place over C2); no other overlap. No heap. */
int ZelvoSM2Decrypt(unsigned char *msg, int msglen, unsigned char *privkey, int privkeylen, unsigned char *outmsg);

/* ---------------------------------------------------------------------------
 * SM2 key agreement (GB/T 32918.3) with key confirmation. The ephemeral
 * secrets handed between steps are wrapped with AES-128 under the wrapping
 * key: by default a random key drawn once per process, so wrapped values are
 * meaningful only to the process that made them.
 * ------------------------------------------------------------------------ */

/* sm2_set_enkey: sets the 16-byte wrapping key, for a party whose steps run in
 * different processes. Changing it invalidates wrapped values outstanding.
 * Returns 0, -1 for a null key. */
int sm2_set_enkey(const unsigned char *key);

/* Common to the steps: every value written is 32 bytes with its length set
 * to 32 (length pointers may be null). Coordinates, keys and the wrapped
 * values are big-endian, at most 32 bytes. Private keys dA, dB and the
 * unwrapped rA must lie in [1, n - 1]. Identities have at most 8191 bytes, so
 * that their bit length fits ENTL's 16 bits. Key lengths of 2^31 bytes
 * or more are refused. Null pointers are malformed arguments. A caller runs A1-A3 at A,
 * B1-B9 at B with RA, A4-A10 at A with RB, then B10 at B; A compares S1 with
 * SB and B compares S2 with SA (the library compares nothing). */

/* ZelvoSM2KeyAgreement_a1_3: draws rA, writes RA = [rA]G to kx1, ky1 and rA
 * wrapped to ra. If the random generator or the wrap fails, all three are
 * written as zeros (not a point: the later steps refuse it). */
void ZelvoSM2KeyAgreement_a1_3(unsigned char *kx1, int *kx1len, unsigned char *ky1, int *ky1len, unsigned char *ra,
                               int *ralen);
/* ZelvoSM2KeyAgreement_b1_9: draws rB, writes RB to kx2, ky2, then computes
 * V from RA and PA, the key KB (kblen bytes) into kbbuf and, when the buffers
 * are not null, SB into sb and xV, yV wrapped into xv, yv. Returns 1; 0 when
 * ZA or ZB cannot be computed (an identity over 8191 bytes included), an
 * argument is malformed, dB lies outside [1, n - 1], RA or PA is not on the
 * curve (or has a coordinate >= p), V is infinity or the wrap fails. No heap.
 * RB is written before the tests on dB, RA, PA and V (not when the digests or
 * the draw fail); kbbuf, sb, xv, yv are written only on success. */
int ZelvoSM2KeyAgreement_b1_9(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len, unsigned char *pax,
                              int paxlen, unsigned char *pay, int paylen, unsigned char *private_b, int private_b_len,
                              unsigned char *pbx, int pbxlen, unsigned char *pby, int pbylen, unsigned char *ida,
                              int idalen, unsigned char *idb, int idblen, unsigned int kblen, unsigned char *kbbuf,
                              unsigned char *kx2, int *kx2len, unsigned char *ky2, int *ky2len, unsigned char *xv,
                              int *xvlen, unsigned char *yv, int *yvlen, unsigned char *sb);
/* ZelvoSM2KeyAgreement_a4_10: unwraps rA (ralen must be 32), computes U from
 * RB and PB, the key KA (kalen bytes) into kabuf and, when not null, S1 into
 * s1 and SA into sa (32 bytes each). Returns 1; 0 when ZA or ZB cannot be
 * computed (an identity over 8191 bytes included), an argument is malformed,
 * ralen is not 32 (ra is then not read), dA or the unwrapped rA lies outside
 * [1, n - 1], RA, RB or PB is not on the curve (or has a coordinate >= p), U
 * is infinity or the unwrap fails; kabuf, s1 and sa are written only on
 * success. A damaged wrapped rA is otherwise not detected: it gives another
 * KA, and S1 then differs from SB. */
int ZelvoSM2KeyAgreement_a4_10(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len, unsigned char *pax,
                               int paxlen, unsigned char *pay, int paylen, unsigned char *private_a, int private_a_len,
                               unsigned char *pbx, int pbxlen, unsigned char *pby, int pbylen, unsigned char *ida,
                               int idalen, unsigned char *idb, int idblen, unsigned char *kx2, int kx2len,
                               unsigned char *ky2, int ky2len, unsigned char *ra, int ralen, unsigned int kalen,
                               unsigned char *kabuf, unsigned char *s1, unsigned char *sa);
/* ZelvoSM2KeyAgreement_b10: unwraps xV, yV and writes S2 (32 bytes) to s2.
 * RA and RB are not tested again. When ZA or ZB cannot be computed (an
 * identity over 8191 bytes included), an argument is malformed, xvlen or yvlen is not 32 (nothing of xv, yv is then
 * read) or the unwrap fails, s2 is written all zero, which matches no SA. */
void ZelvoSM2KeyAgreement_b10(unsigned char *pax, int paxlen, unsigned char *pay, int paylen, unsigned char *pbx,
                              int pbxlen, unsigned char *pby, int pbylen, unsigned char *kx1, int kx1len,
                              unsigned char *ky1, int ky1len, unsigned char *kx2, int kx2len, unsigned char *ky2,
                              int ky2len, unsigned char *xv, int xvlen, unsigned char *yv, int yvlen,
                              unsigned char *ida, int idalen, unsigned char *idb, int idblen, unsigned char *s2);
/* kdf_key: klen bytes of SM3(z || ct) into kbuf. 1; 0 for a negative length
 * or a null pointer with a positive length (nothing written). No heap. */
int kdf_key(unsigned char *z, int zlen, int klen, unsigned char *kbuf);
/* enrand, derand: AES-128-ECB wrap / unwrap of rlen bytes (a multiple of 16)
 * in place under the wrapping key (drawn from the OS generator on first use
 * unless sm2_set_enkey set it). Return 0; -1 for a null r or a negative rlen
 * (nothing written), and -1 with the rlen bytes zeroed for an rlen not a
 * multiple of 16 or a failure of the platform cipher (never left unwrapped). */
int enrand(unsigned char *r, int rlen);
int derand(unsigned char *r, int rlen);

/* ---------------------------------------------------------------------------
 * SM4 authenticated encryption. Not in the two-export DLL. The failures set
 * pubErrmsg and mvt_last_message like the facade's:
 *   -3201 "sm4参数传入错误，不能为NULL!"  a null pointer where data is needed
 *   -3202 "sm4_iv长度不正确!"             a nonce length the mode does not allow
 *   -3203 "sm4_tag长度不正确!"            a tag length the mode does not allow
 *   -3204 "sm4数据长度不正确!"            a length beyond the mode's limit
 *   -3205 "sm4认证失败!"                  the tag does not match
 *   -3013 "内存分配失败!"                 a working buffer could not be had
 * ------------------------------------------------------------------------ */

/* mvt_sm4_ccm_encrypt: SM4-CCM (RFC 3610, NIST SP 800-38C) of the len bytes
 * at in under the 16-byte key, with nonce_len bytes of nonce (7 to 13) and
 * aad_len bytes of associated data: len bytes of ciphertext to out (out may
 * be in; no other overlap) and tag_len bytes of tag (4 to 16, even) to tag.
 * len must fit the nonce's length field of 15 - nonce_len bytes (below
 * 2^16 bytes for a 13-byte nonce). aad, in and out may be null when their
 * length is 0. Returns 0, or -3201 to -3204 with nothing written. */
int mvt_sm4_ccm_encrypt(const unsigned char key[16], const unsigned char *nonce, int nonce_len,
                        const unsigned char *aad, size_t aad_len, const unsigned char *in, size_t len,
                        unsigned char *out, unsigned char *tag, int tag_len);
/* mvt_sm4_ccm_decrypt: the inverse, checking the tag_len bytes of tag in
 * constant time. The plaintext goes to a working buffer of len bytes first
 * and reaches out (which may be in) only when the tag matches: 0; -3205
 * for another tag, -3013 when the buffer cannot be had, -3201 to -3204 as
 * above, out untouched in each case. */
int mvt_sm4_ccm_decrypt(const unsigned char key[16], const unsigned char *nonce, int nonce_len,
                        const unsigned char *aad, size_t aad_len, const unsigned char *in, size_t len,
                        unsigned char *out, const unsigned char *tag, int tag_len);

/* ---------------------------------------------------------------------------
 * Version and the calling thread's last message.
 * ------------------------------------------------------------------------ */

/* mvt_version: the library's version, MVT_VERSION_STRING of the build
 * ("major.minor.patch"), a constant text. Compare it with the header's
 * MVT_VERSION_STRING to tell a library from another build. Not in the
 * two-export DLL. */
const char *mvt_version(void);

/* mvt_last_message: the message of the calling thread's last failing facade
 * call (the text pubErrmsg pointed at when that call returned), a constant
 * zero-terminated UTF-8 text; null until the thread's first failure, never
 * cleared by a success. Other threads' failures do not change it, so a
 * caller may read it without a lock right after a negative status. */
const char *mvt_last_message(void);

/* mvt_explain: an English sentence for a failure the facade reports, given
 * its status and its fixed message (as pubErrmsg or mvt_last_message hold
 * it; one status can stand for several failures and the message tells them
 * apart): what was wrong and how to put it right. A constant
 * zero-terminated text; for a pair the library does not report (a null
 * message included) a generic sentence, never null. The messages themselves
 * stay as they are: this is for people, not for comparing. Not in the
 * two-export DLL. */
const char *mvt_explain(int status, const char *message);

/* mvt_random_bytes: len bytes from the operating system's cryptographically
 * secure generator (the one the library's keys and nonces come from) into
 * out, for SM4 and HMAC keys. Returns 0 (len 0 writes nothing); -3000 a null
 * out with len > 0, -3002 len < 0, -3016 the generator failed (out then
 * holds no usable bytes). Not in the two-export DLL. */
int mvt_random_bytes(unsigned char *out, int len);

/* ---------------------------------------------------------------------------
 * SM4-GCM and SM4-CTR (docs/api/sm4.md). Binary keys (16 bytes), IVs and
 * tags; lengths in size_t. Each returns 0, or a negative status with
 * mvt_last_message() telling it: -3201 a null key, IV, tag, or in, out or
 * aad with a length above 0; -3202 an IV length below 1; -3203 a tag length
 * other than 12..16, 8 or 4; -3204 a text above 2^36 - 32 or AAD above
 * 2^61 - 1 bytes; -3205 the tag does not match; -3206 a streaming call out
 * of order; -3013 no memory. in == out is allowed, other overlaps are not.
 * Short tags (4, 8 bytes) let a forger succeed after about 2^32 or 2^64
 * tries, fewer on long texts: use them only where a protocol demands them.
 * Not in the two-export DLL.
 * ------------------------------------------------------------------------ */

/* mvt_sm4_gcm_encrypt: len bytes of in to out (the same length) and the
 * first tag_len bytes of the tag, under key, iv (iv_len >= 1 bytes; 12 is
 * the usual and fastest) and aad. */
int mvt_sm4_gcm_encrypt(const unsigned char key[16], const unsigned char *iv, int iv_len, const unsigned char *aad,
                        size_t aad_len, const unsigned char *in, size_t len, unsigned char *out, unsigned char *tag,
                        int tag_len);
/* mvt_sm4_gcm_decrypt: checks tag (tag_len bytes) over aad and the len bytes
 * of ciphertext in, then writes the plaintext to out; on -3205 out is left
 * untouched. The tag is compared in constant time. */
int mvt_sm4_gcm_decrypt(const unsigned char key[16], const unsigned char *iv, int iv_len, const unsigned char *aad,
                        size_t aad_len, const unsigned char *in, size_t len, unsigned char *out,
                        const unsigned char *tag, int tag_len);
/* mvt_sm4_ctr_xor: in XOR the key stream of SM4-CTR to out (len bytes, the
 * last block partial), the counter block starting at iv and counting as a
 * 128-bit big-endian integer (modulo 2^128). Encrypts and decrypts. */
int mvt_sm4_ctr_xor(const unsigned char key[16], const unsigned char iv[16], const unsigned char *in, size_t len,
                    unsigned char *out);

/* Streaming SM4-GCM: mvt_sm4_gcm_new, any number of mvt_sm4_gcm_aad, then
 * any number of mvt_sm4_gcm_update, then one mvt_sm4_gcm_finish_encrypt
 * (encrypt != 0) or mvt_sm4_gcm_finish_decrypt, then mvt_sm4_gcm_free
 * (which wipes the state; null is allowed). Pieces may have any length; the
 * results equal the one-call functions'. AAD after text, a second finish or
 * the other direction's finish gives -3206, as does any call after a
 * finish. A failing call changes nothing. DECRYPTION RELEASES PLAINTEXT
 * BEFORE THE TAG IS CHECKED: discard everything mvt_sm4_gcm_update wrote
 * unless mvt_sm4_gcm_finish_decrypt returns 0. */
typedef struct mvt_sm4_gcm mvt_sm4_gcm;
int mvt_sm4_gcm_new(mvt_sm4_gcm **ctx, const unsigned char key[16], const unsigned char *iv, int iv_len, int encrypt);
int mvt_sm4_gcm_aad(mvt_sm4_gcm *ctx, const unsigned char *aad, size_t aad_len);
int mvt_sm4_gcm_update(mvt_sm4_gcm *ctx, const unsigned char *in, size_t len, unsigned char *out);
int mvt_sm4_gcm_finish_encrypt(mvt_sm4_gcm *ctx, unsigned char *tag, int tag_len);
int mvt_sm4_gcm_finish_decrypt(mvt_sm4_gcm *ctx, const unsigned char *tag, int tag_len);
void mvt_sm4_gcm_free(mvt_sm4_gcm *ctx);

/* ---------------------------------------------------------------------------
 * Prefixed names. Other SM2/SM3/SM4 libraries (GmSSL, the mbed TLS-style SM3
 * code in many projects) define functions named sm3_update, sm3_hmac_starts,
 * kdf, padding and the like; in a process that has one of them linked or
 * loaded first, a call of the generic name may reach the other library's
 * function. Each generic name of this header is therefore also exported
 * as mvt_<name>: the same function (or constant) at the same address, with
 * the same arguments, results and buffers as described above. Use these
 * names beside another SM library. The distinctive names (ZelvoSM2*,
 * ZelvoSM3, ZelvoSM4_*, gm_ecb_*, *_qz and every mvt_ name) have no twin.
 * ------------------------------------------------------------------------ */
void mvt_StrToHex(unsigned char *pbDest, unsigned char *pbSrc, int nLen);
void mvt_HexToStr(unsigned char *pbDest, unsigned char *pbSrc, int nLen);
int32_t mvt_lengthEn64(int32_t iInputLength);
int32_t mvt_iBase64Encode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData);
int32_t mvt_iBase64Decode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData);
int mvt_get_hashCode(unsigned char *key);
int mvt_get_sm4key(int rand, unsigned char *pub_key, unsigned char *sm4_key);
int mvt_sm4_ecb_encrypt_key(unsigned char *sm4_key, unsigned char *plain, int plain_len, unsigned char *cipher);
int mvt_sm4_cbc_encrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *plain, int plain_len,
                            unsigned char *cipher);
int mvt_sm4_ecb_decrypt_key(unsigned char *sm4_key, unsigned char *cipher, int cipher_len, unsigned char *plain);
int mvt_sm4_cbc_decrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *cipher, int cipher_len,
                            unsigned char *plain);
int mvt_sm2_keygen(unsigned char *pub_key, unsigned char *prv_key);
int mvt_sign_key1(unsigned char *userid, unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg,
                  int msg_len, unsigned char *singrs);
int mvt_sign_key(unsigned char *prv_key, unsigned char *pub_key, unsigned char *msg, int msg_len,
                 unsigned char *singrs);
int mvt_verify_key1(unsigned char *userid, unsigned char *pub_key, unsigned char *msg, int msg_len,
                    unsigned char *singrs);
int mvt_verify_key(unsigned char *pub_key, unsigned char *msg, int msg_len, unsigned char *singrs);
int mvt_encrypt_key(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher);
int mvt_decrypt_key(unsigned char *prv_key, unsigned char *cipher, int cipher_len, unsigned char *plain);
int mvt_init_userid(unsigned char *userid);
int mvt_getRand(void);
void mvt_test12(void);
int mvt_sm2_set_enkey(const unsigned char *key);
int mvt_enrand(unsigned char *r, int rlen);
int mvt_derand(unsigned char *r, int rlen);
int mvt_kdf_key(unsigned char *z, int zlen, int klen, unsigned char *kbuf);
extern MVT_DATA const FPECC mvt_Ecc256;
extern MVT_DATA const unsigned char mvt_sm2_par_dig[128];
int mvt_sm3_z(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
              unsigned char *z);
int mvt_sm3_e(unsigned char *userid, int userid_len, unsigned char *xa, int xa_len, unsigned char *ya, int ya_len,
              unsigned char *msg, int msg_len, unsigned char *e);
int mvt_kdf(unsigned char *zl, unsigned char *zr, int klen, unsigned char *kbuf);
extern MVT_DATA const unsigned char mvt_sm3_padding[64];
void mvt_sm3_starts(sm3_context *ctx);
void mvt_sm3_update(sm3_context *ctx, unsigned char *input, int ilen);
void mvt_sm3_finish(sm3_context *ctx, unsigned char output[32]);
int mvt_sm3_file(char *path, unsigned char output[32]);
void mvt_sm3_hmac_starts(sm3_context *ctx, unsigned char *key, int keylen);
void mvt_sm3_hmac_update(sm3_context *ctx, unsigned char *input, int ilen);
void mvt_sm3_hmac_finish(sm3_context *ctx, unsigned char output[32]);
void mvt_sm3_hmac(unsigned char *key, int keylen, unsigned char *input, int ilen, unsigned char output[32]);
int mvt_padding(unsigned char *input, int mode, int length, unsigned char *input_pad);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif /* MORVETILCANE_H */
