"""English explanations of the library's failures: one table, keyed by the
status and the library's own message (one status can mean several failures;
the message tells them apart). :attr:`morvetilcane.Error.explanation` reads
it."""
from __future__ import annotations

from typing import Dict, Tuple

_B64 = "base64解码失败！"
_SM4 = "sm4解密失败!"

EXPLANATIONS: Dict[Tuple[int, str], str] = {
    (-3000, "参数传入错误，不能为NULL!"): "a required argument is missing (null)",
    (-3002, "明文长度不正确!"): "the plaintext is empty",
    (-3002, "密文长度不正确!"): "the ciphertext is empty or too short",
    (-3002, "消息长度不正确!"): "the message is empty",
    (-3003, "pub_key参数传入错误，不能为NULL!"): "the public-key text is missing",
    (-3005, "pub_key参数传入错误，长度不为128!"): "the public-key text is shorter than 128 characters",
    (-3003, "sm4_key参数传入错误，不能为NULL!"): "the SM4 key is missing",
    (-3005, "sm4_key参数传入错误，长度不为32!"): "the SM4 key text is shorter than 32 hex characters",
    (-3010, "sm4_key参数传入错误，不能为NULL!"): "the SM4 key is missing",
    (-3011, "sm4_key参数传入错误，长度不为32!"): "the SM4 key text is shorter than 32 hex characters",
    (-3010, "sm4_iv参数传入错误，不能为NULL!"): "the SM4 IV is missing",
    (-3011, "sm4_iv参数传入错误，长度不为32!"): "the SM4 IV text is shorter than 32 hex characters",
    (-3003, "私钥参数传入错误，不能为NULL!"): "a private key is needed (this key has only its public part)",
    (-3005, "私钥参数传入错误，长度不为64!"): "the private-key text is shorter than 64 hex characters",
    (-3004, "公钥参数传入错误，不能为NULL!"): "the public-key text is missing",
    (-3006, "公钥参数传入错误，长度不为128!"): "the public-key text is shorter than 128 hex characters",
    (-3007, "签名参数传入错误，不能为NULL!"): "the signature is missing",
    (-3007, "签名参数传入错误，签名数据长度不对!"): "the signature text is too short",
    (-3008, "签名参数传入错误，签名数据长度不对!"): "the signature is not 64 bytes (r || s)",
    (-3009, "签名参数传入错误，userid长度不为16个字符!"): "the user ID must be empty or exactly 16 bytes",
    (-3012, "明文长度超出上限!"): "the input is too large: its result would not fit in the library's int",
    (-3013, "内存分配失败!"): "the library could not allocate memory",
    (-3015, "私钥参数传入错误，不能用于签名!"): "the private key is outside [1, n - 2] and cannot sign",
    (-3016, "随机数生成失败!"): "the operating system's random generator failed",
    (-3017, "公钥参数传入错误，不是曲线上的点!"): "the public key is not a point of the SM2 curve",
    (-3018, "私钥与公钥不匹配!"): "the private key does not belong to the public key",
    (-2, _B64): "not Base64: more than two '=' characters",
    (-3, _B64): "not Base64: a character outside the alphabet (a line break too)",
    (-4, _B64): "not Base64: a character after '='",
    (-5, _B64): "not canonical Base64: the text is not whole groups of four characters",
    (-6, _B64): "not canonical Base64: bits set under the padding",
    (-1, _SM4): "SM4 decryption: nothing to decrypt",
    (-3005, _SM4): "SM4 decryption: the padding is wrong (wrong key or damaged ciphertext)",
    (-3006, _SM4): "SM4 decryption: the padding is wrong (wrong key or damaged ciphertext)",
    (-3014, _SM4): "SM4 decryption: the ciphertext is not a whole number of 16-byte blocks",
    (-1, "生成hash失败!"): "the identity digest could not be computed",
    (-1, "验签失败!"): "the signature does not verify",
    (-1, "加密失败！"): "encryption failed: the public key is not a point of the SM2 curve",
    (-1, "解密失败!"): "decryption failed: damaged ciphertext or another key's",
    (-3101, "格式参数传入错误，不是DER或PEM!"): "the form must be DER or PEM",
    (-3102, "密钥参数传入错误，不是十六进制文本!"): "the key text is not hexadecimal",
    (-3103, "DER长度编码不正确!"): "bad DER: a length is not in its shortest definite form",
    (-3104, "DER结构不正确!"): "bad DER: an element is missing or unexpected",
    (-3105, "DER数据后有多余字节!"): "bad DER: bytes after the structure",
    (-3106, "DER整数不正确!"): "bad DER: an integer is not minimal, not positive or longer than 32 bytes",
    (-3107, "密钥算法不是SM2!"): "the key is not an SM2 key (id-ecPublicKey on the SM2 curve)",
    (-3108, "密钥版本不正确!"): "the key's version is not supported",
    (-3109, "公钥格式不正确!"): "the point is in an unknown format",
    (-3110, "点不在SM2曲线上!"): "the point is not on the SM2 curve",
    (-3111, "私钥参数传入错误，不在[1, n-2]范围内!"): "the private key is outside [1, n - 2]",
    (-3112, "公钥与私钥不匹配!"): "the public key does not belong to the private key",
    (-3113, "PEM格式不正确!"): "no PEM key block, or a damaged one",
    (-3114, "不支持加密的私钥!"): "encrypted private keys are not supported: decrypt it first (openssl pkey)",
    (-3115, "输出缓冲区长度不足!"): "the output buffer is too small",
    (-3116, "密文格式不正确，首字节不是04!"): "the ciphertext does not start with 04",
    (-3117, "输出缓冲区与输入重叠!"): "the output buffer overlaps the input",
    (-3201, "sm4参数传入错误，不能为NULL!"): "SM4: a key, IV, tag or data buffer is missing",
    (-3202, "sm4_iv长度不正确!"): "SM4: the IV or nonce length is not allowed",
    (-3203, "sm4_tag长度不正确!"): "SM4: the tag length is not allowed",
    (-3204, "sm4数据长度不正确!"): "SM4: the data or AAD is longer than the mode allows",
    (-3205, "sm4认证失败!"): "SM4: the tag does not match (wrong key, IV or AAD, or changed data)",
    (-3206, "sm4_gcm状态不正确!"): "SM4-GCM: a streaming call out of order",
}


def explain(status: int, message: str) -> str:
    """The English explanation of a failure, or a plain "status N" for one
    the table does not know."""
    return EXPLANATIONS.get((status, message), f"the library reported status {status}")
