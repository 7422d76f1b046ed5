// The facade's status codes and the fixed UTF-8 messages that pubErrmsg points
// at. Callers compare these texts byte for byte: the full-width comma (U+FF0C)
// and the mix of '!' and the full-width '！' (U+FF01) are part of them.
#pragma once

#include <atomic>

#include "morvetilcane.h"

namespace mvt::facade {

// Status codes of the facade's own checks.
inline constexpr int kNullArgument = -3000;
inline constexpr int kBadLength = -3002;
inline constexpr int kNullKey = -3003;        // envelope pub_key, ECB key, SM2 private key
inline constexpr int kNullPubKey = -3004;     // SM2 public key
inline constexpr int kShortKey = -3005;       // envelope pub_key, ECB key, SM2 private key
inline constexpr int kShortPubKey = -3006;    // SM2 public key
inline constexpr int kBadSignature = -3007;   // null or shorter than 8 characters
inline constexpr int kSignatureSize = -3008;  // not decoding to 64 bytes
inline constexpr int kBadUserId = -3009;
inline constexpr int kCbcNullKey = -3010;
inline constexpr int kCbcShortKey = -3011;
inline constexpr int kTooLong = -3012;     // plain_len + 16 (+ 97) or its Base64 length beyond int
inline constexpr int kNoMemory = -3013;    // a working buffer could not be had
inline constexpr int kCannotSign = -3015;  // 1 + d = 0 mod n
inline constexpr int kNoRandom = -3016;    // the operating system's generator failed
inline constexpr int kSm2Failed = -1;      // SM2 verification or decryption failed

namespace msg {
inline constexpr char kNull[] = "参数传入错误，不能为NULL!";
inline constexpr char kPlainLen[] = "明文长度不正确!";
inline constexpr char kCipherLen[] = "密文长度不正确!";
inline constexpr char kMsgLen[] = "消息长度不正确!";

inline constexpr char kPubKeyNull[] = "pub_key参数传入错误，不能为NULL!";
inline constexpr char kPubKeyShort[] = "pub_key参数传入错误，长度不为128!";
inline constexpr char kSm4KeyNull[] = "sm4_key参数传入错误，不能为NULL!";
inline constexpr char kSm4KeyShort[] = "sm4_key参数传入错误，长度不为32!";
inline constexpr char kSm4IvNull[] = "sm4_iv参数传入错误，不能为NULL!";
inline constexpr char kSm4IvShort[] = "sm4_iv参数传入错误，长度不为32!";

inline constexpr char kSm4Encrypt[] = "sm4加密失败!";
inline constexpr char kSm4Decrypt[] = "sm4解密失败!";
inline constexpr char kSm4Base64[] = "sm4密文转base64码失败！";
inline constexpr char kBase64Decode[] = "base64解码失败！";

inline constexpr char kPrvKeyNull[] = "私钥参数传入错误，不能为NULL!";
inline constexpr char kPrvKeyShort[] = "私钥参数传入错误，长度不为64!";
inline constexpr char kSm2PubKeyNull[] = "公钥参数传入错误，不能为NULL!";
inline constexpr char kSm2PubKeyShort[] = "公钥参数传入错误，长度不为128!";
inline constexpr char kSignNull[] = "签名参数传入错误，不能为NULL!";
inline constexpr char kSignSize[] = "签名参数传入错误，签名数据长度不对!";
inline constexpr char kUserId[] = "签名参数传入错误，userid长度不为16个字符!";
inline constexpr char kHash[] = "生成hash失败!";
inline constexpr char kSignBase64[] = "签名生成base64失败!";
inline constexpr char kVerify[] = "验签失败!";
inline constexpr char kEncrypt[] = "加密失败！";
inline constexpr char kCipherBase64[] = "密文转base64码失败！";
inline constexpr char kDecrypt[] = "解密失败!";

// Our own failures, in the style of the others.
inline constexpr char kTooLong[] = "明文长度超出上限!";                   // -3012
inline constexpr char kNoMemory[] = "内存分配失败!";                      // -3013
inline constexpr char kCannotSign[] = "私钥参数传入错误，不能用于签名!";  // -3015
inline constexpr char kNoRandom[] = "随机数生成失败!";                    // -3016
}  // namespace msg

// Records the failure's message and returns its status. pubErrmsg is shared
// by every thread: a relaxed atomic store makes concurrent failures defined
// (the last store wins) and costs a plain store on x86.
inline int fail(int status, const char *message) noexcept {
    std::atomic_ref<const char *>(pubErrmsg).store(message, std::memory_order_relaxed);
    return status;
}

}  // namespace mvt::facade
