#!/usr/bin/env python3
"""The Linux shared library from Python through ctypes: key pair, signature,
verification, SM2 encryption and decryption, a kept key for many messages,
and the envelope both ways.

    python3 morvetilcane_ctypes.py [path/to/libmorvetilcane.so.1]

Every facade call returns a status (a length or 0 on success, negative on
failure) and leaves a UTF-8 message in pubErrmsg when it fails; the wrapper
below turns a failure into an exception carrying both."""
import base64
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libmorvetilcane.so.1")

u8p = ctypes.c_char_p  # every text and byte buffer is unsigned char *
for name, args in {
    "sm2_keygen": [u8p, u8p],
    "sign_key1": [u8p, u8p, u8p, u8p, ctypes.c_int, u8p],
    "verify_key1": [u8p, u8p, u8p, ctypes.c_int, u8p],
    "encrypt_key": [u8p, u8p, ctypes.c_int, u8p],
    "decrypt_key": [u8p, u8p, ctypes.c_int, u8p],
    "gm_ecb_encrypt_key": [u8p, u8p, ctypes.c_int, u8p],
    "gm_ecb_decrypt_key": [u8p, u8p, ctypes.c_int, u8p],
    "lengthEn64": [ctypes.c_int32],
}.items():
    getattr(lib, name).argtypes = args
    getattr(lib, name).restype = ctypes.c_int

key_p = ctypes.c_void_p  # mvt_sm2_key *
for name, args in {
    "mvt_sm2_key_new": [ctypes.POINTER(key_p), u8p, u8p, u8p, ctypes.c_int],
    "mvt_sm2_key_sign": [key_p, u8p, ctypes.c_int, u8p],
    "mvt_sm2_key_verify": [key_p, u8p, ctypes.c_int, u8p],
    "mvt_sm2_key_encrypt": [key_p, u8p, ctypes.c_int, u8p],
    "mvt_sm2_key_decrypt": [key_p, u8p, ctypes.c_int, u8p],
}.items():
    getattr(lib, name).argtypes = args
    getattr(lib, name).restype = ctypes.c_int
lib.mvt_sm2_key_free.argtypes = [key_p]
lib.mvt_sm2_key_free.restype = None

errmsg = ctypes.c_char_p.in_dll(lib, "pubErrmsg")


class MvtError(Exception):
    def __init__(self, op, status):
        message = errmsg.value.decode("utf-8") if errmsg.value else ""
        super().__init__(f"{op}: status {status}: {message}")
        self.status = status


def check(op, status):
    if status < 0:
        raise MvtError(op, status)
    return status


def keygen():
    pub, prv = ctypes.create_string_buffer(129), ctypes.create_string_buffer(65)
    check("sm2_keygen", lib.sm2_keygen(pub, prv))
    return pub.value, prv.value


def sign(prv, pub, msg, user_id=None):
    sig = ctypes.create_string_buffer(89)
    check("sign_key1", lib.sign_key1(user_id, prv, pub, msg, len(msg), sig))
    return sig.value


def verify(pub, msg, sig, user_id=None):
    try:
        check("verify_key1", lib.verify_key1(user_id, pub, msg, len(msg), sig))
        return True
    except MvtError as e:
        if e.status == -1:  # the signature does not verify
            return False
        raise


def encrypt(pub, plain):
    out = ctypes.create_string_buffer(lib.lengthEn64(len(plain) + 97) + 1)
    n = check("encrypt_key", lib.encrypt_key(pub, plain, len(plain), out))
    return out.raw[:n]


