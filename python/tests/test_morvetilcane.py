"""Tests of the morvetilcane package: known answers, cross-checks against
Python's own SM3 (where its OpenSSL has it) and against the openssl command
line (where it is installed), and the library's statuses and messages."""
from __future__ import annotations

import gc
import hashlib
import hmac
import mmap
import shutil
import subprocess
import threading
from pathlib import Path
from typing import Any, Callable, Iterator, List, Tuple

import pytest

import morvetilcane as mvt

# One key pair made by `openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2`.
PRV = "DF6FBDDD71D2BF7C59C33F7D592CFFB7B7D289F01773CD394ADF0D527235815A"
PUB = (
    "F025B919D71231A437D0FC42102FE94D771C96BF33F07D4BAD735335EE0AC68F"
    "B9FEA1411D9B0AACE7DA85FE4DBED1B14A50782D0B556726913B6D762E2BFD1F"
)
PKCS8_PEM = (
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBG0wawIBAQQg32+93XHSv3xZwz99\n"
    "WSz/t7fSifAXc805St8NUnI1gVqhRANCAATwJbkZ1xIxpDfQ/EIQL+lNdxyWvzPw\n"
    "fUutc1M17grGj7n+oUEdmwqs59qF/k2+0bFKUHgtC1VnJpE7bXYuK/0f\n"
    "-----END PRIVATE KEY-----\n"
)

HAS_SM3 = "sm3" in hashlib.algorithms_available
OPENSSL = shutil.which("openssl")
DIST_ID = ["-pkeyopt", "distid:1234567812345678"]


