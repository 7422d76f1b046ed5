package org.morvetilcane;

import com.sun.jna.Pointer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * SM2, SM3 and SM4 from Java over the morvetilcane library (JNA). Keys are the library's hex texts: a
 * private key is 64 hex characters, a public key 128 (x then y, no 04 prefix). Signatures are r || s (64
 * bytes), SM2 ciphertexts 04 || C1 || C2 || C3; the conversions to DER (OpenSSL, Bouncy Castle's default
 * encodings, HSMs) are here. Every failure throws {@link MorvetilcaneException} with the library's status and
 * message. Thread-safe: the library keeps each thread's last message.
 */
public final class Morvetilcane {
    private Morvetilcane() {}

    // The sizes of morvetilcane.h, under its names (scripts/sizes_match.py checks them against the header).
    public static final int MVT_SM2_PRV_TEXT_LEN = 64;
    public static final int MVT_SM2_PUB_TEXT_LEN = 128;
    public static final int MVT_SM2_SIGNATURE_LEN = 64;
    public static final int MVT_SM2_CIPHERTEXT_OVERHEAD = 97;
    public static final int MVT_SM4_BLOCK_LEN = 16;
    public static final int MVT_SM3_DIGEST_LEN = 32;
    public static final int MVT_FORM_DER = 0;
    public static final int MVT_FORM_PEM = 1;
    public static final int MVT_SPKI_DER_LEN = 91;
    public static final int MVT_SPKI_PEM_LEN = 179;
    public static final int MVT_PKCS8_PEM_LEN = 242;
    public static final int MVT_SIGNATURE_DER_MAX = 72;
    /** MVT_CIPHERTEXT_DER_MAX(n) is n + this. */
    public static final int MVT_CIPHERTEXT_DER_EXTRA = 19;
    /** mvt_ciphertext_from_der: der_len + this many bytes always suffice. */
    static final int CIPHERTEXT_FROM_DER_EXTRA = 53;
    static final int SM3_CONTEXT_LEN = 232; // sizeof(sm3_context)

    /** A new key pair: {private-key text, public-key text}, upper-case hex. */
    public static String[] generateKeyPair() {
        byte[] pub = new byte[MVT_SM2_PUB_TEXT_LEN + 1], prv = new byte[MVT_SM2_PRV_TEXT_LEN + 1];
        check("mvt_sm2_keygen", Native.LIB.mvt_sm2_keygen(pub, prv));
        String[] pair = {new String(prv, 0, MVT_SM2_PRV_TEXT_LEN, StandardCharsets.US_ASCII),
                         new String(pub, 0, MVT_SM2_PUB_TEXT_LEN, StandardCharsets.US_ASCII)};
        Arrays.fill(prv, (byte) 0);
        return pair;
    }

    /** The library's version ("major.minor.patch"). */
    public static String version() {
        return Native.LIB.mvt_version();
    }

    /** The 32-byte SM3 digest of data. */
    public static byte[] sm3(byte[] data) {
        byte[] ctx = new byte[SM3_CONTEXT_LEN], out = new byte[MVT_SM3_DIGEST_LEN];
        Native.LIB.mvt_sm3_starts(ctx);
        Native.LIB.mvt_sm3_update(ctx, data, data.length);
        Native.LIB.mvt_sm3_finish(ctx, out);
        return out;
    }

    /** The 32-byte HMAC-SM3 of data under key. */
    public static byte[] hmacSm3(byte[] key, byte[] data) {
        byte[] out = new byte[MVT_SM3_DIGEST_LEN];
        Native.LIB.mvt_sm3_hmac(key, key.length, data, data.length, out);
        return out;
    }

    /** SM4 with PKCS #7 padding: ECB when iv is null, else CBC (16-byte key and IV). */
    public static byte[] sm4Encrypt(byte[] key, byte[] iv, byte[] data) {
        checkLength(data.length, Integer.MAX_VALUE - MVT_SM4_BLOCK_LEN, "data");
        byte[] out = new byte[data.length / MVT_SM4_BLOCK_LEN * MVT_SM4_BLOCK_LEN + MVT_SM4_BLOCK_LEN];
        int n = iv == null ? Native.LIB.ZelvoSM4_crypt_ecb(sm4Key(key), 1, data.length, data, out)
                           : Native.LIB.ZelvoSM4_crypt_cbc(sm4Key(key), 1, data.length, sm4Key(iv), data, out);
        return Arrays.copyOf(out, check("ZelvoSM4_crypt", n));
    }

    /** Reverses {@link #sm4Encrypt}; a wrong key shows only when the padding happens not to fit. */
    public static byte[] sm4Decrypt(byte[] key, byte[] iv, byte[] data) {
        checkLength(data.length, Integer.MAX_VALUE - 1, "data");
        byte[] out = new byte[data.length + 1];
        int n = iv == null ? Native.LIB.ZelvoSM4_crypt_ecb(sm4Key(key), 0, data.length, data, out)
                           : Native.LIB.ZelvoSM4_crypt_cbc(sm4Key(key), 0, data.length, sm4Key(iv), data, out);
        return Arrays.copyOf(out, check("ZelvoSM4_crypt", n));
    }