def decrypt(prv, text):
    out = ctypes.create_string_buffer(len(text) + 1)
    check("decrypt_key", lib.decrypt_key(prv, text, len(text), out))
    # The result counts up to the first zero byte; the plaintext itself is
    # (decoded length - 97) bytes, so take that from the text's length.
    pad = len(text) - len(text.rstrip(b"="))
    return out.raw[: 3 * (len(text) // 4) - pad - 97]


def envelope_encrypt(pub, plain):
    out = ctypes.create_string_buffer(lib.lengthEn64(len(plain) // 16 * 16 + 16) + 1)
    n = check("gm_ecb_encrypt_key", lib.gm_ecb_encrypt_key(pub, plain, len(plain), out))
    return out.raw[:n]


def envelope_decrypt(pub, text):
    out = ctypes.create_string_buffer(len(text) + 1)
    n = check("gm_ecb_decrypt_key", lib.gm_ecb_decrypt_key(pub, text, len(text), out))
    return out.raw[:n]


class KeptKey:
    """A key read and prepared once (mvt_sm2_key_*) for many messages; raw
    bytes in and out: r || s, and 04 || C1 || C2 || C3. Calls on one key may
    run from several threads. Use it in a with block, or close() it: that
    wipes the key."""

    def __init__(self, pub, prv=None, user_id=None):
        self._key = key_p()
        check("mvt_sm2_key_new",
              lib.mvt_sm2_key_new(ctypes.byref(self._key), prv, pub, user_id, len(user_id) if user_id else 0))

    def sign(self, msg):
        sig = ctypes.create_string_buffer(64)
        check("mvt_sm2_key_sign", lib.mvt_sm2_key_sign(self._key, msg, len(msg), sig))
        return sig.raw

    def verify(self, msg, sig):
        status = lib.mvt_sm2_key_verify(self._key, msg, len(msg), sig)
        if status == -1:  # the signature does not verify
            return False
        check("mvt_sm2_key_verify", status)
        return True

    def encrypt(self, plain):
        out = ctypes.create_string_buffer(len(plain) + 97)
        n = check("mvt_sm2_key_encrypt", lib.mvt_sm2_key_encrypt(self._key, plain, len(plain), out))
        return out.raw[:n]

    def decrypt(self, ct):
        out = ctypes.create_string_buffer(max(len(ct) - 97, 1))
        n = check("mvt_sm2_key_decrypt", lib.mvt_sm2_key_decrypt(self._key, ct, len(ct), out))
        return out.raw[:n]

    def close(self):
        if self._key:
            lib.mvt_sm2_key_free(self._key)
            self._key = key_p()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def main():
    pub, prv = keygen()
    print("public key:", pub.decode())
    msg = b"a message signed from Python"
    sig = sign(prv, pub, msg)
    print("signature:", sig.decode())
    assert verify(pub, msg, sig), "own signature must verify"
    assert not verify(pub, msg + b"!", sig), "changed message must not verify"
    print("signature verifies: yes; changed message: no")

    secret = b"binary \x00 survives"
    text = encrypt(pub, secret)
    assert decrypt(prv, text) == secret
    print("sm2 round trip: yes (%d characters)" % len(text))
    try:
        decrypt(prv, text[:-8] + (b"AAAAAAAA" if text[-8:] != b"AAAAAAAA" else b"BBBBBBBB"))
        raise AssertionError("damaged ciphertext accepted")
    except MvtError as e:
        print("damaged ciphertext:", e)

    # One kept key for many messages; its outputs are the text calls' bytes.
    with KeptKey(pub, prv) as key:
        msgs = [b"message %d" % i for i in range(20)]
        sigs = [key.sign(m) for m in msgs]
        assert all(key.verify(m, s) for m, s in zip(msgs, sigs))
        assert verify(pub, msgs[3], base64.b64encode(sigs[3])), "text verification of a kept signature"
        assert not key.verify(msgs[0], sigs[1])
        ct = key.encrypt(secret)
        assert key.decrypt(ct) == secret and decrypt(prv, base64.b64encode(ct)) == secret
        assert key.decrypt(base64.b64decode(text)) == secret
        print("kept key: %d signatures verify; ciphertexts shared with the text calls: yes" % len(sigs))

    env = envelope_encrypt(pub, b"envelope from Python")
    assert envelope_decrypt(pub, env) == b"envelope from Python"
    print("envelope:", env.decode(), "-> round trip: yes")
    try:
        envelope_encrypt(pub[:127], b"x")
    except MvtError as e:
        print("short public key:", e)


if __name__ == "__main__":
    main()