def openssl(args: List[str], data: bytes = b"") -> bytes:
    """Runs the openssl command line; fails the test when it fails."""
    assert OPENSSL is not None
    done = subprocess.run([OPENSSL, *args], input=data, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


needs_sm3 = pytest.mark.skipif(not HAS_SM3, reason="hashlib has no sm3 here")
needs_openssl = pytest.mark.skipif(OPENSSL is None, reason="no openssl command")


# --- SM3 ----------------------------------------------------------------------


def test_sm3_known_answer() -> None:
    assert mvt.sm3(b"abc").hex() == "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"
    assert mvt.sm3(b"abcd" * 16).hex() == "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"


@needs_sm3
@pytest.mark.parametrize("size", [0, 1, 55, 56, 63, 64, 65, 1000, 100_003])
def test_sm3_matches_hashlib(size: int) -> None:
    data = bytes((i * 37 + 11) & 0xFF for i in range(size))
    assert mvt.sm3(data) == hashlib.new("sm3", data).digest()
    assert mvt.sm3(bytearray(data)) == mvt.sm3(memoryview(data))


@needs_sm3
def test_sm3_streaming_and_copy_match_hashlib() -> None:
    data = bytes(range(256)) * 9
    ours, theirs = mvt.SM3(), hashlib.new("sm3")
    for i in range(0, len(data), 97):
        ours.update(data[i : i + 97])
        theirs.update(data[i : i + 97])
    fork = ours.copy()
    fork.update(b"more")
    assert ours.digest() == theirs.digest()
    assert ours.hexdigest() == theirs.hexdigest()
    assert fork.digest() == hashlib.new("sm3", data + b"more").digest()
    assert ours.name == "sm3" and ours.digest_size == 32


@needs_sm3
@pytest.mark.parametrize("key_len", [0, 16, 64, 65, 200])
def test_hmac_sm3_matches_hashlib(key_len: int) -> None:
    key = bytes(range(key_len))
    data = b"hmac message " * 20
    assert mvt.hmac_sm3(key, data) == hmac.new(key, data, "sm3").digest()
    stream = mvt.SM3(key=key)
    stream.update(data[:7])
    stream.update(data[7:])
    assert stream.digest() == hmac.new(key, data, "sm3").digest()


def test_sm3_refuses_text_and_hmac_a_missing_key() -> None:
    with pytest.raises(TypeError):
        mvt.sm3("abc")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        mvt.hmac_sm3(None, b"data")  # type: ignore[arg-type]


# --- SM4 ----------------------------------------------------------------------

SM4_KEY = bytes.fromhex("0123456789abcdeffedcba9876543210")


def test_sm4_standard_vector() -> None:
    # GB/T 32907's example: the block encrypts to 681edf34...; the padded
    # ciphertext adds one block of padding.
    ct = mvt.sm4_encrypt(SM4_KEY, SM4_KEY)
    assert ct[:16].hex() == "681edf34d206965e86b3e94f536e4246"
    assert len(ct) == 32
    assert mvt.sm4_decrypt(SM4_KEY, ct) == SM4_KEY
    assert mvt.sm4_encrypt(SM4_KEY.hex(), SM4_KEY) == ct


@needs_openssl
@pytest.mark.parametrize("size", [1, 15, 16, 17, 1000])
def test_sm4_matches_openssl(size: int) -> None:
    data = bytes(range(size % 256)) * (size // 256 + 1)
    data = data[:size]
    iv = bytes(range(16))
    assert mvt.sm4_encrypt(SM4_KEY, data) == openssl(["enc", "-sm4-ecb", "-K", SM4_KEY.hex()], data)
    cbc = mvt.sm4_encrypt(SM4_KEY, data, iv=iv)
    assert cbc == openssl(["enc", "-sm4-cbc", "-K", SM4_KEY.hex(), "-iv", iv.hex()], data)
    assert mvt.sm4_decrypt(SM4_KEY, cbc, iv=iv) == data


def test_sm4_failures() -> None:
    with pytest.raises(mvt.Error) as e:
        mvt.sm4_decrypt(SM4_KEY, b"\x00" * 15)
    assert e.value.status == -3014 and e.value.message == "sm4解密失败!"
    with pytest.raises(mvt.Error) as e:
        mvt.sm4_encrypt(SM4_KEY, b"")
    assert e.value.status == -3002 and e.value.message == "明文长度不正确!"
    with pytest.raises(ValueError):
        mvt.sm4_encrypt(b"short", b"x")


# RFC 8998 Appendix A.2 (SM4-CCM).
CCM_NONCE = bytes.fromhex("00001234567800000000abcd")
CCM_AAD = bytes.fromhex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
CCM_PLAIN = bytes.fromhex("aa" * 8 + "bb" * 8 + "cc" * 8 + "dd" * 8 + "ee" * 8 + "ff" * 8 + "ee" * 8 + "aa" * 8)
CCM_SEALED = bytes.fromhex(
    "48af93501fa62adbcd414cce6034d895dda1bf8f132f042098661572e7483094"
    "fd12e518ce062c98acee28d95df4416bed31a2f04476c18bb40c84a74b97dc5b"
    "16842d4fa186f56ab33256971fa110f4"
)


def test_sm4_ccm_rfc8998_vector() -> None:
    assert mvt.sm4_ccm_encrypt(SM4_KEY, CCM_NONCE, CCM_PLAIN, aad=CCM_AAD) == CCM_SEALED
    assert mvt.sm4_ccm_decrypt(SM4_KEY.hex(), CCM_NONCE, bytearray(CCM_SEALED), aad=memoryview(CCM_AAD)) == CCM_PLAIN


@pytest.mark.parametrize("nonce_len,tag_len,size", [(7, 4, 0), (10, 10, 1), (13, 16, 65535), (12, 8, 100000)])
def test_sm4_ccm_round_trip(nonce_len: int, tag_len: int, size: int) -> None:
    nonce, data = bytes(range(nonce_len)), bytes(i % 251 for i in range(size))
    sealed = mvt.sm4_ccm_encrypt(SM4_KEY, nonce, data, tag_len=tag_len)
    assert len(sealed) == size + tag_len
    assert mvt.sm4_ccm_decrypt(SM4_KEY, nonce, sealed, tag_len=tag_len) == data


def test_sm4_ccm_failures() -> None:
    damaged = bytearray(CCM_SEALED)
    damaged[3] ^= 1
    cases: List[Tuple[Callable[[], Any], int, str]] = [
        (lambda: mvt.sm4_ccm_decrypt(SM4_KEY, CCM_NONCE, bytes(damaged), aad=CCM_AAD), -3205, "sm4认证失败!"),
        (lambda: mvt.sm4_ccm_decrypt(SM4_KEY, CCM_NONCE, CCM_SEALED), -3205, "sm4认证失败!"),
        (lambda: mvt.sm4_ccm_encrypt(SM4_KEY, b"123456", b"x"), -3202, "sm4_iv长度不正确!"),
        (lambda: mvt.sm4_ccm_encrypt(SM4_KEY, CCM_NONCE, b"x", tag_len=5), -3203, "sm4_tag长度不正确!"),
        (lambda: mvt.sm4_ccm_encrypt(SM4_KEY, bytes(13), bytes(65536)), -3204, "sm4数据长度不正确!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert (e.value.status, e.value.message) == (status, message)
        assert not e.value.explanation.startswith("the library reported"), message
    with pytest.raises(ValueError):
        mvt.sm4_ccm_decrypt(SM4_KEY, CCM_NONCE, bytes(15))
    with pytest.raises(ValueError):
        mvt.sm4_ccm_encrypt(b"short", CCM_NONCE, b"x")


# --- SM2 ----------------------------------------------------------------------


def test_keygen_texts() -> None:
    prv, pub = mvt.keygen()
    assert len(prv) == 64 and len(pub) == 128
    assert prv == prv.upper() and int(prv, 16) > 0 and int(pub, 16) > 0
    assert mvt.keygen() != (prv, pub)


def test_sign_and_verify() -> None:
    prv, pub = mvt.keygen()
    sig = mvt.sign(prv, pub, b"message")
    assert len(sig) == 64 and sig != mvt.sign(prv, pub, b"message")
    assert mvt.verify(pub, b"message", sig)
    assert not mvt.verify(pub, b"messagE", sig)
    assert not mvt.verify(pub, b"message", sig, user_id="ALICE123@YAH.COM")
    other = mvt.sign(prv, pub, b"message", user_id=b"ALICE123@YAH.COM")
    assert mvt.verify(pub, b"message", other, user_id="ALICE123@YAH.COM")
    # "" is the empty ID, not the default.
    assert not mvt.verify(pub, b"message", sig, user_id="")
    empty = mvt.sign(prv, pub, b"message", user_id="")
    assert mvt.verify(pub, b"message", empty, user_id=b"") and not mvt.verify(pub, b"message", empty)


def test_sm2_errors_carry_status_and_message() -> None:
    prv, pub = mvt.keygen()
    cases = [
        (lambda: mvt.sign(prv, pub[:127], b"m"), -3006, "公钥参数传入错误，长度不为128!"),
        (lambda: mvt.sign(prv, pub, b"m", user_id="i" * 8192), -3009, "签名参数传入错误，userid长度不为16个字符!"),
        (lambda: mvt.verify(pub, b"m", bytes(64), user_id=b"i" * 8192), -3009, "签名参数传入错误，userid长度不为16个字符!"),
        (lambda: mvt.verify(pub, b"m", b"\x01" * 63), -3008, "签名参数传入错误，签名数据长度不对!"),
        (lambda: mvt.decrypt(prv[:63], b"\x04" * 100), -3005, "私钥参数传入错误，长度不为64!"),
        (lambda: mvt.envelope_encrypt(pub[:127], b"x"), -3005, "pub_key参数传入错误，长度不为128!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert e.value.status == status
        assert e.value.message == message
        assert message in str(e.value)
        assert e.value.explanation in str(e.value)
        assert e.value.explanation == mvt._native.explain(status, message) != mvt._native.explain(0, "")
    with pytest.raises(mvt.Error) as e:
        mvt.verify(pub, b"m", b"\x01" * 63)
    assert e.value.explanation == "the signature is not 64 bytes of r || s: pass the text the signer wrote, whole"


def test_encrypt_and_decrypt() -> None:
    prv, pub = mvt.keygen()
    for plain in [b"x", b"zero \x00 inside", bytes(1000)]:
        ct = mvt.encrypt(pub, plain)
        assert len(ct) == len(plain) + 97 and ct[0] == 4
        assert mvt.decrypt(prv, ct) == plain
    damaged = bytearray(mvt.encrypt(pub, b"secret"))
    damaged[-1] ^= 1
    with pytest.raises(mvt.Error) as e:
        mvt.decrypt(prv, bytes(damaged))
    assert (e.value.status, e.value.message) == (-1, "解密失败!")


def test_envelope() -> None:
    text = mvt.envelope_encrypt(PUB, b"envelope data")
    assert isinstance(text, str) and len(text) == 24
    assert mvt.envelope_decrypt(PUB, text) == b"envelope data"
    assert mvt.envelope_encrypt(PUB, b"envelope data") == text


def test_threads_get_their_own_messages() -> None:
    prv, pub = mvt.keygen()
    errors: List[str] = []

    def fail(n: int) -> None:
        for _ in range(50):
            try:
                if n % 2:
                    mvt.decrypt(prv, b"\x04" * 120)
                else:
                    mvt.sign(prv, pub[:100], b"m")
            except mvt.Error as e:
                want = "解密失败!" if n % 2 else "公钥参数传入错误，长度不为128!"
                if e.message != want:
                    errors.append(e.message)

    threads = [threading.Thread(target=fail, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_kept_key_means_what_the_one_shot_calls_mean() -> None:
    prv, pub = mvt.keygen()
    uid = "ALICE123@YAHOO.C"
    with mvt.KeptKey(pub, prv) as key, mvt.KeptKey(pub, prv, user_id=uid) as key_uid:
        sigs = {key.sign(b"message %d" % i) for i in range(40)}  # across refills of the nonce pool
        assert len(sigs) == 40
        sig = key.sign(b"message")
        assert mvt.verify(pub, b"message", sig) and key.verify(b"message", sig)
        assert key.verify(b"message", mvt.sign(prv, pub, b"message"))
        assert not key.verify(b"massage", sig)
        assert not key.verify(b"message", bytes(64))
        assert mvt.verify(pub, b"m", key_uid.sign(b"m"), user_id=uid)
        assert not mvt.verify(pub, b"m", key_uid.sign(b"m"))
        for plain in [b"x", b"zero \x00 inside", bytes(1000)]:
            ct = key.encrypt(plain)
            assert len(ct) == len(plain) + 97 and mvt.decrypt(prv, ct) == plain
            assert key.decrypt(mvt.encrypt(pub, plain)) == plain
        damaged = bytearray(key.encrypt(b"secret"))
        damaged[70] ^= 1
        with pytest.raises(mvt.Error) as e:
            key.decrypt(bytes(damaged))
        assert (e.value.status, e.value.message) == (-1, "解密失败!")


def test_kept_key_refusals() -> None:
    prv, pub = mvt.keygen()
    other_pub = mvt.keygen()[1]
    cases = [
        (lambda: mvt.KeptKey(other_pub, prv), -3018, "私钥与公钥不匹配!"),
        (lambda: mvt.KeptKey(pub[:64] + "0" * 64), -3017, "公钥参数传入错误，不是曲线上的点!"),
        (lambda: mvt.KeptKey(pub).sign(b"m"), -3003, "私钥参数传入错误，不能为NULL!"),
        (lambda: mvt.KeptKey(pub).decrypt(mvt.encrypt(pub, b"m")), -3003, "私钥参数传入错误，不能为NULL!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert (e.value.status, e.value.message) == (status, message)
    key = mvt.KeptKey(pub)
    assert key.verify(b"m", mvt.sign(prv, pub, b"m"))
    with pytest.raises(ValueError):
        key.verify(b"m", b"short")
    key.close()
    key.close()
    with pytest.raises(ValueError):
        key.encrypt(b"m")


def test_kept_key_from_threads() -> None:
    prv, pub = mvt.keygen()
    key = mvt.KeptKey(pub, prv)
    sigs: List[Tuple[int, bytes]] = []

    def work(n: int) -> None:
        for i in range(25):
            sigs.append((n, key.sign(b"%d" % n)))
            assert key.decrypt(key.encrypt(b"t%d.%d" % (n, i))) == b"t%d.%d" % (n, i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len({sig for _, sig in sigs}) == 200
    assert all(mvt.verify(pub, b"%d" % n, sig) for n, sig in sigs)
    key.close()


# --- lengths the library's int cannot hold ---------------------------------------


@pytest.fixture(scope="module")
def huge(tmp_path_factory: pytest.TempPathFactory) -> Iterator[memoryview]:
    """A view of a sparse file of 2^32 + 10 bytes: nothing of it is in memory
    until it is read, and a refused call reads nothing."""
    path = tmp_path_factory.mktemp("huge") / "sparse"
    with open(path, "wb") as f:
        f.truncate(2**32 + 10)
    with open(path, "rb") as f:
        m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    view = memoryview(m)
    yield view
    gc.collect()  # the refusals' tracebacks hold views of it
    view.release()
    m.close()


def _wrappers(prv: str, pub: str, key: "mvt.KeptKey") -> List[Tuple[str, Callable[[Any], Any]]]:
    sig, ct = bytes(64), mvt.encrypt(pub, b"m")
    return [
        ("sign", lambda b: mvt.sign(prv, pub, b)),
        ("sign prv", lambda b: mvt.sign(b, pub, b"m")),
        ("sign user_id", lambda b: mvt.sign(prv, pub, b"m", user_id=b)),
        ("verify", lambda b: mvt.verify(pub, b, sig)),
        ("verify sig", lambda b: mvt.verify(pub, b"m", b)),
        ("verify pub", lambda b: mvt.verify(b, b"m", sig)),
        ("encrypt", lambda b: mvt.encrypt(pub, b)),
        ("decrypt", lambda b: mvt.decrypt(prv, b)),
        ("hmac_sm3 key", lambda b: mvt.hmac_sm3(b, b"m")),
        ("SM3 key", lambda b: mvt.SM3(key=b)),
        ("sm4_encrypt", lambda b: mvt.sm4_encrypt(SM4_KEY, b)),
        ("sm4_encrypt cbc", lambda b: mvt.sm4_encrypt(SM4_KEY, b, iv=SM4_KEY)),
        ("sm4_decrypt", lambda b: mvt.sm4_decrypt(SM4_KEY, b)),
        ("sm4_decrypt cbc", lambda b: mvt.sm4_decrypt(SM4_KEY, b, iv=SM4_KEY)),
        ("envelope_encrypt", lambda b: mvt.envelope_encrypt(pub, b)),
        ("envelope_decrypt", lambda b: mvt.envelope_decrypt(pub, b)),
        ("KeptKey pub", lambda b: mvt.KeptKey(b)),
        ("KeptKey.sign", key.sign),
        ("KeptKey.verify", lambda b: key.verify(b, sig)),
        ("KeptKey.encrypt", key.encrypt),
        ("KeptKey.decrypt", key.decrypt),
        ("KeptKey.sign_batch", lambda b: key.sign_batch([b"m", b])),
        ("KeptKey.verify_batch", lambda b: key.verify_batch([b], [sig])),
        ("verify_batch msg", lambda b: mvt.verify_batch([pub], [b], [sig])),
        ("export_public_key", lambda b: mvt.export_public_key(b)),
        ("export_private_key", lambda b: mvt.export_private_key(b)),
        ("import_key", mvt.import_key),
        ("signature_to_der", mvt.signature_to_der),
        ("signature_from_der", mvt.signature_from_der),
        ("ciphertext_to_der", mvt.ciphertext_to_der),
        ("ciphertext_from_der", mvt.ciphertext_from_der),
        ("ciphertext_to_c1c3c2", mvt.ciphertext_to_c1c3c2),
        ("ciphertext_from_c1c3c2", lambda b: mvt.ciphertext_from_c1c3c2(b if len(b) else ct)),
    ]


def test_every_wrapper_refuses_lengths_an_int_cannot_hold(huge: memoryview) -> None:
    # ctypes would pass 2^32 + 10 as 10: the call would work on a prefix and
    # report success. Each wrapper refuses before the library (or a copy)
    # reads anything.
    prv, pub = mvt.keygen()
    with mvt.KeptKey(pub, prv) as key:
        for name, wrapper in _wrappers(prv, pub, key):
            for view in (huge, huge[: 2**31]):
                with pytest.raises(OverflowError, match="the library takes at most") as e:
                    wrapper(view)
                assert str(len(view)) in str(e.value), name


def test_batches_mean_what_the_single_calls_mean() -> None:
    # Lengths around SM3's block and padding edges, and more items than one
    # pass of the lanes holds, with bad items among them.
    msgs = [bytes([i % 251]) * n for i, n in enumerate([0, 1, 55, 56, 63, 64, 65, 1000, 3, 17] * 2)]
    assert mvt.sm3_batch(msgs) == [mvt.sm3(m) for m in msgs]
    assert mvt.sm3_batch([]) == []
    prv, pub = mvt.keygen()
    _, other_pub = mvt.keygen()
    with mvt.KeptKey(pub, prv) as key:
        sigs = key.sign_batch(msgs)
        assert len({s[:32] for s in sigs}) == len(msgs)  # a nonce each
        assert all(key.verify(m, s) for m, s in zip(msgs, sigs))
        bad = list(sigs)
        bad[3], bad[12] = bytes(64), sigs[4]
        want = [i not in (3, 12) for i in range(len(msgs))]
        assert key.verify_batch(msgs, bad) == want
        pubs = [pub] * len(msgs)
        pubs[7] = other_pub
        want[7] = False
        assert mvt.verify_batch(pubs, msgs, bad) == want
        assert key.sign_batch([]) == [] and mvt.verify_batch([], [], []) == []
    with pytest.raises(mvt.Error) as e:
        mvt.verify_batch([pub], [b"m"], [sigs[0]], user_ids=["a" * 8192])
    assert e.value.status == -3009
    with pytest.raises(ValueError):
        mvt.verify_batch([pub], [b"m", b"n"], [sigs[0]])


# --- forms of other toolkits ------------------------------------------------------


def test_key_forms_are_openssls() -> None:
    assert mvt.import_key(PKCS8_PEM) == (PRV, PUB)
    assert mvt.export_private_key(PRV) == PKCS8_PEM
    assert mvt.export_private_key(PRV.lower(), PUB) == PKCS8_PEM
    der = mvt.export_private_key(PRV, form="der")
    assert isinstance(der, bytes) and len(der) == 138
    assert mvt.import_key(der) == (PRV, PUB)
    spki = mvt.export_public_key(PUB)
    assert isinstance(spki, str) and spki.startswith("-----BEGIN PUBLIC KEY-----\n")
    assert mvt.import_key(spki) == (None, PUB)
    assert mvt.import_key(mvt.export_public_key(PUB, form="der")) == (None, PUB)


def test_key_form_errors() -> None:
    cases = [
        (lambda: mvt.import_key(b"\x30\x03\x02\x01"), -3103, "DER长度编码不正确!"),
        (lambda: mvt.import_key("no key here"), -3113, "PEM格式不正确!"),
        (lambda: mvt.export_private_key(PRV, mvt.keygen()[1]), -3112, "公钥与私钥不匹配!"),
        (lambda: mvt.export_public_key("G" * 128), -3102, "密钥参数传入错误，不是十六进制文本!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert (e.value.status, e.value.message) == (status, message)
    with pytest.raises(ValueError):
        mvt.export_public_key(PUB, form="jwk")


def test_signature_and_ciphertext_forms() -> None:
    sig = bytes.fromhex("00" * 31 + "01" + "80" + "00" * 31)
    der = mvt.signature_to_der(sig)
    assert der.hex() == "302602010102210080" + "00" * 31
    assert mvt.signature_from_der(der) == sig
    with pytest.raises(mvt.Error) as e:
        mvt.signature_from_der(bytes.fromhex("3006020100020101"))
    assert (e.value.status, e.value.message) == (-3106, "DER整数不正确!")

    ct = mvt.encrypt(PUB, b"plain text")
    swapped = mvt.ciphertext_to_c1c3c2(ct)
    assert swapped == ct[:65] + ct[-32:] + ct[65:-32]
    assert mvt.ciphertext_from_c1c3c2(swapped) == ct
    assert mvt.ciphertext_from_der(mvt.ciphertext_to_der(ct)) == ct
    with pytest.raises(mvt.Error) as e:
        mvt.ciphertext_to_der(b"\x05" + ct[1:])
    assert (e.value.status, e.value.message) == (-3116, "密文格式不正确，首字节不是04!")


@needs_openssl
def test_openssl_round_trips(tmp_path: Path) -> None:
    prv, pub = mvt.keygen()
    key = tmp_path / "key.pem"
    key.write_text(str(mvt.export_private_key(prv)))
    msg = tmp_path / "msg"
    msg.write_bytes(b"signed from Python")

    # OpenSSL derives our public key and verifies our DER signature.
    assert openssl(["pkey", "-in", str(key), "-pubout"]).decode() == mvt.export_public_key(pub)
    sig = tmp_path / "sig.der"
    sig.write_bytes(mvt.signature_to_der(mvt.sign(prv, pub, msg.read_bytes())))
    out = openssl(["pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-inkey", str(key), "-in", str(msg),
                   "-sigfile", str(sig), *DIST_ID])
    assert b"Signature Verified Successfully" in out
    # We verify OpenSSL's.
    theirs = openssl(["pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-inkey", str(key), "-in", str(msg), *DIST_ID])
    assert mvt.verify(pub, msg.read_bytes(), mvt.signature_from_der(theirs))

    # Each side decrypts the other's DER ciphertext.
    ct = tmp_path / "ct.der"
    ct.write_bytes(mvt.ciphertext_to_der(mvt.encrypt(pub, b"to OpenSSL")))
    assert openssl(["pkeyutl", "-decrypt", "-inkey", str(key), "-in", str(ct)]) == b"to OpenSSL"
    theirs_ct = openssl(["pkeyutl", "-encrypt", "-inkey", str(key), "-in", str(msg)])
    assert mvt.decrypt(prv, mvt.ciphertext_from_der(theirs_ct)) == b"signed from Python"

    # A key OpenSSL made imports and signs.
    made = openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2"])
    their_prv, their_pub = mvt.import_key(made)
    assert their_prv is not None
    assert mvt.verify(their_pub, b"m", mvt.sign(their_prv, their_pub, b"m"))


# `gmssl sm2keygen -pass 'P@ssw0rd'` (tests/vectors/gmssl/gmssl_sm2_enc.pem).
GMSSL_KEY = (
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIH2MGEGCSqGSIb3DQEFDTBUMDQGCSqGSIb3DQEFDDAnBBAYVI4EigfoXZZMR8Tk\n"
    "MTLrAgMBAAACARAwCwYJKoEcz1UBgxECMBwGCCqBHM9VAWgCBBDwqvBQIsGV0EVj\n"
    "sshE+WUUBIGQR0lBpFGHeGUWyiXGcjv7khJZ2hZ/KgEm7XlaA1PPNeRfgTPpiVGT\n"
    "zNbDsPMKHnH8nFsTg75UKvW/Mosxj+GB22HMlk4pJuSqbGE3ELNvsO/vZQ57ctJw\n"
    "i09VTjUf6QMKpSopWpTdhJGml5Q+rOgHPk4CJ1eEGr5aEmDIcE/N3YK27apeoaTV\n"
    "EkJmCsaADNtr\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n"
)
GMSSL_PUB = (
    "51708A5074D8E03D1BC212281EA9DB546D0A6549ABB8DDC552012EE1B00C2D27"
    "A61A6CC8D1450288A298D44B2C0045BA5CB0DB2536C08EE6FDDD87C6B8F13C1E"
)


def test_encrypted_keys() -> None:
    prv, pub = mvt.import_key(GMSSL_KEY, passphrase="P@ssw0rd")
    assert pub == GMSSL_PUB and prv is not None
    assert mvt.import_key(GMSSL_KEY.encode(), passphrase=b"P@ssw0rd") == (prv, pub)
    for scheme in ("sm3-sm4", "sha256-aes256", "sha256-sm4"):
        for form in ("pem", "der"):
            enc = mvt.export_private_key(PRV, form=form, passphrase="口令", scheme=scheme, iterations=100)
            if form == "pem":
                assert isinstance(enc, str) and enc.startswith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")
            assert mvt.import_key(enc, passphrase="口令") == (PRV, PUB)
    # A key that is not encrypted reads with or without a passphrase.
    assert mvt.import_key(PKCS8_PEM, passphrase="unused") == (PRV, PUB)
    with pytest.raises(ValueError):
        mvt.export_private_key(PRV, passphrase="x", scheme="des")


def test_encrypted_key_errors() -> None:
    cases = [
        (lambda: mvt.import_key(GMSSL_KEY), -3114, "不支持加密的私钥!"),
        (lambda: mvt.import_key(GMSSL_KEY, passphrase="wrong"), -3118, "私钥口令不正确!"),
        (lambda: mvt.export_private_key(PRV, passphrase="x", iterations=-1), -3123, "迭代次数参数传入错误!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert (e.value.status, e.value.message) == (status, message)


# --- identities ---------------------------------------------------------------------

ID_LENGTHS = [0, 1, 16, 20, 8190, 8191]


def _identity(n: int) -> bytes:
    return bytes((i * 7 + n) % 256 for i in range(n))


def test_any_identity_through_every_call() -> None:
    prv, pub = mvt.keygen()
    ids = [_identity(n) for n in ID_LENGTHS]
    sigs = []
    for uid in ids:
        sig = mvt.sign(prv, pub, b"identity", user_id=uid)
        sigs.append(sig)
        assert mvt.verify(pub, b"identity", sig, user_id=uid)
        assert not mvt.verify(pub, b"identity", sig, user_id=uid + b"x" if len(uid) < 8191 else uid[:-1])
        with mvt.KeptKey(pub, prv, user_id=uid) as key, mvt.KeptKey(pub, user_id=uid) as public:
            assert public.verify(b"identity", sig) and mvt.verify(pub, b"identity", key.sign(b"identity"), user_id=uid)
            assert all(public.verify_batch([b"a", b""], key.sign_batch([b"a", b""])))
            assert mvt.verify(pub, b"", key.sign(b""), user_id=uid)
    assert mvt.verify_batch([pub] * len(ids), [b"identity"] * len(ids), sigs, user_ids=ids) == [True] * len(ids)
    assert mvt.verify_batch([pub] * len(ids), [b"identity"] * len(ids), sigs[1:] + sigs[:1], user_ids=ids) == [
        False
    ] * len(ids)
    # None the default, "" the empty ID, in the batch too.
    default, empty = mvt.sign(prv, pub, b"m"), mvt.sign(prv, pub, b"m", user_id="")
    assert mvt.verify_batch([pub] * 4, [b"m"] * 4, [default, empty, empty, default], user_ids=[None, "", None, ""]) == [
        True,
        True,
        False,
        False,
    ]
    # A str is its UTF-8 bytes.
    assert mvt.verify(pub, b"m", mvt.sign(prv, pub, b"m", user_id="身份"), user_id="身份".encode("utf-8"))


@needs_openssl
@pytest.mark.parametrize("n", [0, 1, 16, 20, 8190])
def test_identities_agree_with_openssl(tmp_path: Path, n: int) -> None:
    # OpenSSL takes identities up to 8190 bytes (hexdistid: any bytes).
    prv, pub = mvt.keygen()
    (tmp_path / "prv.pem").write_text(mvt.export_private_key(prv, pub))
    (tmp_path / "pub.pem").write_text(mvt.export_public_key(pub))
    (tmp_path / "msg").write_bytes(b"message")
    uid = _identity(n)
    opt = ["-pkeyopt", "hexdistid:" + uid.hex()]
    raw = ["pkeyutl", "-rawin", "-digest", "sm3", "-in", str(tmp_path / "msg")]
    (tmp_path / "sig").write_bytes(mvt.signature_to_der(mvt.sign(prv, pub, b"message", user_id=uid)))
    out = openssl([*raw, "-verify", "-pubin", "-inkey", str(tmp_path / "pub.pem"), "-sigfile", str(tmp_path / "sig"), *opt])
    assert b"Signature Verified Successfully" in out
    theirs = mvt.signature_from_der(openssl([*raw, "-sign", "-inkey", str(tmp_path / "prv.pem"), *opt]))
    assert mvt.verify(pub, b"message", theirs, user_id=uid)
    assert mvt.verify_batch([pub], [b"message"], [theirs], user_ids=[uid]) == [True]
    with mvt.KeptKey(pub, user_id=uid) as key:
        assert key.verify(b"message", theirs)
    assert mvt.verify(pub, b"message", theirs, user_id=None) == (uid == b"1234567812345678")


def test_sign_refuses_keys_that_are_not_one_pair() -> None:
    prv, pub = mvt.keygen()
    other, _ = mvt.keygen()
    not_hex = "G" + prv[1:]
    cases = [
        (lambda: mvt.sign(not_hex, pub, b"m"), -3102, "密钥参数传入错误，不是十六进制文本!"),
        (lambda: mvt.sign(prv, pub[:127] + "g", b"m"), -3102, "密钥参数传入错误，不是十六进制文本!"),
        (lambda: mvt.sign(other, pub, b"m"), -3112, "公钥与私钥不匹配!"),
        (lambda: mvt.sign(pub[:64], pub, b"m"), -3112, "公钥与私钥不匹配!"),
        # Through the kept key: an empty message, an ID the one-shot call does not take.
        (lambda: mvt.sign(other, pub, b""), -3018, "私钥与公钥不匹配!"),
        (lambda: mvt.sign(not_hex, pub, b"m", user_id="short"), -3102, "密钥参数传入错误，不是十六进制文本!"),
        (lambda: mvt.sign(other, pub, b"m", user_id="short"), -3018, "私钥与公钥不匹配!"),
        (lambda: mvt.KeptKey(pub, other), -3018, "私钥与公钥不匹配!"),
    ]
    for call, status, message in cases:
        with pytest.raises(mvt.Error) as e:
            call()
        assert (e.value.status, e.value.message) == (status, message)
        assert e.value.explanation in str(e.value) and "key" in e.value.explanation


def test_export_forms_are_typed_by_their_literal() -> None:
    import typing

    for fn in (mvt.export_public_key, mvt.export_private_key):
        returns = {typing.get_type_hints(o)["form"]: typing.get_type_hints(o)["return"] for o in typing.get_overloads(fn)}
        assert returns[typing.Literal["pem"]] is str and returns[typing.Literal["der"]] is bytes, fn.__name__
    prv, pub = mvt.keygen()
    assert isinstance(mvt.export_public_key(pub), str) and isinstance(mvt.export_public_key(pub, "der"), bytes)
    assert isinstance(mvt.export_private_key(prv, form="der"), bytes)
    assert isinstance(mvt.export_private_key(prv, pub, "pem"), str)


def test_certificate_key(tmp_path: Path) -> None:
    if shutil.which("openssl") is None:
        pytest.skip("no openssl command")
    key, cert = tmp_path / "k.pem", tmp_path / "c.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out", str(key)],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", "-new", "-key", str(key), "-sm3", "-subj", "/CN=t", "-days", "1",
                    "-out", str(cert)], check=True, capture_output=True)
    prv, pub = mvt.import_key(key.read_text())
    assert mvt.import_key(cert.read_text()) == (None, pub)


# RFC 8998 Appendix A.1 (SM4-GCM) and OpenSSL's SM4-CTR test data
# (test/recipes/30-test_evp_data/evpciph_sm4.txt).
GCM_KEY = bytes.fromhex("0123456789abcdeffedcba9876543210")
GCM_IV = bytes.fromhex("00001234567800000000abcd")
GCM_AAD = bytes.fromhex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
GCM_PLAIN = bytes.fromhex("".join(c * 16 for c in "abcdefea"))
GCM_CT = bytes.fromhex(
    "17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735"
    "d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf98c397b4024a2691233b8d"
)
GCM_TAG = bytes.fromhex("83de3541e4c2b58177e065a9bf7b62ec")
CTR_CT = bytes.fromhex(
    "c2b4759e78ac3cf43d0852f4e8d5f9fd7256e8a5fcb65a350ee00630912e4449"
    "2a0b17e1b85b060d0fba612d8a95831638b361fd5ffacd942f081485a83ca35d"
)


def test_sm4_gcm_and_ctr_known_answers() -> None:
    assert mvt.sm4_gcm_encrypt(GCM_KEY, GCM_IV, GCM_PLAIN, GCM_AAD) == GCM_CT + GCM_TAG
    assert mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV, bytearray(GCM_CT + GCM_TAG), memoryview(GCM_AAD)) == GCM_PLAIN
    assert mvt.sm4_gcm_encrypt(GCM_KEY, GCM_IV, GCM_PLAIN, GCM_AAD, tag_len=12) == GCM_CT + GCM_TAG[:12]
    assert mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV, GCM_CT + GCM_TAG[:12], GCM_AAD, tag_len=12) == GCM_PLAIN
    assert mvt.sm4_ctr(GCM_KEY, GCM_KEY, GCM_PLAIN) == CTR_CT
    assert mvt.sm4_ctr(GCM_KEY, GCM_KEY, CTR_CT[:37]) == GCM_PLAIN[:37]
    assert mvt.sm4_gcm_decrypt(GCM_KEY, b"\x01", mvt.sm4_gcm_encrypt(GCM_KEY, b"\x01", b"")) == b""


@pytest.mark.parametrize(
    "call, status, message",
    [
        (lambda: mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV, GCM_CT + GCM_TAG), -3205, "sm4认证失败!"),
        (lambda: mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV[:11], GCM_CT + GCM_TAG, GCM_AAD), -3205, "sm4认证失败!"),
        (lambda: mvt.sm4_gcm_encrypt(GCM_KEY, b"", GCM_PLAIN), -3202, "sm4_iv长度不正确!"),
        (lambda: mvt.sm4_gcm_encrypt(GCM_KEY, GCM_IV, GCM_PLAIN, tag_len=11), -3203, "sm4_tag长度不正确!"),
        (lambda: mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV, GCM_CT, tag_len=6), -3203, "sm4_tag长度不正确!"),
    ],
)
def test_sm4_gcm_refusals(call: Callable[[], Any], status: int, message: str) -> None:
    with pytest.raises(mvt.Error) as e:
        call()
    assert (e.value.status, e.value.message) == (status, message)
    assert e.value.explanation.startswith("SM4")


def test_sm4_gcm_and_ctr_argument_checks() -> None:
    with pytest.raises(ValueError):
        mvt.sm4_gcm_encrypt(GCM_KEY[:15], GCM_IV, b"")
    with pytest.raises(ValueError):
        mvt.sm4_ctr(GCM_KEY, GCM_IV, b"")
    with pytest.raises(ValueError):
        mvt.sm4_gcm_decrypt(GCM_KEY, GCM_IV, b"short")
    with pytest.raises(TypeError):
        mvt.sm4_gcm_encrypt(GCM_KEY, GCM_IV, "text")  # type: ignore[arg-type]
