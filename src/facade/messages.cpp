// The one table from a facade failure to its legacy status and message.
#include "facade/messages.h"

namespace mvt::facade {
namespace {

namespace msg {
constexpr char kNull[] = "参数传入错误，不能为NULL!";
constexpr char kPlainLen[] = "明文长度不正确!";
constexpr char kCipherLen[] = "密文长度不正确!";
constexpr char kMsgLen[] = "消息长度不正确!";

constexpr char kPubKeyNull[] = "pub_key参数传入错误，不能为NULL!";
constexpr char kPubKeyShort[] = "pub_key参数传入错误，长度不为128!";
constexpr char kSm4KeyNull[] = "sm4_key参数传入错误，不能为NULL!";
constexpr char kSm4KeyShort[] = "sm4_key参数传入错误，长度不为32!";
constexpr char kSm4IvNull[] = "sm4_iv参数传入错误，不能为NULL!";
constexpr char kSm4IvShort[] = "sm4_iv参数传入错误，长度不为32!";

constexpr char kSm4Decrypt[] = "sm4解密失败!";
constexpr char kBase64Decode[] = "base64解码失败！";

constexpr char kPrvKeyNull[] = "私钥参数传入错误，不能为NULL!";
constexpr char kPrvKeyShort[] = "私钥参数传入错误，长度不为64!";
constexpr char kSm2PubKeyNull[] = "公钥参数传入错误，不能为NULL!";
constexpr char kSm2PubKeyShort[] = "公钥参数传入错误，长度不为128!";
constexpr char kSignNull[] = "签名参数传入错误，不能为NULL!";
constexpr char kSignSize[] = "签名参数传入错误，签名数据长度不对!";
constexpr char kUserId[] = "签名参数传入错误，userid长度不为16个字符!";
constexpr char kHash[] = "生成hash失败!";
constexpr char kVerify[] = "验签失败!";
constexpr char kEncrypt[] = "加密失败！";
constexpr char kDecrypt[] = "解密失败!";

// Our own failures, in the style of the others.
constexpr char kTooLong[] = "明文长度超出上限!";
constexpr char kNoMemory[] = "内存分配失败!";
constexpr char kCannotSign[] = "私钥参数传入错误，不能用于签名!";
constexpr char kNoRandom[] = "随机数生成失败!";
}  // namespace msg

// Indexed by Failure.
constexpr Report kReports[] = {
    {-3000, msg::kNull},            // null_argument
    {-3002, msg::kPlainLen},        // plain_len
    {-3002, msg::kCipherLen},       // cipher_len
    {-3002, msg::kMsgLen},          // msg_len
    {-3003, msg::kPubKeyNull},      // envelope_key_null
    {-3005, msg::kPubKeyShort},     // envelope_key_short
    {-3003, msg::kSm4KeyNull},      // sm4_key_null
    {-3005, msg::kSm4KeyShort},     // sm4_key_short
    {-3010, msg::kSm4KeyNull},      // cbc_key_null
    {-3011, msg::kSm4KeyShort},     // cbc_key_short
    {-3010, msg::kSm4IvNull},       // cbc_iv_null
    {-3011, msg::kSm4IvShort},      // cbc_iv_short
    {-3003, msg::kPrvKeyNull},      // prv_key_null
    {-3005, msg::kPrvKeyShort},     // prv_key_short
    {-3004, msg::kSm2PubKeyNull},   // pub_key_null
    {-3006, msg::kSm2PubKeyShort},  // pub_key_short
    {-3007, msg::kSignNull},        // signature_null
    {-3007, msg::kSignSize},        // signature_short
    {-3008, msg::kSignSize},        // signature_size
    {-3009, msg::kUserId},          // user_id
    {-3012, msg::kTooLong},         // too_long
    {-3013, msg::kNoMemory},        // no_memory
    {-3015, msg::kCannotSign},      // cannot_sign
    {-3016, msg::kNoRandom},        // no_random
    {-2, msg::kBase64Decode},       // base64_too_many_pads
    {-3, msg::kBase64Decode},       // base64_bad_char
    {-4, msg::kBase64Decode},       // base64_after_pad
    {-5, msg::kBase64Decode},       // base64_partial_group
    {-6, msg::kBase64Decode},       // base64_pad_bits
    {-1, msg::kSm4Decrypt},         // sm4_nothing
    {-3005, msg::kSm4Decrypt},      // sm4_padding_byte
    {-3006, msg::kSm4Decrypt},      // sm4_padding_long
    {-3014, msg::kSm4Decrypt},      // sm4_not_blocks
    {-1, msg::kHash},               // hash
    {-1, msg::kVerify},             // verify
    {-1, msg::kEncrypt},            // encrypt
    {-1, msg::kDecrypt},            // decrypt
};
static_assert(sizeof kReports / sizeof kReports[0] == static_cast<int>(Failure::decrypt) + 1);

}  // namespace

Report report_of(Failure f) noexcept { return kReports[static_cast<int>(f)]; }

}  // namespace mvt::facade
