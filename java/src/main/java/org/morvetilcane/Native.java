package org.morvetilcane;

import com.sun.jna.Library;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.PointerByReference;

/**
 * The C functions the binding calls, bound by JNA: libmorvetilcane.so on Linux, morvetilcane_api.dll on
 * Windows (found through {@code jna.library.path}, the system's library path or the loader's cache). The
 * mvt_ names, so that another SM library loaded into the same process cannot take the calls. Byte counts are
 * C ints: {@link Morvetilcane} checks them.
 */
interface Native extends Library {
    String NAME = Platform.isWindows() ? "morvetilcane_api" : "morvetilcane";
    Native LIB = com.sun.jna.Native.load(NAME, Native.class);

    String mvt_version();

    Pointer mvt_last_message();

    void mvt_sm3_hmac(byte[] key, int keyLen, byte[] in, int len, byte[] out);

    void mvt_sm3_starts(byte[] ctx);

    void mvt_sm3_update(byte[] ctx, byte[] in, int len);

    void mvt_sm3_finish(byte[] ctx, byte[] out);

    int ZelvoSM4_crypt_ecb(byte[] key, int mode, int length, byte[] in, byte[] out);

    int ZelvoSM4_crypt_cbc(byte[] key, int mode, int length, byte[] iv, byte[] in, byte[] out);

    int mvt_sm2_keygen(byte[] pub, byte[] prv);

    int mvt_sm2_key_new(PointerByReference key, byte[] prv, byte[] pub, byte[] userId, int userIdLen);

    int mvt_sm2_key_sign(Pointer key, byte[] msg, int len, byte[] sig);

    int mvt_sm2_key_verify(Pointer key, byte[] msg, int len, byte[] sig);

    int mvt_sm2_key_encrypt(Pointer key, byte[] msg, int len, byte[] out);

    int mvt_sm2_key_decrypt(Pointer key, byte[] ct, int len, byte[] out);

    void mvt_sm2_key_free(Pointer key);

    int mvt_public_key_export(byte[] pub, int form, byte[] out, int outLen);

    int mvt_private_key_export(byte[] prv, byte[] pub, int form, byte[] out, int outLen);

    int mvt_key_import(byte[] in, int len, byte[] prv, byte[] pub);

    int mvt_signature_to_der(byte[] rs, int len, byte[] out, int outLen);

    int mvt_signature_from_der(byte[] der, int len, byte[] out, int outLen);

    int mvt_ciphertext_to_der(byte[] c, int len, byte[] out, int outLen);

    int mvt_ciphertext_from_der(byte[] der, int len, byte[] out, int outLen);
}
