"""SM2, SM3 and SM4 from Python, over the morvetilcane shared library.

Keys are the library's hex texts: a private key is 64 hex characters, a public
key 128 (x then y, no 04 prefix). Data, signatures and ciphertexts are bytes:
a signature is the 64 bytes r || s, an SM2 ciphertext the bytes
04 || C1 || C2 || C3. The conversions to the forms of other toolkits (PEM and
DER keys, DER signatures, GM/T 0009 DER and C1 || C3 || C2 ciphertexts) are
here too.

Every failure raises :class:`Error`, carrying the library's negative
``status`` and its ``message``::

    >>> import morvetilcane as mvt
    >>> prv, pub = mvt.keygen()
    >>> sig = mvt.sign(prv, pub, b"message")
    >>> mvt.verify(pub, b"message", sig)
    True

Every failure also carries an English ``explanation``. Inputs longer than the
library's ``int`` lengths allow raise ``OverflowError`` before anything is
read. Calls from several threads run at once (the library keeps each
thread's last message), kept keys included.

The library is the copy inside the package when the wheel carries one,
otherwise the file named by the environment variable MORVETILCANE_LIBRARY or
what the system loader finds (``libmorvetilcane.so.1``).
"""
from __future__ import annotations

import base64
import ctypes
import sys
import time
from typing import Any, List, Literal, Optional, Sequence, Tuple, Union, overload

from . import _native as _n
from ._native import INT_MAX, Error, base64_text_len, buffer, call, call_void, checked_len, lib, wipe

__all__ = [
    "Error",
    "SM3",
    "sm3",
    "hmac_sm3",
    "sm4_encrypt",
    "sm4_decrypt",
    "sm4_ccm_encrypt",
    "sm4_ccm_decrypt",
    "sm4_gcm_encrypt",
    "sm4_gcm_decrypt",
    "sm4_ctr",
    "keygen",
    "sign",
    "verify",
    "encrypt",
    "decrypt",
    "envelope_encrypt",
    "envelope_decrypt",
    "KeptKey",
    "sm3_batch",
    "verify_batch",
    "export_public_key",
    "export_private_key",
    "import_key",
    "signature_to_der",
    "signature_from_der",
    "ciphertext_to_der",
    "ciphertext_from_der",
    "ciphertext_to_c1c3c2",
    "ciphertext_from_c1c3c2",
]

#: The library's version (``mvt_version()``); the package's own version is
#: the same, taken from the project's CMakeLists.txt when it was built.
__version__: str = lib.mvt_version().decode("ascii")

BytesLike = Union[bytes, bytearray, memoryview]
Text = Union[str, bytes]

