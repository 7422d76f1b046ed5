#!/usr/bin/env python3
"""The Linux shared library from Python through ctypes: key pair, signature,
verification, SM2 encryption and decryption, and the envelope both ways.

    python3 morvetilcane_ctypes.py [path/to/libmorvetilcane.so.1]

Every facade call returns a status (a length or 0 on success, negative on
failure) and leaves a UTF-8 message in pubErrmsg when it fails; the wrapper
below turns a failure into an exception carrying both."""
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

    env = envelope_encrypt(pub, b"envelope from Python")
    assert envelope_decrypt(pub, env) == b"envelope from Python"
    print("envelope:", env.decode(), "-> round trip: yes")
    try:
        envelope_encrypt(pub[:127], b"x")
    except MvtError as e:
        print("short public key:", e)


if __name__ == "__main__":
    main()
