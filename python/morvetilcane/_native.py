"""Loading of the shared library, its function signatures, the checks of
lengths before a call, and the one place where a status becomes
:class:`Error`.

The library is, in this order: the file named by the environment variable
``MORVETILCANE_LIBRARY``; the copy inside the package (a wheel built with the
library carries it); whatever the system loader finds
(``libmorvetilcane.so.1`` through ``LD_LIBRARY_PATH`` or the linker cache);
and the usual install directories, for an install that ``ldconfig`` has not
seen yet.

No lock: a failing call's message is read with ``mvt_last_message()``, which
is kept per thread by the library, so calls from several threads run at once.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Any, Callable, List, Optional

__all__ = ["Error", "lib", "call", "call_void", "buffer", "wipe", "INT_MAX", "checked_len", "library_path", "base64_text_len"]

INT_MAX = 2**31 - 1

# The sizes of include/morvetilcane.h, under its names (scripts/sizes_match.py
# checks them against the header).
MVT_SM2_PRV_TEXT_LEN = 64
MVT_SM2_PUB_TEXT_LEN = 128
MVT_SM2_USERID_LEN = 16
MVT_SM2_SIGNATURE_LEN = 64
MVT_SM2_SIGNATURE_TEXT_LEN = 88
MVT_SM2_CIPHERTEXT_OVERHEAD = 97
MVT_SM4_KEY_TEXT_LEN = 32
MVT_SM4_BLOCK_LEN = 16
MVT_SM3_DIGEST_LEN = 32
MVT_FORM_DER = 0
MVT_FORM_PEM = 1
MVT_SPKI_DER_LEN = 91
MVT_SPKI_PEM_LEN = 179
MVT_PKCS8_DER_LEN = 138
MVT_PKCS8_PEM_LEN = 242
MVT_PKCS8_ENCRYPTED_DER_MAX = 256
MVT_PKCS8_ENCRYPTED_PEM_MAX = 425
MVT_PBES2_SM3_SM4 = 0
MVT_PBES2_SHA256_AES256 = 1
MVT_PBES2_SHA256_SM4 = 2
MVT_SIGNATURE_DER_MAX = 72
MVT_CIPHERTEXT_DER_EXTRA = 19  # MVT_CIPHERTEXT_DER_MAX(n) is n + 19
CIPHERTEXT_FROM_DER_EXTRA = 53  # mvt_ciphertext_from_der: der_len + 53 bytes always suffice


def base64_text_len(n: int) -> int:
    """MVT_BASE64_TEXT_LEN(n): the Base64 text of n bytes."""
    return 4 * ((n + 2) // 3)


if sys.platform == "win32":
    _NAMES = ["morvetilcane_api.dll"]
else:
    _NAMES = ["libmorvetilcane.so.1"]
_INSTALL_DIRS = ["/usr/local/lib", "/usr/local/lib64", "/usr/lib", "/usr/lib64"]


class Error(Exception):
    """A call of the library failed.

    Attributes:
        status: the library's negative status code.
        message: its message (UTF-8 text, e.g. ``"验签失败!"``), or ``""``.
        explanation: what was wrong and how to put it right, in English,
            from the library's own table (``mvt_explain``; e.g. ``"the
            signature does not verify: another message, key or user ID, or a
            damaged signature"``).
        operation: the library function that failed.
    """

    def __init__(self, operation: str, status: int, message: str) -> None:
        self.operation = operation
        self.status = status
        self.message = message
        self.explanation = explain(status, message)
        super().__init__(f"{operation}: status {status}: {message} ({self.explanation})")


def _candidates() -> List[str]:
    here = Path(__file__).resolve().parent
    found: List[str] = [str(here / n) for n in _NAMES if (here / n).exists()]
    found += _NAMES
    multiarch = getattr(sys.implementation, "_multiarch", None)
    dirs = _INSTALL_DIRS + ([f"/usr/local/lib/{multiarch}", f"/usr/lib/{multiarch}"] if multiarch else [])
    found += [os.path.join(d, n) for d in dirs for n in _NAMES if os.path.exists(os.path.join(d, n))]
    system = ctypes.util.find_library("morvetilcane")
    if system:
        found.append(system)
    return found


def _load() -> ctypes.CDLL:
    path = os.environ.get("MORVETILCANE_LIBRARY")
    if path:
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            raise OSError(f"MORVETILCANE_LIBRARY={path} cannot be loaded: {e}") from e
    errors: List[str] = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            errors.append(str(e))
    raise OSError(
        f"cannot load {_NAMES[0]}: install the morvetilcane library (then run ldconfig), install the wheel "
        f"that carries it, or set MORVETILCANE_LIBRARY to its path ({'; '.join(errors)})"
    )


lib = _load()
library_path: str = lib._name

_u8p = ctypes.c_char_p  # every text and byte buffer is unsigned char *
_int = ctypes.c_int
_vp = ctypes.c_void_p
_size = ctypes.c_size_t
# The mvt_ names: another SM3 library loaded into the same process (GmSSL
# and many others define sm3_update and the like) cannot take these calls.
_SIGNATURES: dict[str, tuple[list[Any], Any]] = {
    "mvt_version": ([], ctypes.c_char_p),
    "mvt_last_message": ([], ctypes.c_char_p),
    "mvt_explain": ([_int, ctypes.c_char_p], ctypes.c_char_p),
    "mvt_sm2_keygen": ([_u8p, _u8p], _int),
    "mvt_sign_key1": ([_u8p, _u8p, _u8p, _u8p, _int, _u8p], _int),
    "mvt_verify_key1": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "mvt_encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "mvt_decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "gm_ecb_encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "gm_ecb_decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "mvt_sm4_ecb_encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "mvt_sm4_ecb_decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "mvt_sm4_cbc_encrypt_key": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "mvt_sm4_cbc_decrypt_key": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "mvt_sm3_starts": ([_vp], None),
    "mvt_sm3_update": ([_vp, _u8p, _int], None),
    "mvt_sm3_finish": ([_vp, _u8p], None),
    "mvt_sm3_hmac_starts": ([_vp, _u8p, _int], None),
    "mvt_sm3_hmac_update": ([_vp, _u8p, _int], None),
    "mvt_sm3_hmac_finish": ([_vp, _u8p], None),
    "mvt_public_key_export": ([_u8p, _int, _u8p, _int], _int),
    "mvt_private_key_export": ([_u8p, _u8p, _int, _u8p, _int], _int),
    "mvt_key_import": ([_u8p, _int, _u8p, _u8p], _int),
    "mvt_key_import_pass": ([_u8p, _int, _u8p, _int, _u8p, _u8p], _int),
    "mvt_key_export_encrypted": ([_u8p, _u8p, _u8p, _int, _int, _int, _int, _u8p, _int], _int),
    "mvt_signature_to_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_signature_from_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_to_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_from_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_to_c1c3c2": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_from_c1c3c2": ([_u8p, _int, _u8p, _int], _int),
    "mvt_sm2_key_new": ([ctypes.POINTER(_vp), _u8p, _u8p, _u8p, _int], _int),
    "mvt_sm2_key_sign": ([_vp, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_verify": ([_vp, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_encrypt": ([_vp, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_decrypt": ([_vp, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_free": ([_vp], None),
    "mvt_sm3_batch": ([_int, ctypes.POINTER(_u8p), ctypes.POINTER(ctypes.c_size_t), _u8p], _int),
    "mvt_sm2_verify_batch": (
        [_int, ctypes.POINTER(_u8p), ctypes.POINTER(_u8p), ctypes.POINTER(_int), ctypes.POINTER(_u8p),
         ctypes.POINTER(_int), ctypes.POINTER(_u8p), ctypes.POINTER(_int)],
        _int,
    ),
    "mvt_sm2_key_verify_batch": (
        [_vp, _int, ctypes.POINTER(_u8p), ctypes.POINTER(_int), ctypes.POINTER(_u8p), ctypes.POINTER(_int)],
        _int,
    ),
    "mvt_sm2_key_sign_batch": ([_vp, _int, ctypes.POINTER(_u8p), ctypes.POINTER(_int), _u8p, ctypes.POINTER(_int)], _int),
    "mvt_sm4_ccm_encrypt": ([_u8p, _u8p, _int, _u8p, _size, _u8p, _size, _u8p, _u8p, _int], _int),
    "mvt_sm4_ccm_decrypt": ([_u8p, _u8p, _int, _u8p, _size, _u8p, _size, _u8p, _u8p, _int], _int),
    "mvt_sm4_gcm_encrypt": ([_u8p, _u8p, _int, _u8p, _size, _u8p, _size, _u8p, _u8p, _int], _int),
    "mvt_sm4_gcm_decrypt": ([_u8p, _u8p, _int, _u8p, _size, _u8p, _size, _u8p, _u8p, _int], _int),
    "mvt_sm4_ctr_xor": ([_u8p, _u8p, _u8p, _size, _u8p], _int),
}
for _name, (_args, _result) in _SIGNATURES.items():
    _fn = getattr(lib, _name)
    _fn.argtypes = _args
    _fn.restype = _result
_last_message: Callable[[], Optional[bytes]] = lib.mvt_last_message


def explain(status: int, message: str) -> str:
    """The library's English sentence for a status and its message (a
    generic one for a pair it does not report)."""
    english: bytes = lib.mvt_explain(status, message.encode("utf-8"))
    return english.decode("utf-8")


def checked_len(n: int, what: str, limit: int = INT_MAX) -> int:
    """n when the library can take it (its lengths are C ints), else
    OverflowError before anything is read or allocated."""
    if n > limit:
        raise OverflowError(f"{what} is {n} bytes; the library takes at most {limit}")
    return n


def call(name: str, *args: Any) -> int:
    """Calls the library function ``name``; returns its non-negative result
    or raises :class:`Error` with its status and the calling thread's
    message."""
    fn: Callable[..., int] = getattr(lib, name)
    status = fn(*args)
    if status >= 0:
        return status
    raw = _last_message()  # this thread's, whatever other threads do
    raise Error(name, status, raw.decode("utf-8") if raw else "")


def call_void(name: str, *args: Any) -> None:
    """Calls a library function that has no result (and no failure)."""
    getattr(lib, name)(*args)


def buffer(size: int) -> Any:
    """A zero-filled output buffer of ``size`` bytes."""
    return ctypes.create_string_buffer(size)


def wipe(buf: Any) -> None:
    """Overwrites a buffer made by :func:`buffer` that held a secret."""
    ctypes.memset(buf, 0, ctypes.sizeof(buf))
