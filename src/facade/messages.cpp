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

// The key, signature and ciphertext forms.
constexpr char kForm[] = "格式参数传入错误，不是DER或PEM!";
constexpr char kKeyTextHex[] = "密钥参数传入错误，不是十六进制文本!";
constexpr char kDerLength[] = "DER长度编码不正确!";
constexpr char kDerStructure[] = "DER结构不正确!";
constexpr char kDerTrailing[] = "DER数据后有多余字节!";
constexpr char kDerInteger[] = "DER整数不正确!";
constexpr char kKeyAlgorithm[] = "密钥算法不是SM2!";
constexpr char kKeyVersion[] = "密钥版本不正确!";
constexpr char kPointFormat[] = "公钥格式不正确!";
constexpr char kPointInvalid[] = "点不在SM2曲线上!";
constexpr char kPrvKeyRange[] = "私钥参数传入错误，不在[1, n-2]范围内!";
constexpr char kKeyMismatch[] = "公钥与私钥不匹配!";
constexpr char kPemArmour[] = "PEM格式不正确!";
constexpr char kPemEncrypted[] = "不支持加密的私钥!";
constexpr char kOutputSmall[] = "输出缓冲区长度不足!";
constexpr char kCipherPrefix[] = "密文格式不正确，首字节不是04!";
constexpr char kPubKeyPoint[] = "公钥参数传入错误，不是曲线上的点!";
constexpr char kKeyPair[] = "私钥与公钥不匹配!";
constexpr char kBatchCount[] = "批量个数不正确!";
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
    {-3101, msg::kForm},            // form
    {-3102, msg::kKeyTextHex},      // key_text_hex
    {-3103, msg::kDerLength},       // der_length
    {-3104, msg::kDerStructure},    // der_structure
    {-3105, msg::kDerTrailing},     // der_trailing
    {-3106, msg::kDerInteger},      // der_integer
    {-3107, msg::kKeyAlgorithm},    // key_algorithm
    {-3108, msg::kKeyVersion},      // key_version
    {-3109, msg::kPointFormat},     // point_format
    {-3110, msg::kPointInvalid},    // point_invalid
    {-3111, msg::kPrvKeyRange},     // prv_key_range
    {-3112, msg::kKeyMismatch},     // key_mismatch
    {-3113, msg::kPemArmour},       // pem_armour
    {-3114, msg::kPemEncrypted},    // pem_encrypted
    {-3115, msg::kOutputSmall},     // output_small
    {-3116, msg::kCipherPrefix},    // cipher_prefix
    {-3017, msg::kPubKeyPoint},     // pub_key_point
    {-3018, msg::kKeyPair},         // key_pair
    {-3019, msg::kBatchCount},      // batch_count
};
static_assert(sizeof kReports / sizeof kReports[0] == static_cast<int>(Failure::batch_count) + 1);

}  // namespace

Report report_of(Failure f) noexcept { return kReports[static_cast<int>(f)]; }

}  // namespace mvt::facade
