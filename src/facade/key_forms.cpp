// Key texts <-> SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo and SEC 1
// ECPrivateKey, in DER or PEM, exactly as OpenSSL 3 writes them:
//   SPKI   SEQUENCE { SEQUENCE { id-ecPublicKey, sm2 }, BIT STRING 04 || x || y }
//   PKCS#8 SEQUENCE { INTEGER 0, SEQUENCE { id-ecPublicKey, sm2 },
//                     OCTET STRING { SEC 1 without [0], with [1] } }
//   SEC 1  SEQUENCE { INTEGER 1, OCTET STRING d, [0] sm2, [1] BIT STRING 04 || x || y }
// and, read only, the subjectPublicKeyInfo of an X.509 certificate; PKCS #8
// encrypted under PBES2 (facade/pbes2.h) both ways with a passphrase.
// The structure of a private key's DER (tags, lengths, OIDs, the public
// point) is public; d itself is only copied, range-checked with masks and
// multiplied in constant time. Every buffer that held d is wiped.
#include <cstring>
#include <string_view>

#include "codec/codec.h"
#include "codec/der.h"
#include "codec/pem.h"
#include "common/buffer.h"
#include "common/ct.h"
#include "common/overlap.h"
#include "common/secure_wipe.h"
#include "facade/form_steps.h"
#include "facade/forms.h"
#include "facade/key_texts.h"
#include "facade/pbes2.h"
#include "sm2/sm2.h"

namespace mvt::facade {
namespace {

namespace der = codec::der;
using Bytes = std::span<const uint8_t>;

constexpr uint8_t kOidEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};  // 1.2.840.10045.2.1
constexpr uint8_t kOidSm2[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};    // 1.2.156.10197.1.301
constexpr uint8_t kOne[] = {0x01};
constexpr uint8_t kZero[] = {0x00};
// AlgorithmIdentifier { id-ecPublicKey, namedCurve sm2 }, whole.
constexpr uint8_t kAlgorithm[] = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                  0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};

enum class Kind { spki, pkcs8, sec1, certificate, encrypted };

constexpr std::string_view kLabelPublic = "PUBLIC KEY";
constexpr std::string_view kLabelPkcs8 = "PRIVATE KEY";
// The labels a key block may carry, in the order of Kind below; OpenSSL 3
// writes SEC 1 of an SM2 key as "SM2 PRIVATE KEY", others "EC PRIVATE KEY".
constexpr std::string_view kLabelEncrypted = "ENCRYPTED PRIVATE KEY";
constexpr std::string_view kLabels[] = {kLabelPublic, kLabelPkcs8, "EC PRIVATE KEY", "SM2 PRIVATE KEY",
                                        kLabelEncrypted};
constexpr Kind kLabelKinds[] = {Kind::spki, Kind::pkcs8, Kind::sec1, Kind::sec1, Kind::encrypted};
// A certificate's key is read when the text holds no key block.
constexpr std::string_view kLabelsCertificate[] = {"CERTIFICATE"};

struct Point {
    uint8_t x[32], y[32];
};

bool equal(Bytes a, Bytes b) noexcept { return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0; }

// Content of an AlgorithmIdentifier: id-ecPublicKey with the SM2 curve
// named. Explicit parameters, or none, are refused: nothing would say the
// curve is SM2's.
Result read_algorithm(Bytes alg) noexcept {
    der::Reader r(alg);
    Bytes oid, curve;
    MVT_TRY(status_result(r.read(der::kOid, oid)));
    if (!equal(oid, kOidEcPublicKey)) return Failure::key_algorithm;
    if (!r.next_is(der::kOid)) return Failure::key_algorithm;
    MVT_TRY(status_result(r.read(der::kOid, curve)));
    if (!equal(curve, kOidSm2)) return Failure::key_algorithm;
    return status_result(r.finish());
}

