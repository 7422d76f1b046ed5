"""Loading of the shared library, its function signatures, and the one place
where a status becomes :class:`Error`.

The library is ``libmorvetilcane.so.1``: the file named by the environment
variable ``MORVETILCANE_LIBRARY`` when it is set, otherwise whatever the
system loader finds (``LD_LIBRARY_PATH``, the linker cache).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Any, Callable, Optional

__all__ = ["Error", "lib", "lock", "call", "call_void", "buffer", "wipe"]

_SONAME = "libmorvetilcane.so.1"


class Error(Exception):
    """A call of the library failed.

    Attributes:
        status: the library's negative status code.
        message: its message (UTF-8 text, e.g. ``"验签失败!"``), or ``""``.
        operation: the library function that failed.
    """

    def __init__(self, operation: str, status: int, message: str) -> None:
        super().__init__(f"{operation}: status {status}: {message}")
        self.operation = operation
        self.status = status
        self.message = message


def _load() -> ctypes.CDLL:
    path = os.environ.get("MORVETILCANE_LIBRARY")
    if path:
        return ctypes.CDLL(path)
    try:
        return ctypes.CDLL(_SONAME)
    except OSError:
        found = ctypes.util.find_library("morvetilcane")
        if found is None:
            raise OSError(
                f"cannot find {_SONAME}: install the library or set MORVETILCANE_LIBRARY to its path"
            ) from None
        return ctypes.CDLL(found)


lib = _load()

_u8p = ctypes.c_char_p  # every text and byte buffer is unsigned char *
_int = ctypes.c_int
_SIGNATURES: dict[str, tuple[list[Any], Any]] = {
    "sm2_keygen": ([_u8p, _u8p], _int),
    "sign_key1": ([_u8p, _u8p, _u8p, _u8p, _int, _u8p], _int),
    "verify_key1": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "gm_ecb_encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "gm_ecb_decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "sm4_ecb_encrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "sm4_ecb_decrypt_key": ([_u8p, _u8p, _int, _u8p], _int),
    "sm4_cbc_encrypt_key": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "sm4_cbc_decrypt_key": ([_u8p, _u8p, _u8p, _int, _u8p], _int),
    "sm3_starts": ([ctypes.c_void_p], None),
    "sm3_update": ([ctypes.c_void_p, _u8p, _int], None),
    "sm3_finish": ([ctypes.c_void_p, _u8p], None),
    "sm3_hmac_starts": ([ctypes.c_void_p, _u8p, _int], None),
    "sm3_hmac_update": ([ctypes.c_void_p, _u8p, _int], None),
    "sm3_hmac_finish": ([ctypes.c_void_p, _u8p], None),
    "lengthEn64": ([ctypes.c_int32], ctypes.c_int32),
    "mvt_public_key_export": ([_u8p, _int, _u8p, _int], _int),
    "mvt_private_key_export": ([_u8p, _u8p, _int, _u8p, _int], _int),
    "mvt_key_import": ([_u8p, _int, _u8p, _u8p], _int),
    "mvt_signature_to_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_signature_from_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_to_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_from_der": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_to_c1c3c2": ([_u8p, _int, _u8p, _int], _int),
    "mvt_ciphertext_from_c1c3c2": ([_u8p, _int, _u8p, _int], _int),
    "mvt_sm2_key_new": ([ctypes.POINTER(ctypes.c_void_p), _u8p, _u8p, _u8p, _int], _int),
    "mvt_sm2_key_sign": ([ctypes.c_void_p, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_verify": ([ctypes.c_void_p, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_encrypt": ([ctypes.c_void_p, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_decrypt": ([ctypes.c_void_p, _u8p, _int, _u8p], _int),
    "mvt_sm2_key_free": ([ctypes.c_void_p], None),
}
for _name, (_args, _result) in _SIGNATURES.items():
    _fn = getattr(lib, _name)
    _fn.argtypes = _args
    _fn.restype = _result

_errmsg = ctypes.c_char_p.in_dll(lib, "pubErrmsg")

# pubErrmsg is one pointer for the whole process: a failing call's message is
# read under the same lock as the call, so that another thread's failure
# cannot replace it in between. (C code of the same process calling the
# library at the same time can still do so.) Re-entrant, so that a kept key
# can hold it across the check of its handle and the call.
lock = threading.RLock()


def call(name: str, *args: Any) -> int:
    """Calls the library function ``name``; returns its non-negative result
    or raises :class:`Error` with its status and message."""
    fn: Callable[..., int] = getattr(lib, name)
    with lock:
        status = fn(*args)
        if status >= 0:
            return status
        raw: Optional[bytes] = _errmsg.value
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
