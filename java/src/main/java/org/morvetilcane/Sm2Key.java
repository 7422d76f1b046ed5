package org.morvetilcane;

import com.sun.jna.Pointer;
import com.sun.jna.ptr.PointerByReference;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import java.util.function.ToIntFunction;

/**
 * An SM2 key read, checked and prepared once (mvt_sm2_key_*): signatures r || s (64 bytes), ciphertexts
 * 04 || C1 || C2 || C3, the forms Bouncy Castle's {@code SM2Signer(PlainDSAEncoding.INSTANCE)} and {@code
 * SM2Engine(Mode.C1C2C3)} use. Any number of threads may use one key at once; {@link #close} waits until
 * the calls in flight are done.
 */
public final class Sm2Key implements AutoCloseable {
    private Pointer key;
    // Calls share the read side; close() takes the write side, so it never frees a key in use.
    private final ReentrantReadWriteLock inUse = new ReentrantReadWriteLock();

    /** A key from its hex texts; prvHex may be null (verify and encrypt only), userId null for the default. */
    public Sm2Key(String pubHex, String prvHex, byte[] userId) {
        PointerByReference out = new PointerByReference();
        int idLen = userId == null ? 0 : userId.length;
        Morvetilcane.check("mvt_sm2_key_new", Native.LIB.mvt_sm2_key_new(out, prvHex == null ? null : Morvetilcane.text(prvHex),
                Morvetilcane.text(pubHex), userId, idLen));
        key = out.getValue();
    }

    public Sm2Key(String pubHex, String prvHex) {
        this(pubHex, prvHex, null);
    }

    private int call(ToIntFunction<Pointer> fn) {
        inUse.readLock().lock();
        try {
            if (key == null) throw new IllegalStateException("the key is closed");
            return fn.applyAsInt(key);
        } finally {
            inUse.readLock().unlock();
        }
    }

    /** The signature r || s of msg under the key's identity (64 bytes). */
    public byte[] sign(byte[] msg) {
        byte[] sig = new byte[Morvetilcane.MVT_SM2_SIGNATURE_LEN];
        Morvetilcane.check("mvt_sm2_key_sign", call(k -> Native.LIB.mvt_sm2_key_sign(k, msg, msg.length, sig)));
        return sig;
    }

    /** Whether sig (r || s) is the key's signature of msg. */
    public boolean verify(byte[] msg, byte[] sig) {
        if (sig.length != Morvetilcane.MVT_SM2_SIGNATURE_LEN) throw new IllegalArgumentException("sig must be 64 bytes, not " + sig.length);
        int status = call(k -> Native.LIB.mvt_sm2_key_verify(k, msg, msg.length, sig));
        if (status == -1) return false;
        Morvetilcane.check("mvt_sm2_key_verify", status);
        return true;
    }

    /** 04 || C1 || C2 || C3 of msg to the key (msg.length + 97 bytes). */
    public byte[] encrypt(byte[] msg) {
        Morvetilcane.checkLength(msg.length, Integer.MAX_VALUE - Morvetilcane.MVT_SM2_CIPHERTEXT_OVERHEAD, "msg");
        byte[] out = new byte[msg.length + Morvetilcane.MVT_SM2_CIPHERTEXT_OVERHEAD];
        Morvetilcane.check("mvt_sm2_key_encrypt", call(k -> Native.LIB.mvt_sm2_key_encrypt(k, msg, msg.length, out)));
        return out;
    }

    /** The plaintext of 04 || C1 || C2 || C3. */
    public byte[] decrypt(byte[] ct) {
        byte[] out = new byte[Math.max(ct.length - Morvetilcane.MVT_SM2_CIPHERTEXT_OVERHEAD, 1)];
        int n = Morvetilcane.check("mvt_sm2_key_decrypt", call(k -> Native.LIB.mvt_sm2_key_decrypt(k, ct, ct.length, out)));
        return java.util.Arrays.copyOf(out, n);
    }

    /** Wipes and frees the key; later calls throw IllegalStateException. */
    @Override
    public void close() {
        inUse.writeLock().lock();
        try {
            if (key != null) Native.LIB.mvt_sm2_key_free(key);
            key = null;
        } finally {
            inUse.writeLock().unlock();
        }
    }
}