// The content of a public key's BIT STRING: uncompressed (04), compressed
// (02, 03) or hybrid (06, 07), as OpenSSL reads them; the point must be on
// the curve.
Result read_point(Point &p, Bytes bits) noexcept {
    // A key is whole bytes: no unused bits.
    if (bits.empty() || bits[0] != 0) return Failure::der_structure;
    const Bytes pt = bits.subspan(1);
    if (pt.size() == 65 && (pt[0] == 0x04 || pt[0] == 0x06 || pt[0] == 0x07)) {
        std::memcpy(p.x, pt.data() + 1, 32);
        std::memcpy(p.y, pt.data() + 33, 32);
        if (!ok(sm2::check_public_key(p.x, p.y))) return Failure::point_invalid;
        if (pt[0] != 0x04 && (p.y[31] & 1) != (pt[0] & 1)) return Failure::point_invalid;
        return 0;
    }
    if (pt.size() == 33 && (pt[0] == 0x02 || pt[0] == 0x03)) {
        std::memcpy(p.x, pt.data() + 1, 32);
        return ok(sm2::decompress_point(p.y, p.x, pt[0] == 0x03)) ? Result(0) : Result(Failure::point_invalid);
    }
    return Failure::point_format;
}

// What a SEC 1 ECPrivateKey holds. d is a view into the (wiped) input.
struct PrivateParts {
    Bytes d;
    bool has_point = false;
    Point point{};
};

// The content of an ECPrivateKey. Standing alone it must name the SM2 curve
// in [0]; inside PKCS #8 the algorithm names it, and [0] may repeat it.
Result read_ec_private_key(PrivateParts &k, Bytes content, bool in_pkcs8) noexcept {
    der::Reader r(content);
    Bytes version, params, pub;
    MVT_TRY(status_result(r.read(der::kInteger, version)));
    if (!equal(version, kOne)) return Failure::key_version;
    MVT_TRY(status_result(r.read(der::kOctetString, k.d)));
    if (r.next_is(der::kContext0)) {
        Bytes oid;
        MVT_TRY(status_result(r.read(der::kContext0, params)));
        // Parameters other than a named curve (explicit ECParameters, say)
        // name no SM2 key of ours, as in SPKI and PKCS #8.
        const Status named = der::read_whole(params, der::kOid, oid);
        if (named == Status::der_structure || (ok(named) && !equal(oid, kOidSm2))) return Failure::key_algorithm;
        MVT_TRY(status_result(named));
    } else if (!in_pkcs8) {
        return Failure::key_algorithm;
    }
    if (r.next_is(der::kContext1)) {
        Bytes bits;
        MVT_TRY(status_result(r.read(der::kContext1, pub)));
        MVT_TRY(status_result(der::read_whole(pub, der::kBitString, bits)));
        MVT_TRY(read_point(k.point, bits));
        k.has_point = true;
    }
    return status_result(r.finish());
}

// The key texts of a private key read from a file: d in [1, n - 2], and a
// stored public key equal to d G.
Result private_key_texts(const PrivateParts &k, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    // public: the length of the OCTET STRING is structure
    if (k.d.empty() || k.d.size() > 32) return Failure::prv_key_range;
    uint8_t d[32] = {0};
    WipeOnExit<uint8_t[32]> wipe_d(d);
    std::memcpy(d + 32 - k.d.size(), k.d.data(), k.d.size());
    Point derived;
    if (!ok(sm2::public_key_of(derived.x, derived.y, d))) return Failure::prv_key_range;
    if (k.has_point && std::memcmp(&derived, &k.point, sizeof derived) != 0) return Failure::key_mismatch;
    if (prv_key) codec::hex_encode(prv_key, d);
    codec::hex_encode(pub_key, {derived.x, 64});
    return 1;
}

Result import_spki(Bytes outer, uint8_t *pub_key) noexcept {
    der::Reader r(outer);
    Bytes alg, bits;
    MVT_TRY(status_result(r.read(der::kSequence, alg)));
    MVT_TRY(read_algorithm(alg));
    MVT_TRY(status_result(r.read(der::kBitString, bits)));
    MVT_TRY(status_result(r.finish()));
    Point p;
    MVT_TRY(read_point(p, bits));
    codec::hex_encode(pub_key, {p.x, 64});
    return 0;
}