    /** The SubjectPublicKeyInfo of the public key as PEM ("PUBLIC KEY"), as OpenSSL writes it. */
    public static String publicKeyPem(String pubHex) {
        byte[] out = new byte[MVT_SPKI_PEM_LEN];
        int n = check("mvt_public_key_export", Native.LIB.mvt_public_key_export(text(pubHex), MVT_FORM_PEM, out, out.length));
        return new String(out, 0, n, StandardCharsets.US_ASCII);
    }

    /** The SubjectPublicKeyInfo as DER (91 bytes). */
    public static byte[] publicKeyDer(String pubHex) {
        byte[] out = new byte[MVT_SPKI_DER_LEN];
        check("mvt_public_key_export", Native.LIB.mvt_public_key_export(text(pubHex), MVT_FORM_DER, out, out.length));
        return out;
    }

    /** The PKCS #8 PrivateKeyInfo of the private key as PEM ("PRIVATE KEY"); the caller keeps it secret. */
    public static String privateKeyPem(String prvHex) {
        byte[] out = new byte[MVT_PKCS8_PEM_LEN];
        int n = check("mvt_private_key_export", Native.LIB.mvt_private_key_export(text(prvHex), null, MVT_FORM_PEM, out, out.length));
        String pem = new String(out, 0, n, StandardCharsets.US_ASCII);
        Arrays.fill(out, (byte) 0);
        return pem;
    }

    /** A PEM or DER key: {private-key text or null, public-key text}. */
    public static String[] importKey(byte[] data) {
        byte[] prv = new byte[MVT_SM2_PRV_TEXT_LEN + 1], pub = new byte[MVT_SM2_PUB_TEXT_LEN + 1];
        int kind = check("mvt_key_import", Native.LIB.mvt_key_import(data, data.length, prv, pub));
        String[] pair = {kind == 1 ? new String(prv, 0, MVT_SM2_PRV_TEXT_LEN, StandardCharsets.US_ASCII) : null,
                         new String(pub, 0, MVT_SM2_PUB_TEXT_LEN, StandardCharsets.US_ASCII)};
        Arrays.fill(prv, (byte) 0);
        return pair;
    }

    /** r || s as DER: SEQUENCE { INTEGER r, INTEGER s }. */
    public static byte[] signatureToDer(byte[] rs) {
        byte[] out = new byte[MVT_SIGNATURE_DER_MAX];
        return Arrays.copyOf(out, check("mvt_signature_to_der", Native.LIB.mvt_signature_to_der(rs, rs.length, out, out.length)));
    }

    /** The 64 bytes r || s of a DER signature. */
    public static byte[] signatureFromDer(byte[] der) {
        byte[] out = new byte[MVT_SM2_SIGNATURE_LEN];
        check("mvt_signature_from_der", Native.LIB.mvt_signature_from_der(der, der.length, out, out.length));
        return out;
    }

    /** 04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } (what OpenSSL reads). */
    public static byte[] ciphertextToDer(byte[] ct) {
        checkLength(ct.length, Integer.MAX_VALUE - MVT_CIPHERTEXT_DER_EXTRA, "ct");
        byte[] out = new byte[ct.length + MVT_CIPHERTEXT_DER_EXTRA];
        return Arrays.copyOf(out, check("mvt_ciphertext_to_der", Native.LIB.mvt_ciphertext_to_der(ct, ct.length, out, out.length)));
    }

    /** 04 || C1 || C2 || C3 of a GM/T 0009 DER ciphertext. */
    public static byte[] ciphertextFromDer(byte[] der) {
        checkLength(der.length, Integer.MAX_VALUE - CIPHERTEXT_FROM_DER_EXTRA, "der");
        byte[] out = new byte[der.length + CIPHERTEXT_FROM_DER_EXTRA];
        return Arrays.copyOf(out, check("mvt_ciphertext_from_der", Native.LIB.mvt_ciphertext_from_der(der, der.length, out, out.length)));
    }

    // --- shared by the classes of the binding -------------------------------------------------------------

    /** The result of a call, or the exception for its status and this thread's message. */
    static int check(String operation, int status) {
        if (status >= 0) return status;
        Pointer message = Native.LIB.mvt_last_message();
        throw new MorvetilcaneException(operation, status, message == null ? "" : message.getString(0, "UTF-8"));
    }

    static void checkLength(int n, int limit, String what) {
        if (n > limit) throw new IllegalArgumentException(what + " is " + n + " bytes; the library takes at most " + limit);
    }

    /** A key text as the library reads it: ASCII with a zero byte. */
    static byte[] text(String s) {
        return (s + "\0").getBytes(StandardCharsets.US_ASCII);
    }

    private static byte[] sm4Key(byte[] key) {
        if (key.length != MVT_SM4_BLOCK_LEN) throw new IllegalArgumentException("SM4 keys and IVs are 16 bytes, not " + key.length);
        return key.clone(); // the CBC IV is updated in place
    }
}
