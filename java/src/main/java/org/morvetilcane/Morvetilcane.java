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

    /** A new key pair: {private-key text, public-key text}, upper-case hex. */
    public static String[] generateKeyPair() {
        byte[] pub = new byte[129], prv = new byte[65];
        check("mvt_sm2_keygen", Native.LIB.mvt_sm2_keygen(pub, prv));
        String[] pair = {new String(prv, 0, 64, StandardCharsets.US_ASCII), new String(pub, 0, 128, StandardCharsets.US_ASCII)};
        Arrays.fill(prv, (byte) 0);
        return pair;
    }

    /** The library's version ("major.minor.patch"). */
    public static String version() {
        return Native.LIB.mvt_version();
    }

    /** The 32-byte SM3 digest of data. */
    public static byte[] sm3(byte[] data) {
        byte[] ctx = new byte[232], out = new byte[32]; // sizeof(sm3_context)
        Native.LIB.mvt_sm3_starts(ctx);
        Native.LIB.mvt_sm3_update(ctx, data, data.length);
        Native.LIB.mvt_sm3_finish(ctx, out);
        return out;
    }

    /** The 32-byte HMAC-SM3 of data under key. */
    public static byte[] hmacSm3(byte[] key, byte[] data) {
        byte[] out = new byte[32];
        Native.LIB.mvt_sm3_hmac(key, key.length, data, data.length, out);
        return out;
    }

    /** SM4 with PKCS #7 padding: ECB when iv is null, else CBC (16-byte key and IV). */
    public static byte[] sm4Encrypt(byte[] key, byte[] iv, byte[] data) {
        checkLength(data.length, Integer.MAX_VALUE - 16, "data");
        byte[] out = new byte[data.length / 16 * 16 + 16];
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
        byte[] out = new byte[179];
        int n = check("mvt_public_key_export", Native.LIB.mvt_public_key_export(text(pubHex), 1, out, out.length));
        return new String(out, 0, n, StandardCharsets.US_ASCII);
    }

    /** The SubjectPublicKeyInfo as DER (91 bytes). */
    public static byte[] publicKeyDer(String pubHex) {
        byte[] out = new byte[91];
        check("mvt_public_key_export", Native.LIB.mvt_public_key_export(text(pubHex), 0, out, out.length));
        return out;
    }

    /** The PKCS #8 PrivateKeyInfo of the private key as PEM ("PRIVATE KEY"); the caller keeps it secret. */
    public static String privateKeyPem(String prvHex) {
        byte[] out = new byte[242];
        int n = check("mvt_private_key_export", Native.LIB.mvt_private_key_export(text(prvHex), null, 1, out, out.length));
        String pem = new String(out, 0, n, StandardCharsets.US_ASCII);
        Arrays.fill(out, (byte) 0);
        return pem;
    }

    /** A PEM or DER key: {private-key text or null, public-key text}. */
    public static String[] importKey(byte[] data) {
        byte[] prv = new byte[65], pub = new byte[129];
        int kind = check("mvt_key_import", Native.LIB.mvt_key_import(data, data.length, prv, pub));
        String[] pair = {kind == 1 ? new String(prv, 0, 64, StandardCharsets.US_ASCII) : null,
                         new String(pub, 0, 128, StandardCharsets.US_ASCII)};
        Arrays.fill(prv, (byte) 0);
        return pair;
    }

    /** r || s as DER: SEQUENCE { INTEGER r, INTEGER s }. */
    public static byte[] signatureToDer(byte[] rs) {
        byte[] out = new byte[72];
        return Arrays.copyOf(out, check("mvt_signature_to_der", Native.LIB.mvt_signature_to_der(rs, rs.length, out, out.length)));
    }

    /** The 64 bytes r || s of a DER signature. */
    public static byte[] signatureFromDer(byte[] der) {
        byte[] out = new byte[64];
        check("mvt_signature_from_der", Native.LIB.mvt_signature_from_der(der, der.length, out, out.length));
        return out;
    }

    /** 04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } (what OpenSSL reads). */
    public static byte[] ciphertextToDer(byte[] ct) {
        checkLength(ct.length, Integer.MAX_VALUE - 19, "ct");
        byte[] out = new byte[ct.length + 19];
        return Arrays.copyOf(out, check("mvt_ciphertext_to_der", Native.LIB.mvt_ciphertext_to_der(ct, ct.length, out, out.length)));
    }

    /** 04 || C1 || C2 || C3 of a GM/T 0009 DER ciphertext. */
    public static byte[] ciphertextFromDer(byte[] der) {
        checkLength(der.length, Integer.MAX_VALUE - 53, "der");
        byte[] out = new byte[der.length + 53];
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
        if (key.length != 16) throw new IllegalArgumentException("SM4 keys and IVs are 16 bytes, not " + key.length);
        return key.clone(); // the CBC IV is updated in place
    }
}