Result import_pkcs8(Bytes outer, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    der::Reader r(outer);
    Bytes version, alg, priv, inner, attributes;
    MVT_TRY(status_result(r.read(der::kInteger, version)));
    // Version 1 (RFC 5958) is read too; its public key field is not.
    if (!equal(version, kZero) && !equal(version, kOne)) return Failure::key_version;
    MVT_TRY(status_result(r.read(der::kSequence, alg)));
    MVT_TRY(read_algorithm(alg));
    MVT_TRY(status_result(r.read(der::kOctetString, priv)));
    if (r.next_is(der::kContext0)) MVT_TRY(status_result(r.read(der::kContext0, attributes)));
    MVT_TRY(status_result(r.finish()));
    MVT_TRY(status_result(der::read_whole(priv, der::kSequence, inner)));
    PrivateParts k;
    MVT_TRY(read_ec_private_key(k, inner, true));
    return private_key_texts(k, prv_key, pub_key);
}

Result import_sec1(Bytes outer, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    PrivateParts k;
    MVT_TRY(read_ec_private_key(k, outer, false));
    return private_key_texts(k, prv_key, pub_key);
}

// A certificate's subjectPublicKeyInfo, read as any SPKI. Only the fields
// before it are walked; no signature, validity or extension is looked at.
Result import_certificate(Bytes outer, uint8_t *pub_key) noexcept {
    der::Reader r(outer);
    Bytes tbs, signature_algorithm, signature;
    MVT_TRY(status_result(r.read(der::kSequence, tbs)));
    MVT_TRY(status_result(r.read(der::kSequence, signature_algorithm)));
    MVT_TRY(status_result(r.read(der::kBitString, signature)));
    MVT_TRY(status_result(r.finish()));
    der::Reader t(tbs);
    Bytes field, spki;
    if (t.next_is(der::kContext0)) MVT_TRY(status_result(t.read(der::kContext0, field)));  // version
    MVT_TRY(status_result(t.read(der::kInteger, field)));                                  // serialNumber
    // signature, issuer, validity, subject
    for (int i = 0; i < 4; ++i) MVT_TRY(status_result(t.read(der::kSequence, field)));
    MVT_TRY(status_result(t.read(der::kSequence, spki)));
    return import_spki(spki, pub_key);
}

// Which structure a key's outer SEQUENCE holds, told by its first elements:
// after a first SEQUENCE, a BIT STRING (SPKI), an OCTET STRING (encrypted
// PKCS #8) or a SEQUENCE (a certificate's signatureAlgorithm).
Result kind_of(Bytes outer, Kind &kind) noexcept {
    der::Reader r(outer);
    if (r.next_is(der::kSequence)) {
        Bytes first;
        kind = Kind::spki;  // whose reader reports what is wrong otherwise
        if (ok(r.read(der::kSequence, first)))
            kind = r.next_is(der::kOctetString) ? Kind::encrypted
                   : r.next_is(der::kSequence)  ? Kind::certificate
                                                : Kind::spki;
        return 0;
    }
    Bytes version;
    MVT_TRY(status_result(r.read(der::kInteger, version)));
    if (r.next_is(der::kSequence))
        kind = Kind::pkcs8;
    else if (r.next_is(der::kOctetString))
        kind = Kind::sec1;
    else
        return Failure::der_structure;
    return 0;
}

// The bytes emit writes: the DER, or its PEM text and a zero byte.
std::size_t emitted_len(std::string_view label, std::size_t der_len, int form) noexcept {
    return form == kFormDer ? der_len : codec::pem::encoded_len(label, der_len) + 1;
}