# The library counts in int; SM3 takes larger inputs in pieces of this size.
_CHUNK = 1 << 20
# The most bytes whose Base64 text (4 characters per 3 bytes) still has an
# int length: the library's lengthEn64 limit.
_B64_MAX = 3 * (INT_MAX // 4)
_PRV, _PUB = _n.MVT_SM2_PRV_TEXT_LEN, _n.MVT_SM2_PUB_TEXT_LEN
_SIG, _OVERHEAD = _n.MVT_SM2_SIGNATURE_LEN, _n.MVT_SM2_CIPHERTEXT_OVERHEAD
_BLOCK = _n.MVT_SM4_BLOCK_LEN
_VERIFY_FAILED = "验签失败!"
_FORMS = {"der": _n.MVT_FORM_DER, "pem": _n.MVT_FORM_PEM}


def _view(data: BytesLike, what: str) -> memoryview:
    if isinstance(data, (bytes, bytearray, memoryview)):
        return memoryview(data).cast("B")
    raise TypeError(f"{what} must be bytes, not {type(data).__name__}")


def _bytes(data: BytesLike, what: str, limit: int = INT_MAX) -> bytes:
    """The bytes of data, its length checked against limit before they are
    copied (a view of a file of 4 GiB is refused without being read)."""
    if type(data) is bytes:  # the common case: passed as it is, no copy
        checked_len(len(data), what, limit)
        return data
    view = _view(data, what)
    checked_len(view.nbytes, what, limit)
    return view.tobytes()


def _text(value: Union[Text, memoryview], what: str) -> bytes:
    """A key text, user ID or Base64 text as the library reads it."""
    if isinstance(value, str):
        checked_len(len(value), what)
        try:
            return value.encode("ascii")
        except UnicodeEncodeError:
            raise ValueError(f"{what} must be ASCII text") from None
    if isinstance(value, (bytes, bytearray, memoryview)):
        return _bytes(value, what)
    raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")


def _user_id(user_id: Optional[Union[Text, BytesLike]]) -> Optional[bytes]:
    # None selects the default "1234567812345678"; any other ID is its bytes
    # (a str as UTF-8), 0 (the empty ID) to 8191 of them; the library checks
    # the length.
    if user_id is None:
        return None
    if isinstance(user_id, str):
        return user_id.encode("utf-8")
    return _bytes(user_id, "user_id")


def _legacy_id(uid: Optional[bytes]) -> bool:
    # Whether mvt_sign_key1 and mvt_verify_key1 take the ID as it is: the
    # default, or 16 bytes without a zero byte (they read a zero-terminated
    # text and take "" for the default). Any other goes through a kept key.
    return uid is None or (len(uid) == _n.MVT_SM2_USERID_LEN and b"\0" not in uid)


def _b64decode(text: bytes) -> bytes:
    return base64.b64decode(text, validate=True)


# --- SM3 ----------------------------------------------------------------------


class _Sm3Context(ctypes.Structure):
    _fields_ = [
        ("total", ctypes.c_uint32 * 2),
        ("state", ctypes.c_uint32 * 8),
        ("buffer", ctypes.c_ubyte * 64),
        ("ipad", ctypes.c_ubyte * 64),
        ("opad", ctypes.c_ubyte * 64),
    ]


class SM3:
    """A streaming SM3 digest (or HMAC-SM3 when a key is given), in the
    manner of :mod:`hashlib`: ``update``, ``digest``, ``hexdigest``, ``copy``.
    """

    digest_size = 32
    block_size = 64

    def __init__(self, data: BytesLike = b"", *, key: Optional[BytesLike] = None) -> None:
        self._ctx = _Sm3Context()
        self._hmac = key is not None
        if key is None:
            call_void("mvt_sm3_starts", ctypes.byref(self._ctx))
        else:
            k = _bytes(key, "key")
            call_void("mvt_sm3_hmac_starts", ctypes.byref(self._ctx), k, len(k))
        self.update(data)

    @property
    def name(self) -> str:
        """``"sm3"``, or ``"hmac-sm3"`` for a keyed digest."""
        return "hmac-sm3" if self._hmac else "sm3"

    def update(self, data: BytesLike) -> None:
        """Absorbs more bytes (any number: the library gets them in pieces)."""
        view = _view(data, "data")
        update = "mvt_sm3_hmac_update" if self._hmac else "mvt_sm3_update"
        for i in range(0, len(view), _CHUNK):
            piece = view[i : i + _CHUNK].tobytes()
            call_void(update, ctypes.byref(self._ctx), piece, len(piece))

    def copy(self) -> "SM3":
        """An independent copy of the state so far."""
        other = SM3.__new__(SM3)
        other._ctx = _Sm3Context.from_buffer_copy(self._ctx)
        other._hmac = self._hmac
        return other

    def digest(self) -> bytes:
        """The 32-byte digest of everything absorbed; the object can go on."""
        ctx = _Sm3Context.from_buffer_copy(self._ctx)
        out = buffer(_n.MVT_SM3_DIGEST_LEN)
        call_void("mvt_sm3_hmac_finish" if self._hmac else "mvt_sm3_finish", ctypes.byref(ctx), out)
        ctypes.memset(ctypes.byref(ctx), 0, ctypes.sizeof(ctx))
        return out.raw

    def hexdigest(self) -> str:
        """The digest as lower-case hex."""
        return self.digest().hex()

    def __del__(self) -> None:
        ctx = getattr(self, "_ctx", None)
        if ctx is not None:
            ctypes.memset(ctypes.byref(ctx), 0, ctypes.sizeof(ctx))


def sm3(data: BytesLike) -> bytes:
    """The 32-byte SM3 digest of data."""
    return SM3(data).digest()


def _pointers(items: Sequence[bytes]) -> "ctypes.Array[ctypes.c_char_p]":
    # The arrays point into the bytes objects, which the caller keeps alive
    # for the call.
    return (ctypes.c_char_p * max(len(items), 1))(*items)


def _ints(values: Sequence[int]) -> "ctypes.Array[ctypes.c_int]":
    return (ctypes.c_int * max(len(values), 1))(*values)


def _split(raw: bytes, size: int, n: int) -> List[bytes]:
    return [raw[i : i + size] for i in range(0, n * size, size)]


def _messages(msgs: Sequence[BytesLike], what: str = "msg") -> Tuple[List[bytes], "ctypes.Array[ctypes.c_int]"]:
    """The messages as bytes and their lengths as C ints, each checked
    against INT_MAX. Batches are called from busy threads: the common case
    (a list of bytes) is checked without a Python call per message."""
    ms = msgs if all(type(m) is bytes for m in msgs) else [_bytes(m, what) for m in msgs]  # type: ignore[misc]
    lens = list(map(len, ms))
    if lens and max(lens) > INT_MAX:
        checked_len(max(lens), what)
    return ms, (ctypes.c_int * max(len(lens), 1))(*lens)  # type: ignore[return-value]


def sm3_batch(messages: Sequence[BytesLike]) -> List[bytes]:
    """The SM3 digests of many messages in one call (the vector lanes hash
    up to 16 side by side); the same bytes as :func:`sm3` of each."""
    items = [_view(m, "message").tobytes() if type(m) is not bytes else m for m in messages]
    n = checked_len(len(items), "the batch")
    lens = (ctypes.c_size_t * max(n, 1))(*[len(m) for m in items])
    out = buffer(max(n, 1) * _n.MVT_SM3_DIGEST_LEN)
    call("mvt_sm3_batch", n, _pointers(items), lens, out)
    return _split(out.raw, _n.MVT_SM3_DIGEST_LEN, n)


def hmac_sm3(key: BytesLike, data: BytesLike) -> bytes:
    """The 32-byte HMAC-SM3 of data under key (any length; RFC 2104)."""
    if key is None:
        raise TypeError("key must be bytes, not None (sm3() is the digest without a key)")
    return SM3(data, key=key).digest()


# --- SM4 ----------------------------------------------------------------------


def _padded_text_len(n: int) -> int:
    """The Base64 text of n bytes padded to whole blocks, with its zero byte."""
    return base64_text_len(n // _BLOCK * _BLOCK + _BLOCK) + 1


def _sm4_key_text(value: Union[BytesLike, str], what: str) -> bytes:
    """A 16-byte key or IV, given as bytes or as 32 hex characters."""
    if isinstance(value, str):
        return _text(value, what)
    raw = _bytes(value, what)
    if len(raw) != _BLOCK:
        raise ValueError(f"{what} must be {_BLOCK} bytes, not {len(raw)}")
    return raw.hex().upper().encode("ascii")


def sm4_encrypt(key: Union[BytesLike, str], data: BytesLike, iv: Union[BytesLike, str, None] = None) -> bytes:
    """SM4 with PKCS #7 padding: ECB, or CBC when an IV is given. The key and
    IV are 16 bytes or 32 hex characters. Returns the ciphertext bytes (a
    whole block more when len(data) is a multiple of 16)."""
    k = _sm4_key_text(key, "key")
    plain = _bytes(data, "data", _B64_MAX - _BLOCK)
    out = buffer(_padded_text_len(len(plain)))
    if iv is None:
        n = call("mvt_sm4_ecb_encrypt_key", k, plain, len(plain), out)
    else:
        n = call("mvt_sm4_cbc_encrypt_key", k, _sm4_key_text(iv, "iv"), plain, len(plain), out)
    return _b64decode(out.raw[:n])


def sm4_decrypt(key: Union[BytesLike, str], data: BytesLike, iv: Union[BytesLike, str, None] = None) -> bytes:
    """Reverses :func:`sm4_encrypt`. A wrong key shows only when the padding
    happens not to fit: SM4 here has no integrity check."""
    k = _sm4_key_text(key, "key")
    text = base64.b64encode(_bytes(data, "data", _B64_MAX))
    out = buffer(len(text) + 1)
    if iv is None:
        n = call("mvt_sm4_ecb_decrypt_key", k, text, len(text), out)
    else:
        n = call("mvt_sm4_cbc_decrypt_key", k, _sm4_key_text(iv, "iv"), text, len(text), out)
    plain = out.raw[:n]
    wipe(out)
    return plain


def _sm4_key_bytes(value: Union[BytesLike, str]) -> bytes:
    """A 16-byte key, given as bytes or as 32 hex characters."""
    raw = bytes.fromhex(value) if isinstance(value, str) else _bytes(value, "key")
    if len(raw) != _BLOCK:
        raise ValueError(f"key must be {_BLOCK} bytes, not {len(raw)}")
    return raw


# The longest GCM text (2^32 - 2 blocks) and AAD (2^61 - 1 bytes); CTR takes
# any length the address space holds.
_GCM_TEXT_MAX = (1 << 36) - 32
_GCM_AAD_MAX = (1 << 61) - 1


def _ccm_inputs(key: Union[BytesLike, str], nonce: BytesLike, aad: BytesLike) -> Tuple[bytes, bytes, bytes]:
    return _sm4_key_bytes(key), _bytes(nonce, "nonce"), _bytes(aad, "aad", sys.maxsize)


def sm4_ccm_encrypt(
    key: Union[BytesLike, str], nonce: BytesLike, data: BytesLike, aad: BytesLike = b"", tag_len: int = 16
) -> bytes:
    """SM4-CCM (RFC 3610): the ciphertext followed by its tag_len-byte tag.
    The key is 16 bytes (or 32 hex characters), the nonce 7 to 13 bytes and
    never used twice under one key, tag_len 4 to 16 and even (short tags are
    easier to forge); data may hold up to 2^(8 (15 - len(nonce))) - 1 bytes."""
    k, n, a = _ccm_inputs(key, nonce, aad)
    plain = _bytes(data, "data", sys.maxsize)
    out, tag = buffer(max(len(plain), 1)), buffer(max(tag_len, 1))
    call("mvt_sm4_ccm_encrypt", k, n, len(n), a, len(a), plain, len(plain), out, tag, tag_len)
    return out.raw[: len(plain)] + tag.raw[:tag_len]


def sm4_ccm_decrypt(
    key: Union[BytesLike, str], nonce: BytesLike, data_with_tag: BytesLike, aad: BytesLike = b"", tag_len: int = 16
) -> bytes:
    """Reverses :func:`sm4_ccm_encrypt`: the plaintext of ciphertext || tag,
    or :class:`Error` with status -3205 when the tag does not match (the
    plaintext is then never seen)."""
    k, n, a = _ccm_inputs(key, nonce, aad)
    raw = _bytes(data_with_tag, "data_with_tag", sys.maxsize)
    if len(raw) < max(tag_len, 0):
        raise ValueError(f"data_with_tag is {len(raw)} bytes, shorter than its {tag_len}-byte tag")
    body, tag = raw[: len(raw) - tag_len], raw[len(raw) - tag_len :]
    out = buffer(max(len(body), 1))
    call("mvt_sm4_ccm_decrypt", k, n, len(n), a, len(a), body, len(body), out, tag, tag_len)
    plain = out.raw[: len(body)]
    wipe(out)
    return plain


def sm4_gcm_encrypt(
    key: Union[BytesLike, str], iv: BytesLike, data: BytesLike, aad: BytesLike = b"", tag_len: int = 16
) -> bytes:
    """SM4-GCM: the ciphertext (as long as data) followed by the tag of
    tag_len bytes (12..16; 8 and 4 only where a protocol demands them: a
    forger then needs far fewer tries). key is 16 bytes, iv any length from
    1 byte (12 is the usual). Never use one IV twice under one key."""
    k = _sm4_key_bytes(key)
    v = _bytes(iv, "iv")
    plain = _bytes(data, "data", _GCM_TEXT_MAX)
    a = _bytes(aad, "aad", _GCM_AAD_MAX)
    out = buffer(len(plain) + max(tag_len, 0))
    tag = buffer(16)
    call("mvt_sm4_gcm_encrypt", k, v, len(v), a, len(a), plain, len(plain), out, tag, tag_len)
    return out.raw[: len(plain)] + tag.raw[:tag_len]


def sm4_gcm_decrypt(
    key: Union[BytesLike, str], iv: BytesLike, data_with_tag: BytesLike, aad: BytesLike = b"", tag_len: int = 16
) -> bytes:
    """Reverses :func:`sm4_gcm_encrypt`: checks the last tag_len bytes of
    data_with_tag (in constant time) and returns the plaintext; raises
    :class:`Error` with status -3205 ("sm4认证失败!") when the key, IV, AAD
    or data differ from the encryption's."""
    k = _sm4_key_bytes(key)
    v = _bytes(iv, "iv")
    whole = _bytes(data_with_tag, "data_with_tag", _GCM_TEXT_MAX + 16)
    a = _bytes(aad, "aad", _GCM_AAD_MAX)
    t = tag_len if 0 <= tag_len <= 16 else 0  # a length the library refuses: its status tells
    if len(whole) < t:
        raise ValueError(f"data_with_tag is {len(whole)} bytes, shorter than the tag ({t})")
    n = len(whole) - t
    out = buffer(n)
    call("mvt_sm4_gcm_decrypt", k, v, len(v), a, len(a), whole[:n], n, out, whole[n:], tag_len)
    plain = out.raw[:n]
    wipe(out)
    return plain


def sm4_ctr(key: Union[BytesLike, str], iv16: BytesLike, data: BytesLike) -> bytes:
    """SM4-CTR: data XOR the key stream from the 16-byte counter block iv16,
    counted as a 128-bit big-endian integer. Encrypts and decrypts; no
    integrity check (see :func:`sm4_gcm_encrypt`)."""
    k = _sm4_key_bytes(key)
    v = _bytes(iv16, "iv16")
    if len(v) != _BLOCK:
        raise ValueError(f"iv16 must be {_BLOCK} bytes, not {len(v)}")
    src = _bytes(data, "data", 1 << 62)
    out = buffer(len(src))
    call("mvt_sm4_ctr_xor", k, v, src, len(src), out)
    return out.raw[: len(src)]


# --- SM2 ----------------------------------------------------------------------


def keygen() -> Tuple[str, str]:
    """A new SM2 key pair: (private-key text, public-key text), upper-case
    hex of 64 and 128 characters."""
    pub, prv = buffer(_PUB + 1), buffer(_PRV + 1)
    call("mvt_sm2_keygen", pub, prv)
    result = (prv.value.decode("ascii"), pub.value.decode("ascii"))
    wipe(prv)
    return result


def sign(prv: Text, pub: Text, msg: BytesLike, user_id: Optional[Union[Text, BytesLike]] = None) -> bytes:
    """The SM2 signature of msg (an empty one too): the 64 bytes r || s.
    user_id is the signer's identity, 0 to 8191 bytes (a str as UTF-8; ""
    is the empty ID), None for the default ``"1234567812345678"``.

    The keys must be one pair: a key text that is not hex raises
    :class:`Error` -3102, a private key that does not belong to pub -3112
    (-3018 under an ID :func:`verify`'s one-shot call does not take), before
    anything is signed: pub enters the digest Z, so a wrong pair would sign
    with nothing to verify it."""
    m = _bytes(msg, "msg")
    uid = _user_id(user_id)
    if m and _legacy_id(uid):
        p, q = _text(prv, "prv"), _text(pub, "pub")
        _check_pair(p, q)
        out = buffer(_n.MVT_SM2_SIGNATURE_TEXT_LEN + 1)
        call("mvt_sign_key1", uid, p, q, m, len(m), out)
        return base64.b64decode(out.raw[: _n.MVT_SM2_SIGNATURE_TEXT_LEN])
    # A kept key checks the pair when it is made.
    with KeptKey(pub, prv, uid) as key:
        return key.sign(m)


def _check_pair(prv: bytes, pub: bytes) -> None:
    # The library's pair check: the PKCS #8 export refuses texts that are not
    # hex, a d outside [1, n - 2] and a public key that is not d G, each with
    # its own status and message. Its output is wiped.
    out = buffer(_n.MVT_PKCS8_DER_LEN)
    try:
        call("mvt_private_key_export", prv, pub, _n.MVT_FORM_DER, out, len(out))
    finally:
        wipe(out)


def verify(pub: Text, msg: BytesLike, sig: BytesLike, user_id: Optional[Union[Text, BytesLike]] = None) -> bool:
    """Whether sig (r || s, 64 bytes) is pub's signature of msg (an empty one
    too) under user_id (as :func:`sign` takes it). False for a signature
    that does not verify; :class:`Error` for malformed arguments (a
    signature of another length, a key text too short, an ID over 8191
    bytes)."""
    m = _bytes(msg, "msg")
    uid = _user_id(user_id)
    if not m or not _legacy_id(uid):
        s = _bytes(sig, "sig")
        if len(s) != _SIG:
            raise ValueError(f"sig must be {_SIG} bytes, not {len(s)}")
        try:
            key = KeptKey(pub, None, uid)
        except Error as e:
            if e.status == -3017:  # a public key off the curve verifies nothing
                return False
            raise
        with key:
            return key.verify(m, s)
    text = base64.b64encode(_bytes(sig, "sig", _B64_MAX))
    try:
        call("mvt_verify_key1", uid, _text(pub, "pub"), m, len(m), text)
    except Error as e:
        if e.status == -1 and e.message == _VERIFY_FAILED:
            return False
        raise
    return True


_USER_ID_LEN_MESSAGE = "签名参数传入错误，userid长度不为16个字符!"


def _batch_verdicts(operation: str, results: "ctypes.Array[ctypes.c_int]", n: int) -> List[bool]:
    # 0 valid; -1 not a signature of the message, and -3017 a public key off
    # the curve, which :func:`verify` reports as a signature that does not
    # verify too. A user ID over 8191 bytes is the caller's mistake.
    verdicts = results[:n]
    if -3009 in verdicts:
        i = verdicts.index(-3009)
        raise Error(f"{operation} item {i}", -3009, _USER_ID_LEN_MESSAGE)
    return [r == 0 for r in verdicts]


def _signatures(sigs: Sequence[BytesLike]) -> List[bytes]:
    out = sigs if all(type(s) is bytes for s in sigs) else [_bytes(s, "sig") for s in sigs]
    if any(len(s) != _SIG for s in out):
        bad = next(len(s) for s in out if len(s) != _SIG)
        raise ValueError(f"sig must be {_SIG} bytes, not {bad}")
    return out  # type: ignore[return-value]


def verify_batch(
    pubs: Sequence[Text],
    msgs: Sequence[BytesLike],
    sigs: Sequence[BytesLike],
    user_ids: Optional[Sequence[Optional[Union[Text, BytesLike]]]] = None,
) -> List[bool]:
    """:func:`verify` of many signatures in one call, each under its own
    public key (and user ID, as :func:`sign` takes it: None the default, ""
    the empty ID, up to 8191 bytes): a list of verdicts in the order given.
    The items go eight at a time through the vector lanes where the
    processor has them."""
    n = checked_len(len(pubs), "the batch")
    if len(msgs) != n or len(sigs) != n or (user_ids is not None and len(user_ids) != n):
        raise ValueError("pubs, msgs, sigs and user_ids must be of one length")
    points = []
    for p in pubs:
        text = _text(p, "pub")
        if len(text) < _PUB:
            raise ValueError(f"pub must be {_PUB} hex characters, not {len(text)}")
        points.append(bytes.fromhex(text[:_PUB].decode("ascii")))
    ms, lens = _messages(msgs)
    ss = _signatures(sigs)
    ids = [_user_id(u) for u in (user_ids or [None] * n)]
    id_ptrs = _pointers(ids)  # type: ignore[arg-type]
    results = _ints([0] * n)
    call(
        "mvt_sm2_verify_batch",
        n,
        _pointers(points),
        id_ptrs,
        _ints([0 if u is None else len(u) for u in ids]),
        _pointers(ms),
        lens,
        _pointers(ss),
        results,
    )
    return _batch_verdicts("mvt_sm2_verify_batch", results, n)


def encrypt(pub: Text, msg: BytesLike) -> bytes:
    """SM2 public-key encryption of msg: the bytes 04 || C1 || C2 || C3
    (len(msg) + 97 bytes)."""
    m = _bytes(msg, "msg", _B64_MAX - _OVERHEAD)
    out = buffer(base64_text_len(len(m) + _OVERHEAD) + 1)
    n = call("mvt_encrypt_key", _text(pub, "pub"), m, len(m), out)
    return _b64decode(out.raw[:n])


def decrypt(prv: Text, ct: BytesLike) -> bytes:
    """The plaintext of an SM2 ciphertext 04 || C1 || C2 || C3 (zero bytes
    included)."""
    c = _bytes(ct, "ct", _B64_MAX)
    text = base64.b64encode(c)
    out = buffer(len(text) + 1)
    call("mvt_decrypt_key", _text(prv, "prv"), text, len(text), out)
    # decrypt_key counts up to the first zero byte; the plaintext is the
    # ciphertext less its 97 bytes of 04, C1 and C3.
    plain = out.raw[: len(c) - _OVERHEAD]
    wipe(out)
    return plain


def envelope_encrypt(pub: Text, data: BytesLike) -> str:
    """The exported SM4 envelope: SM4-ECB under a key derived from the
    public-key text itself, as Base64 text. Whoever holds the public-key text
    can decrypt it: it hides data, it does not encrypt to a key holder."""
    d = _bytes(data, "data", _B64_MAX - _BLOCK)
    out = buffer(_padded_text_len(len(d)))
    n = call("gm_ecb_encrypt_key", _text(pub, "pub"), d, len(d), out)
    return out.raw[:n].decode("ascii")


def envelope_decrypt(pub: Text, text: Text) -> bytes:
    """Reverses :func:`envelope_encrypt`."""
    t = _text(text, "text")
    out = buffer(len(t) + 1)
    n = call("gm_ecb_decrypt_key", _text(pub, "pub"), t, len(t), out)
    return out.raw[:n]


class KeptKey:
    """An SM2 key read, checked and prepared once for many messages: the
    identity digest Z, (1 + d)^-1 and tables of the public point are kept, so
    that each signature, verification and encryption costs less than the
    functions above. Signatures are the 64 bytes r || s, ciphertexts
    04 || C1 || C2 || C3, the same values :func:`sign` and :func:`encrypt`
    give::

        with mvt.KeptKey(pub, prv) as key:
            sigs = [key.sign(m) for m in messages]

    user_id is the key's identity as :func:`sign` takes it: None the default
    ``"1234567812345678"``, ``""`` the empty ID, any other of up to 8191
    bytes. The pair is checked: :class:`Error` -3102 for a key text that is
    not hex, -3018 for a private key that is not pub's.

    Without prv the key verifies and encrypts only. :meth:`close` (or the end
    of the ``with`` block) wipes the key; the calls of one key may come from
    several threads, and run at once.
    """

    def __init__(
        self, pub: Text, prv: Optional[Text] = None, user_id: Optional[Union[Text, BytesLike]] = None
    ) -> None:
        self._handle = ctypes.c_void_p()
        # One entry per call in flight, so that close() frees the key only
        # after the last. No lock: append and pop are single steps under the
        # interpreter lock, and a call enters before it looks at _closed,
        # so close() either sees it or it sees close().
        self._in_flight: list = []
        self._closed = False
        uid = _user_id(user_id)
        p = None if prv is None else _text(prv, "prv")
        call("mvt_sm2_key_new", ctypes.byref(self._handle), p, _text(pub, "pub"), uid, 0 if uid is None else len(uid))

    def _call(self, name: str, *args: Any) -> int:
        self._in_flight.append(None)
        try:
            if self._closed:
                raise ValueError("the key is closed")
            return call(name, self._handle, *args)
        finally:
            self._in_flight.pop()

    def sign(self, msg: BytesLike) -> bytes:
        """The signature r || s of msg (64 bytes); a fresh nonce each time."""
        m = _bytes(msg, "msg")
        sig = buffer(_SIG)
        self._call("mvt_sm2_key_sign", m, len(m), sig)
        return sig.raw

    def verify(self, msg: BytesLike, sig: BytesLike) -> bool:
        """Whether sig (r || s, 64 bytes) is the key's signature of msg."""
        m, s = _bytes(msg, "msg"), _bytes(sig, "sig")
        if len(s) != _SIG:
            raise ValueError(f"sig must be {_SIG} bytes, not {len(s)}")
        try:
            self._call("mvt_sm2_key_verify", m, len(m), s)
        except Error as e:
            if e.status == -1:
                return False
            raise
        return True

    def sign_batch(self, msgs: Sequence[BytesLike]) -> List[bytes]:
        """:meth:`sign` of many messages in one call: their signatures in the
        order given, each with a fresh nonce of its own (the vector lanes make
        them eight at a time where the processor has them). Threads that sign
        in batches hold the interpreter lock once per batch, not once per
        signature."""
        ms, lens = _messages(msgs)
        n = checked_len(len(ms), "the batch", INT_MAX // _SIG)
        out = buffer(max(n, 1) * _SIG)
        results = (ctypes.c_int * max(n, 1))()
        self._call("mvt_sm2_key_sign_batch", n, _pointers(ms), lens, out, results)
        for i, r in enumerate(results[:n]):
            if r != _SIG:
                raise Error(f"mvt_sm2_key_sign_batch item {i}", r, "随机数生成失败!")
        return _split(out.raw, _SIG, n)

    def verify_batch(self, msgs: Sequence[BytesLike], sigs: Sequence[BytesLike]) -> List[bool]:
        """:meth:`verify` of many signatures in one call: a list of verdicts."""
        if len(msgs) != len(sigs):
            raise ValueError("msgs and sigs must be of one length")
        ms, lens = _messages(msgs)
        ss = _signatures(sigs)
        n = checked_len(len(ms), "the batch")
        results = (ctypes.c_int * max(n, 1))()
        self._call("mvt_sm2_key_verify_batch", n, _pointers(ms), lens, _pointers(ss), results)
        return _batch_verdicts("mvt_sm2_key_verify_batch", results, n)

    def encrypt(self, msg: BytesLike) -> bytes:
        """04 || C1 || C2 || C3 of msg to the key (len(msg) + 97 bytes)."""
        m = _bytes(msg, "msg", INT_MAX - _OVERHEAD)
        out = buffer(len(m) + _OVERHEAD)
        n = self._call("mvt_sm2_key_encrypt", m, len(m), out)
        return out.raw[:n]

    def decrypt(self, ct: BytesLike) -> bytes:
        """The plaintext of 04 || C1 || C2 || C3 (zero bytes included)."""
        c = _bytes(ct, "ct")
        out = buffer(max(len(c) - _OVERHEAD, 1))
        n = self._call("mvt_sm2_key_decrypt", c, len(c), out)
        plain = out.raw[:n]
        wipe(out)
        return plain

    def close(self) -> None:
        """Wipes and frees the key once the calls in flight are done; later
        calls raise ValueError."""
        if self._closed:
            return
        self._closed = True
        while self._in_flight:
            time.sleep(0.0005)
        handle, self._handle = self._handle, ctypes.c_void_p()
        if handle:
            call_void("mvt_sm2_key_free", handle)

    def __enter__(self) -> "KeptKey":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()


# --- forms of other toolkits ------------------------------------------------------


def _form(form: str) -> int:
    try:
        return _FORMS[form]
    except KeyError:
        raise ValueError(f"form must be 'pem' or 'der', not {form!r}") from None


def _key_output(out: ctypes.Array, n: int, form: str) -> Union[bytes, str]:  # type: ignore[type-arg]
    result: Union[bytes, str] = out.raw[:n].decode("ascii") if form == "pem" else out.raw[:n]
    return result


@overload
def export_public_key(pub: Text, form: Literal["pem"] = "pem") -> str: ...
@overload
def export_public_key(pub: Text, form: Literal["der"]) -> bytes: ...
def export_public_key(pub: Text, form: str = "pem") -> Union[str, bytes]:
    """The SubjectPublicKeyInfo of pub as OpenSSL 3 writes it: PEM text
    ("PUBLIC KEY") or DER bytes."""
    out = buffer(_n.MVT_SPKI_PEM_LEN)
    n = call("mvt_public_key_export", _text(pub, "pub"), _form(form), out, len(out))
    return _key_output(out, n, form)


_SCHEMES = {
    "sm3-sm4": _n.MVT_PBES2_SM3_SM4,
    "sha256-aes256": _n.MVT_PBES2_SHA256_AES256,
    "sha256-sm4": _n.MVT_PBES2_SHA256_SM4,
}


def _passphrase(passphrase: Union[str, BytesLike]) -> bytes:
    if isinstance(passphrase, str):
        return passphrase.encode("utf-8")
    return _bytes(passphrase, "passphrase")


@overload
def export_private_key(
    prv: Text,
    pub: Optional[Text] = None,
    form: Literal["pem"] = "pem",
    passphrase: Union[str, BytesLike, None] = None,
    scheme: str = "sm3-sm4",
    iterations: int = 0,
) -> str: ...
@overload
def export_private_key(
    prv: Text,
    pub: Optional[Text],
    form: Literal["der"],
    passphrase: Union[str, BytesLike, None] = None,
    scheme: str = "sm3-sm4",
    iterations: int = 0,
) -> bytes: ...
@overload
def export_private_key(
    prv: Text,
    *,
    form: Literal["der"],
    passphrase: Union[str, BytesLike, None] = None,
    scheme: str = "sm3-sm4",
    iterations: int = 0,
) -> bytes: ...
def export_private_key(
    prv: Text,
    pub: Optional[Text] = None,
    form: str = "pem",
    passphrase: Union[str, BytesLike, None] = None,
    scheme: str = "sm3-sm4",
    iterations: int = 0,
) -> Union[str, bytes]:
    """The PKCS #8 PrivateKeyInfo of prv (with its public key inside) as
    OpenSSL 3 writes it: PEM text ("PRIVATE KEY") or DER bytes. pub, when
    given, must be prv's public key.

    With a passphrase (str as UTF-8, or bytes) it is encrypted under PBES2
    ("ENCRYPTED PRIVATE KEY"): scheme "sm3-sm4" (PBKDF2-HMAC-SM3, SM4-CBC, as
    GmSSL writes), "sha256-aes256" (as OpenSSL 3 writes) or "sha256-sm4";
    iterations 0 for 65536."""
    p = None if pub is None else _text(pub, "pub")
    if passphrase is None:
        out = buffer(_n.MVT_PKCS8_PEM_LEN)
        n = call("mvt_private_key_export", _text(prv, "prv"), p, _form(form), out, len(out))
    else:
        try:
            s = _SCHEMES[scheme]
        except KeyError:
            raise ValueError(f"scheme must be one of {sorted(_SCHEMES)}, not {scheme!r}") from None
        phrase = _passphrase(passphrase)
        out = buffer(_n.MVT_PKCS8_ENCRYPTED_PEM_MAX)
        n = call(
            "mvt_key_export_encrypted", _text(prv, "prv"), p, phrase, len(phrase), s, iterations, _form(form), out,
            len(out),
        )
    result = _key_output(out, n, form)
    wipe(out)
    return result


def import_key(
    data: Union[str, BytesLike], passphrase: Union[str, BytesLike, None] = None
) -> Tuple[Optional[str], str]:
    """Reads a PEM or DER key: SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo,
    SEC 1 ECPrivateKey or an X.509 certificate's public key (the certificate
    is not checked). An encrypted PKCS #8 ("ENCRYPTED PRIVATE KEY") needs
    its passphrase (str as UTF-8, or bytes). Returns (private-key text or
    None, public-key text)."""
    raw = _text(data, "data")
    prv, pub = buffer(_PRV + 1), buffer(_PUB + 1)
    if passphrase is None:
        kind = call("mvt_key_import", raw, len(raw), prv, pub)
    else:
        phrase = _passphrase(passphrase)
        kind = call("mvt_key_import_pass", raw, len(raw), phrase, len(phrase), prv, pub)
    private = prv.value.decode("ascii") if kind == 1 else None
    wipe(prv)
    return private, pub.value.decode("ascii")


def signature_to_der(sig: BytesLike) -> bytes:
    """r || s (64 bytes) as DER: SEQUENCE { INTEGER r, INTEGER s }."""
    s = _bytes(sig, "sig")
    out = buffer(_n.MVT_SIGNATURE_DER_MAX)
    n = call("mvt_signature_to_der", s, len(s), out, len(out))
    return out.raw[:n]


def signature_from_der(der: BytesLike) -> bytes:
    """The 64 bytes r || s of a DER signature (read strictly)."""
    d = _bytes(der, "der")
    out = buffer(_SIG)
    call("mvt_signature_from_der", d, len(d), out, len(out))
    return out.raw


def ciphertext_to_der(ct: BytesLike) -> bytes:
    """04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 }
    (the form OpenSSL reads)."""
    c = _bytes(ct, "ct", INT_MAX - _n.MVT_CIPHERTEXT_DER_EXTRA)
    out = buffer(len(c) + _n.MVT_CIPHERTEXT_DER_EXTRA)
    n = call("mvt_ciphertext_to_der", c, len(c), out, len(out))
    return out.raw[:n]


def ciphertext_from_der(der: BytesLike) -> bytes:
    """04 || C1 || C2 || C3 of a GM/T 0009 DER ciphertext."""
    d = _bytes(der, "der", INT_MAX - _n.CIPHERTEXT_FROM_DER_EXTRA)
    out = buffer(len(d) + _n.CIPHERTEXT_FROM_DER_EXTRA)
    n = call("mvt_ciphertext_from_der", d, len(d), out, len(out))
    return out.raw[:n]


def ciphertext_to_c1c3c2(ct: BytesLike) -> bytes:
    """04 || C1 || C2 || C3 reordered as 04 || C1 || C3 || C2."""
    c = _bytes(ct, "ct")
    out = buffer(max(len(c), 1))
    n = call("mvt_ciphertext_to_c1c3c2", c, len(c), out, len(out))
    return out.raw[:n]


def ciphertext_from_c1c3c2(ct: BytesLike) -> bytes:
    """04 || C1 || C3 || C2 reordered as 04 || C1 || C2 || C3."""
    c = _bytes(ct, "ct")
    out = buffer(max(len(c), 1))
    n = call("mvt_ciphertext_from_c1c3c2", c, len(c), out, len(out))
    return out.raw[:n]
