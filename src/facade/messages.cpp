// The one map from a facade failure to its legacy status and message.
#include "facade/messages.h"

#include "codec/codec.h"

namespace mvt::facade {
namespace {

namespace msg {
// These arrays have static storage, so a pointer to one stays valid after report_of returns and is
// never freed. The texts are part of what a caller sees: several failures share a status and are
// told apart by the text alone.
constexpr char kNull[] = "参数传入错误，不能为NULL!";
constexpr char kPlainLen[] = "明文长度不正确!";
constexpr char kCipherLen[] = "密文长度不正确!";
constexpr char kMsgLen[] = "消息长度不正确!";

constexpr char kPubKeyNull[] = "pub_key参数传入错误，不能为NULL!";
constexpr char kPubKeyShort[] = "pub_key参数传入错误，长度不为128!";
// Serves both sm4_key_null (-3003) and cbc_key_null (-3010), so an edit here changes what two
// failures say.
constexpr char kSm4KeyNull[] = "sm4_key参数传入错误，不能为NULL!";
constexpr char kSm4KeyShort[] = "sm4_key参数传入错误，长度不为32!";
constexpr char kSm4IvNull[] = "sm4_iv参数传入错误，不能为NULL!";
constexpr char kSm4IvShort[] = "sm4_iv参数传入错误，长度不为32!";

// Four failures share this text; their statuses -1, -3005, -3006 and -3014 tell them apart.
constexpr char kSm4Decrypt[] = "sm4解密失败!";
// Ends in a full-width exclamation mark, as kEncrypt does, where the other texts end in an ASCII
// one. Making them alike would change the bytes a caller receives.
constexpr char kBase64Decode[] = "base64解码失败！";

constexpr char kPrvKeyNull[] = "私钥参数传入错误，不能为NULL!";
constexpr char kPrvKeyShort[] = "私钥参数传入错误，长度不为64!";
constexpr char kSm2PubKeyNull[] = "公钥参数传入错误，不能为NULL!";
// In the key conversions this means fewer than 128 characters: read_pub_text accepts a longer text
// and reads its first 128.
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
// The upper bound is n-2 because SM2 signing inverts 1 + d modulo n, and d = n-1 would make that
// zero.
constexpr char kPrvKeyRange[] = "私钥参数传入错误，不在[1, n-2]范围内!";
constexpr char kKeyMismatch[] = "公钥与私钥不匹配!";
constexpr char kPemArmour[] = "PEM格式不正确!";
// Returned when an encrypted key, in DER as well as PEM, reaches import_der without a passphrase.
// The same key given to import_key_pass is decrypted instead.
constexpr char kPemEncrypted[] = "不支持加密的私钥!";
constexpr char kOutputSmall[] = "输出缓冲区长度不足!";
constexpr char kCipherPrefix[] = "密文格式不正确，首字节不是04!";
constexpr char kPubKeyPoint[] = "公钥参数传入错误，不是曲线上的点!";
constexpr char kKeyPair[] = "私钥与公钥不匹配!";
constexpr char kOverlap[] = "输出缓冲区与输入重叠!";
constexpr char kBatchCount[] = "批量个数不正确!";

// Encrypted private keys.
constexpr char kPassWrong[] = "私钥口令不正确!";
constexpr char kPbes2Algorithm[] = "加密私钥算法不支持!";
constexpr char kPbes2Params[] = "加密私钥参数不正确!";
constexpr char kPassLen[] = "口令参数传入错误，长度不正确!";
constexpr char kPbes2Scheme[] = "加密方案参数传入错误!";
// A negative count gets this text. Zero is no error: export_private_key_encrypted takes it as
// kPbes2DefaultIterations.
constexpr char kIterations[] = "迭代次数参数传入错误!";
constexpr char kPlatformCipher[] = "平台密码算法调用失败!";
// SM4's authenticated modes.
constexpr char kSm4Null[] = "sm4参数传入错误，不能为NULL!";
constexpr char kSm4IvLen[] = "sm4_iv长度不正确!";
constexpr char kSm4TagLen[] = "sm4_tag长度不正确!";
constexpr char kSm4DataLen[] = "sm4数据长度不正确!";
constexpr char kSm4Auth[] = "sm4认证失败!";
constexpr char kSm4GcmState[] = "sm4_gcm状态不正确!";
}  // namespace msg

}  // namespace

// A switch, not a table indexed by the enum: each failure names its own
// case, so no row can slide into a neighbour's place, and a failure without
// its case does not compile (-Wswitch).
Report report_of(Failure f, Status cause) noexcept {
    // There is no default label on purpose: one would silence -Wswitch and let a new failure
    // through without its case. The second argument, cause, matters to the base64 case alone.
    switch (f) {
        case Failure::null_argument:
            return {-3000, msg::kNull};
        // The three length failures share -3002 and differ in text only.
        case Failure::plain_len:
            return {-3002, msg::kPlainLen};
        case Failure::cipher_len:
            return {-3002, msg::kCipherLen};
        case Failure::msg_len:
            return {-3002, msg::kMsgLen};
        // A status need not name one failure: -3003 is also sm4_key_null and prv_key_null, and
        // -3005 below is also sm4_key_short, prv_key_short and sm4_padding_byte.
        case Failure::envelope_key_null:
            return {-3003, msg::kPubKeyNull};
        case Failure::envelope_key_short:
            return {-3005, msg::kPubKeyShort};
        case Failure::sm4_key_null:
            return {-3003, msg::kSm4KeyNull};
        case Failure::sm4_key_short:
            return {-3005, msg::kSm4KeyShort};
        // For CBC the status gives the kind of error, -3010 for null and -3011 for short, and the
        // text says whether the key or the IV is meant.
        case Failure::cbc_key_null:
            return {-3010, msg::kSm4KeyNull};
        case Failure::cbc_key_short:
            return {-3011, msg::kSm4KeyShort};
        case Failure::cbc_iv_null:
            return {-3010, msg::kSm4IvNull};
        case Failure::cbc_iv_short:
            return {-3011, msg::kSm4IvShort};
        case Failure::prv_key_null:
            return {-3003, msg::kPrvKeyNull};
        case Failure::prv_key_short:
            return {-3005, msg::kPrvKeyShort};
        case Failure::pub_key_null:
            return {-3004, msg::kSm2PubKeyNull};
        case Failure::pub_key_short:
            return {-3006, msg::kSm2PubKeyShort};
        case Failure::signature_null:
            return {-3007, msg::kSignNull};
        // Shares its status with signature_null and its text with signature_size, so it takes both
        // to identify it.
        case Failure::signature_short:
            return {-3007, msg::kSignSize};
        case Failure::signature_size:
            return {-3008, msg::kSignSize};
        case Failure::user_id:
            return {-3009, msg::kUserId};
        case Failure::too_long:
            return {-3012, msg::kTooLong};
        case Failure::no_memory:
            return {-3013, msg::kNoMemory};
        case Failure::cannot_sign:
            return {-3015, msg::kCannotSign};
        case Failure::no_random:
            return {-3016, msg::kNoRandom};
        // The one status that is not a constant: it is worked out from cause, so whoever reports
        // this failure must pass the Status the decoder gave.
        case Failure::base64:
            return {codec::base64_legacy_status(cause), msg::kBase64Decode};
        case Failure::sm4_nothing:
            return {-1, msg::kSm4Decrypt};
        case Failure::sm4_padding_byte:
            return {-3005, msg::kSm4Decrypt};
        case Failure::sm4_padding_long:
            return {-3006, msg::kSm4Decrypt};
        case Failure::sm4_not_blocks:
            return {-3014, msg::kSm4Decrypt};
        case Failure::hash:
            return {-1, msg::kHash};
        case Failure::verify:
            return {-1, msg::kVerify};
        case Failure::encrypt:
            return {-1, msg::kEncrypt};
        case Failure::decrypt:
            return {-1, msg::kDecrypt};
        // From here down each constant status belongs to a single failure, and a new one needs a
        // number not yet taken.
        case Failure::form:
            return {-3101, msg::kForm};
        case Failure::key_text_hex:
            return {-3102, msg::kKeyTextHex};
        case Failure::der_length:
            return {-3103, msg::kDerLength};
        case Failure::der_structure:
            return {-3104, msg::kDerStructure};
        case Failure::der_trailing:
            return {-3105, msg::kDerTrailing};
        case Failure::der_integer:
            return {-3106, msg::kDerInteger};
        case Failure::key_algorithm:
            return {-3107, msg::kKeyAlgorithm};
        case Failure::key_version:
            return {-3108, msg::kKeyVersion};
        // Length or leading byte fits no known encoding, such as 65 bytes starting with 05. With
        // 04 in front and the point off the curve, read_point gives point_invalid instead, as it
        // does for a hybrid point whose parity bit disagrees with y.
        case Failure::point_format:
            return {-3109, msg::kPointFormat};
        case Failure::point_invalid:
            return {-3110, msg::kPointInvalid};
        // Also covers the length of a stored d: private_key_texts pads 31 bytes on the left with a
        // zero, but refuses 33 bytes even if the first is zero.
        case Failure::prv_key_range:
            return {-3111, msg::kPrvKeyRange};
        case Failure::key_mismatch:
            return {-3112, msg::kKeyMismatch};
        case Failure::pem_armour:
            return {-3113, msg::kPemArmour};
        case Failure::pem_encrypted:
            return {-3114, msg::kPemEncrypted};
        // PEM output needs one byte more than the length emit returns, for the terminating zero. A
        // text of n characters in a buffer of n bytes therefore ends here, with nothing written.
        case Failure::output_small:
            return {-3115, msg::kOutputSmall};
        case Failure::cipher_prefix:
            return {-3116, msg::kCipherPrefix};
        case Failure::pub_key_point:
            return {-3017, msg::kPubKeyPoint};
        case Failure::key_pair:
            return {-3018, msg::kKeyPair};
        case Failure::batch_count:
            return {-3019, msg::kBatchCount};
        case Failure::overlap:
            return {-3117, msg::kOverlap};
        case Failure::pass_wrong:
            return {-3118, msg::kPassWrong};
        case Failure::pbes2_algorithm:
            return {-3119, msg::kPbes2Algorithm};
        case Failure::pbes2_params:
            return {-3120, msg::kPbes2Params};
        case Failure::pass_len:
            return {-3121, msg::kPassLen};
        case Failure::pbes2_scheme:
            return {-3122, msg::kPbes2Scheme};
        case Failure::iterations:
            return {-3123, msg::kIterations};
        case Failure::platform_cipher:
            return {-3124, msg::kPlatformCipher};
        case Failure::sm4_null:
            return {-3201, msg::kSm4Null};
        case Failure::sm4_iv_len:
            return {-3202, msg::kSm4IvLen};
        case Failure::sm4_tag_len:
            return {-3203, msg::kSm4TagLen};
        case Failure::sm4_data_len:
            return {-3204, msg::kSm4DataLen};
        case Failure::sm4_auth:
            return {-3205, msg::kSm4Auth};
        case Failure::sm4_gcm_state:
            return {-3206, msg::kSm4GcmState};
    }
    // Kept outside the switch so that the compiler's check stays on. The text is null here, so a
    // caller passing a raw number must test it before use.
    return {0, nullptr};  // a number past the last failure (messages.h)
}

}  // namespace mvt::facade