// The DER, or its PEM armour, into out when out_len bytes hold it.
Result emit(Bytes der_bytes, std::string_view label, int form, uint8_t *out, int out_len) noexcept {
    const std::size_t text = codec::pem::encoded_len(label, der_bytes.size());
    const std::size_t need = emitted_len(label, der_bytes.size(), form);
    if (out_len < 0 || static_cast<std::size_t>(out_len) < need) return Failure::output_small;
    if (form == kFormDer) {
        std::memcpy(out, der_bytes.data(), der_bytes.size());
        return static_cast<int>(der_bytes.size());
    }
    codec::pem::encode(out, label, der_bytes);
    return static_cast<int>(text);
}

// The public-key text, checked: 128 hex digits naming a point of the curve.
Result read_pub_text(Point &p, const uint8_t *pub_key) noexcept {
    if (text_len(pub_key) < kPubKeyText) return Failure::pub_key_short;
    if (!codec::hex_is_valid(pub_key, kPubKeyText)) return Failure::key_text_hex;
    codec::hex_decode(p.x, 32, pub_key);
    codec::hex_decode(p.y, 32, pub_key + 64);
    return ok(sm2::check_public_key(p.x, p.y)) ? Result(0) : Result(Failure::point_invalid);
}

uint8_t *put(uint8_t *out, Bytes b) noexcept {
    std::memcpy(out, b.data(), b.size());
    return out + b.size();
}

// BIT STRING 04 || x || y.
uint8_t *put_point(uint8_t *out, const Point &p) noexcept {
    out = der::put_header(out, der::kBitString, 66);
    *out++ = 0;  // no unused bits
    *out++ = 0x04;
    out = put(out, p.x);
    return put(out, p.y);
}

// A key's DER; labelled, when not null, is the structure its PEM label
// names; pass, when not null, decrypts an encrypted private key.
Result import_der(Bytes der_in, const Kind *labelled, const Bytes *pass, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    Bytes outer;
    MVT_TRY(status_result(der::read_whole(der_in, der::kSequence, outer)));
    Kind kind;
    MVT_TRY(kind_of(outer, kind));
    if (labelled && kind != *labelled) return Failure::der_structure;
    if (kind == Kind::encrypted) {
        if (pass == nullptr) return Failure::pem_encrypted;
        SecureBuffer plain(outer.size());
        if (!plain.ok()) return Failure::no_memory;
        std::size_t plain_len = 0;
        MVT_TRY(pbes2_decrypt(outer, *pass, plain.data(), plain_len));
        const Kind inner = Kind::pkcs8;
        return import_der({plain.data(), plain_len}, &inner, nullptr, prv_key, pub_key);
    }
    // Both texts are made on the stack and copied out only on success.
    uint8_t prv[kPrvKeyText + 1], pub[kPubKeyText + 1];
    WipeOnExit<uint8_t[kPrvKeyText + 1]> wipe_prv(prv);
    const Result r = kind == Kind::spki          ? import_spki(outer, pub)
                     : kind == Kind::certificate ? import_certificate(outer, pub)
                     : kind == Kind::pkcs8       ? import_pkcs8(outer, prv, pub)
                                                 : import_sec1(outer, prv, pub);
    if (!r.ok()) return r;
    if (r.value() == 1 && prv_key) std::memcpy(prv_key, prv, sizeof prv);
    std::memcpy(pub_key, pub, sizeof pub);
    return r;
}

}  // namespace

Result export_public_key(const uint8_t *pub_key, int form, uint8_t *out, int out_len) noexcept {
    if (pub_key == nullptr) return Failure::pub_key_null;
    if (out == nullptr) return Failure::null_argument;
    if (form != kFormDer && form != kFormPem) return Failure::form;
    Point p;
    MVT_TRY(read_pub_text(p, pub_key));
    if (ranges_overlap(pub_key, kPubKeyText, out, emitted_len(kLabelPublic, kSpkiDerLen, form)))
        return Failure::overlap;
    uint8_t spki[kSpkiDerLen];
    uint8_t *q = der::put_header(spki, der::kSequence, kSpkiDerLen - 2);
    q = put(q, kAlgorithm);
    put_point(q, p);
    return emit(spki, kLabelPublic, form, out, out_len);
}

Result export_private_key(const uint8_t *prv_key, const uint8_t *pub_key, int form, uint8_t *out,
                          int out_len) noexcept {
    if (prv_key == nullptr) return Failure::prv_key_null;
    if (out == nullptr) return Failure::null_argument;
    if (form != kFormDer && form != kFormPem) return Failure::form;
    if (!text_at_least(prv_key, kPrvKeyText)) return Failure::prv_key_short;
    const bool hex = ct::declassify(codec::hex_is_valid(prv_key, kPrvKeyText));
    if (!hex) return Failure::key_text_hex;  // public: the caller is told so
    Point given;
    if (pub_key) MVT_TRY(read_pub_text(given, pub_key));
    const std::size_t out_bytes = emitted_len(kLabelPkcs8, kPkcs8DerLen, form);
    if (ranges_overlap(prv_key, kPrvKeyText, out, out_bytes) ||
        (pub_key && ranges_overlap(pub_key, kPubKeyText, out, out_bytes)))
        return Failure::overlap;

    uint8_t d[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    codec::hex_decode(d, 32, prv_key);
    Point p;
    if (!ok(sm2::public_key_of(p.x, p.y, d))) return Failure::prv_key_range;
    if (pub_key && std::memcmp(&p, &given, sizeof p) != 0) return Failure::key_mismatch;

    // PrivateKeyInfo { 0, algorithm, OCTET STRING ECPrivateKey { 1, d, [1] point } }
    uint8_t pkcs8[kPkcs8DerLen];
    WipeOnExit<uint8_t[kPkcs8DerLen]> wipe_der(pkcs8);
    constexpr std::size_t kPoint = 2 + 66, kEc = 3 + 34 + 2 + kPoint;
    uint8_t *q = der::put_header(pkcs8, der::kSequence, kPkcs8DerLen - 3);
    q = der::put_element(q, der::kInteger, kZero);
    q = put(q, kAlgorithm);
    q = der::put_header(q, der::kOctetString, 2 + kEc);
    q = der::put_header(q, der::kSequence, kEc);
    q = der::put_element(q, der::kInteger, kOne);
    q = der::put_element(q, der::kOctetString, d);
    q = der::put_header(q, der::kContext1, 66 + 2);
    put_point(q, p);
    return emit(pkcs8, kLabelPkcs8, form, out, out_len);
}

namespace {

// Both imports: pass null refuses an encrypted key as encrypted.
Result import_any(const uint8_t *in, int in_len, const Bytes *pass, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    if (in == nullptr || pub_key == nullptr) return Failure::null_argument;
    if (in_len <= 0) return Failure::der_structure;
    const Bytes input{in, static_cast<std::size_t>(in_len)};
    // The texts are written last, but a caller's text over its own input is
    // refused as every conversion refuses it.
    constexpr std::size_t kPub = kPubKeyText + 1, kPrv = kPrvKeyText + 1;
    if (ranges_overlap(in, input.size(), pub_key, kPub) ||
        (prv_key && (ranges_overlap(in, input.size(), prv_key, kPrv) || ranges_overlap(prv_key, kPrv, pub_key, kPub))))
        return Failure::overlap;
    if (pass && (ranges_overlap(pass->data(), pass->size(), pub_key, kPub) ||
                 (prv_key && ranges_overlap(pass->data(), pass->size(), prv_key, kPrv))))
        return Failure::overlap;
    // A text holding "-----BEGIN " is PEM, whose label then says which
    // structure the block must hold (its first line may start with '0', the
    // byte of a SEQUENCE). Otherwise DER starts with its SEQUENCE and is read
    // where it lies; anything else is refused as PEM without a block.
    if (in[0] == der::kSequence && !codec::pem::armoured(input))
        return import_der(input, nullptr, pass, prv_key, pub_key);
    SecureBuffer decoded(input.size());
    if (!decoded.ok()) return Failure::no_memory;
    std::size_t n = 0, which = 0;
    // Without a passphrase the encrypted label is not looked for, and the
    // reader refuses its block as encrypted.
    const std::span<const std::string_view> labels =
        pass ? std::span<const std::string_view>(kLabels) : std::span<const std::string_view>(kLabels).first(4);
    Status s = codec::pem::decode(decoded.data(), n, which, input, labels);
    Kind labelled = kLabelKinds[which < std::size(kLabelKinds) ? which : 0];
    if (s == Status::pem_armour) {
        // No key block: a certificate's, if there is one. A text holding a
        // certificate and a key gives the key, as before certificates were read.
        s = codec::pem::decode(decoded.data(), n, which, input, kLabelsCertificate);
        labelled = Kind::certificate;
    }
    MVT_TRY(status_result(s));
    return import_der({decoded.data(), n}, &labelled, pass, prv_key, pub_key);
}

}  // namespace

Result import_key(const uint8_t *in, int in_len, uint8_t *prv_key, uint8_t *pub_key) noexcept {
    return import_any(in, in_len, nullptr, prv_key, pub_key);
}

Result import_key_pass(const uint8_t *in, int in_len, const uint8_t *pass, int pass_len, uint8_t *prv_key,
                       uint8_t *pub_key) noexcept {
    if (pass_len < 0) return Failure::pass_len;
    if (pass == nullptr && pass_len != 0) return Failure::null_argument;
    const Bytes phrase = pass ? Bytes{pass, static_cast<std::size_t>(pass_len)} : Bytes{};
    return import_any(in, in_len, &phrase, prv_key, pub_key);
}

Result export_private_key_encrypted(const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *pass, int pass_len,
                                    int scheme, int iterations, int form, uint8_t *out, int out_len) noexcept {
    if (prv_key == nullptr) return Failure::prv_key_null;
    if (out == nullptr || (pass == nullptr && pass_len != 0)) return Failure::null_argument;
    if (pass_len < 0) return Failure::pass_len;
    if (form != kFormDer && form != kFormPem) return Failure::form;
    if (iterations < 0) return Failure::iterations;
    const uint32_t rounds = iterations == 0 ? kPbes2DefaultIterations : static_cast<uint32_t>(iterations);
    const Result der_len = pbes2_encrypted_len(scheme, rounds, kPkcs8DerLen);
    if (!der_len.ok()) return der_len;
    const std::size_t out_bytes = emitted_len(kLabelEncrypted, static_cast<std::size_t>(der_len.value()), form);
    if ((pass && ranges_overlap(pass, static_cast<std::size_t>(pass_len), out, out_bytes)) ||
        ranges_overlap(prv_key, kPrvKeyText, out, out_bytes) ||
        (pub_key && ranges_overlap(pub_key, kPubKeyText, out, out_bytes)))
        return Failure::overlap;
    if (out_len < 0 || static_cast<std::size_t>(out_len) < out_bytes) return Failure::output_small;

    // The key's PrivateKeyInfo with every check of the plain export, then
    // encrypted.
    uint8_t pkcs8[kPkcs8DerLen];
    WipeOnExit<uint8_t[kPkcs8DerLen]> wipe_pkcs8(pkcs8);
    MVT_TRY(export_private_key(prv_key, pub_key, kFormDer, pkcs8, sizeof pkcs8));
    uint8_t sealed[kEncryptedDerMax];
    const Bytes phrase = pass ? Bytes{pass, static_cast<std::size_t>(pass_len)} : Bytes{};
    const Result n = pbes2_encrypt(pkcs8, phrase, scheme, rounds, sealed);
    if (!n.ok()) return n;
    return emit({sealed, static_cast<std::size_t>(n.value())}, kLabelEncrypted, form, out, out_len);
}

}  // namespace mvt::facade
