// Constant-time check. Secret inputs are marked undefined for Valgrind
// memcheck (CONSTTIME_SECRET); memcheck then reports every conditional jump
// and every memory address computed from them. Run as
//   valgrind --error-exitcode=1 ct_check
// Covered: field and scalar arithmetic, fixed- and variable-base scalar
// multiplication (also four fixed-base lanes, the batched affine comb of the
// nonce pool, the lane formulas and the split multiplication of a kept
// point; the AVX-512 IFMA lane code through its portable backend: k G, one
// k G spread over the lanes, k P, the shared inversion, the arithmetic
// modulo n; the AVX2 lanes themselves, which Valgrind runs: the counted k G
// and k P and the batch calls on them), signing (key and
// nonce secret), kept keys (creation with d secret,
// signing from the nonce pool, the batches and single nonces that fill it,
// encryption, decryption), the batch calls (signatures, decryptions, key
// pairs), decryption up to the C3
// comparison (key secret), the four key-agreement steps (ephemeral and static
// keys, shared point), SM3 and HMAC-SM3 (message and key), SM4 on the
// accelerated path (key, plaintext, ciphertext) and SM4-CCM (key and
// plaintext), Base64 encoding and
// decoding, and the text facade: key texts parsed (private key, SM4 key and
// IV), signing, decryption, SM4 and the envelope through it; SM4-GCM and
// SM4-CTR (key and plaintext; GHASH on PCLMULQDQ and portable); a private-key
// text written as PKCS #8 and read back from DER (d secret). The portable
// SM4 code indexes its S-box with data bytes and is left out (the public
// header says so). Valgrind 3.19 executes no GFNI (SSE, VEX or EVEX form), no
// VAES and no AVX-512 instruction, and its CPUID hides them: the SM4 levels
// VAES + AVX2, GFNI + AVX2 and GFNI + AVX-512, the VPCLMULQDQ GHASH levels
// and the AVX-512 Base64 code cannot be run here and stay switched off (kNotRunnable); docs/performance.md
// gives the argument for their constant time.
// Results are declassified before they are checked, so a wrong answer fails
// the program without a memcheck report of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cpu.h"
#include "common/ct.h"
#include "morvetilcane.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"
#include "sm2/nonce_pool.h"
#include "sm2/random_scalar.h"
#include "sm2/sm2.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"
#include "support/lane_order.h"
#include "support/lane_portable.h"

#if !defined(MVT_CONSTTIME_CHECK)
#error "ct_check needs MVT_CONSTTIME_CHECK"
#endif

namespace {

using namespace mvt::curve;

int g_failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "ct_check: wrong result: %s\n", what);
        ++g_failures;
    }
}

template <typename T>
void secret(T &v) {
    CONSTTIME_SECRET(&v, sizeof v);
}
template <typename T>
void declassify(T &v) {
    CONSTTIME_DECLASSIFY(&v, sizeof v);
}

void fill(uint8_t *p, std::size_t len, uint8_t seed) {
    for (std::size_t i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(seed + 13 * i + (i >> 3));
}

// Nonces and ephemeral keys: deterministic candidates, marked secret as they
// leave the source.
void secret_scalar_source(uint8_t out[32], void *ctx) {
    auto *counter = static_cast<uint8_t *>(ctx);
    fill(out, 32, ++*counter);
    out[0] &= 0x7f;  // below n: no rejection
    CONSTTIME_SECRET(out, 32);
}

void field_and_scalars() {
    uint8_t a_bytes[32], b_bytes[32], out[32];
    fill(a_bytes, 32, 1);
    fill(b_bytes, 32, 2);
    a_bytes[0] &= 0x7f;
    b_bytes[0] &= 0x7f;
    Fe a, b, r, t;
    check(fe_from_bytes(a, a_bytes) && fe_from_bytes(b, b_bytes), "field inputs");
    secret(a);
    secret(b);
    fe_add(r, a, b);
    fe_sub(t, r, b);
    fe_mul(r, t, a);
    fe_sqr(t, r);
    fe_neg(r, t);
    fe_inv(t, r);
    fe_mul(r, t, r);  // r * r^-1 = 1
    fe_select(t, fe_equal(a, b), a, b);
    fe_cmov(t, fe_is_zero(a), a);
    fe_to_bytes(out, r);
    declassify(out);
    uint8_t one[32] = {0};
    one[31] = 1;
    check(std::memcmp(out, one, 32) == 0, "field inverse");

    // Scalar bytes come from the caller: secret before conversion.
    Scalar s, u, v;
    secret(a_bytes);
    secret(b_bytes);
    scalar_reduce_bytes(s, a_bytes);
    bool in_range = scalar_from_bytes(u, b_bytes);
    declassify(in_range);
    check(in_range, "scalar range");
    scalar_add(v, s, u);
    scalar_sub(v, v, u);
    scalar_mul(v, v, u);
    scalar_inverse(u, u);
    scalar_mul(v, v, u);  // (s + u - u) * u * u^-1 = s
    uint64_t same = scalar_equal(v, s) & ~scalar_is_zero(v);
    declassify(same);
    check(same != 0, "scalar arithmetic");
    scalar_to_bytes(out, v);
    uint8_t k16[16];
    fill(k16, 16, 9);
    secret(k16);
    scalar_from_u128_bytes(u, k16);
}

void point_multiplication() {
    uint8_t k_bytes[32], x1[32], y1[32], x2[32], y2[32];
    fill(k_bytes, 32, 3);
    k_bytes[0] &= 0x7f;
    Scalar k, two;
    scalar_reduce_bytes(k, k_bytes);
    scalar_set_u64(two, 2);
    secret(k);
    JacobianPoint p, q;
    base_mul(p, k);  // fixed base
    bool finite = point_to_bytes(x1, y1, p);
    declassify(finite);
    declassify(x1);
    declassify(y1);
    check(finite, "base_mul finite");
    // Variable base: [2]([k]G) against [2k]G.
    AffinePoint kg;
    check(point_from_bytes(kg, x1, y1), "k*G on the curve");
    point_mul(q, kg, two);
    // and the secret scalar on a public point
    Scalar k2 = k;
    point_mul(p, generator(), k2);
    finite = point_to_bytes(x2, y2, p);
    declassify(finite);
    declassify(x2);
    declassify(y2);
    check(finite && std::memcmp(x1, x2, 32) == 0 && std::memcmp(y1, y2, 32) == 0, "point_mul == base_mul");
    JacobianPoint r;
    point_double(r, q);
    point_add(p, q, r);
}

void lanes_and_kept_point() {
    uint8_t k_bytes[32];
    Scalar k[4];
    for (int l = 0; l < 4; ++l) {
        fill(k_bytes, 32, static_cast<uint8_t>(20 + l));
        k_bytes[0] &= 0x7f;
        scalar_reduce_bytes(k[l], k_bytes);
        secret(k[l]);
    }
    JacobianPoint points[4], one;
    AffinePoint batch[4];
    static BaseBatchScratch batch_scratch;
    base_mul_affine_batch(batch, k, 4, batch_scratch);
    for (int l = 0; l < 4; ++l) base_mul(points[l], k[l]);
    AffinePoint affine[4];
    Fe scratch[4];
    points_to_affine(affine, points, 4, scratch);
    // k P from the tables of a public P, k secret.
    KeyTables tables;
    key_tables(tables, kBaseTable[5][7]);
    point_mul_tables(one, tables, k[0]);
    JacobianPoint want;
    point_mul(want, kBaseTable[5][7], k[0]);
    uint8_t x1[32], y1[32], x2[32], y2[32];
    point_to_bytes(x1, y1, one);
    point_to_bytes(x2, y2, want);
    declassify(x1);
    declassify(y1);
    declassify(x2);
    declassify(y2);
    check(std::memcmp(x1, x2, 32) == 0 && std::memcmp(y1, y2, 32) == 0, "point_mul_tables == point_mul");
    point_from_affine(want, affine[1]);
    point_to_bytes(x1, y1, want);
    point_to_bytes(x2, y2, points[1]);
    declassify(x1);
    declassify(x2);
    check(std::memcmp(x1, x2, 32) == 0, "points_to_affine == point_to_bytes");
    point_from_affine(one, batch[1]);
    point_to_bytes(x1, y1, one);
    declassify(x1);
    check(std::memcmp(x1, x2, 32) == 0, "base_mul_affine_batch == base_mul");
}

// GB/T 32918.5 Annex A key pair.
const char *kD = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
const char *kP =
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";

void sign_and_decrypt() {
    unsigned char d[32], p[64], e[32], r[32], s[32];
    StrToHex(d, reinterpret_cast<unsigned char *>(const_cast<char *>(kD)), 32);
    StrToHex(p, reinterpret_cast<unsigned char *>(const_cast<char *>(kP)), 64);
    fill(e, 32, 4);
    int rl = 0, sl = 0;
    unsigned char d_secret[32];
    std::memcpy(d_secret, d, 32);
    secret(d_secret);
    ZelvoSM2Sign(e, 32, d_secret, 32, r, &rl, s, &sl);
    declassify(r);
    declassify(s);
    check(ZelvoSM2Verify(e, 32, r, 32, s, 32, p, 32, p + 32, 32) == 1, "signature verifies");

    // The public key of a secret d (and the range check on d).
    unsigned char px[32], py[32];
    std::memcpy(d_secret, d, 32);
    secret(d_secret);
    check(mvt::sm2::public_key_of(px, py, d_secret) == mvt::Status::ok, "public key of d");
    check(std::memcmp(px, p, 32) == 0 && std::memcmp(py, p + 32, 32) == 0, "public key of d is P");

    // Key generation: d and the public key from the secret draw.
    unsigned char gx[32], gy[32], gd[32];
    int a = 0, b = 0, c = 0;
    ZelvoSM2KeyGen(gx, &a, gy, &b, gd, &c);

    unsigned char msg[40], ct[136], out[40];
    fill(msg, sizeof msg, 5);
    check(ZelvoSM2Encrypt(msg, 40, p, 32, p + 32, 32, ct) == 136, "encrypt");
    std::memcpy(d_secret, d, 32);
    secret(d_secret);
    int n = ZelvoSM2Decrypt(ct, 136, d_secret, 32, out);
    declassify(n);
    declassify(out);
    check(n == 40 && std::memcmp(out, msg, 40) == 0, "decrypt");
    ct[120] ^= 1;  // C3 mismatch: the failure is the public outcome
    std::memcpy(d_secret, d, 32);
    secret(d_secret);
    n = ZelvoSM2Decrypt(ct, 136, d_secret, 32, out);
    declassify(n);
    check(n == -1, "decrypt refuses a changed C3");
}

// A kept key made as users make one, from a secret private-key text through
// mvt_sm2_key_new: the text's length check and hex reading, the pair check,
// (1 + d)^-1, signatures from the nonce pool (its batches from secret
// nonces), encryption and decryption.
void kept_key() {
    char prv_text[65];
    std::memcpy(prv_text, kD, sizeof prv_text);
    auto *prv = reinterpret_cast<unsigned char *>(prv_text);
    auto *pub = reinterpret_cast<unsigned char *>(const_cast<char *>(kP));
    secret(prv_text);
    mvt_sm2_key *key = nullptr;
    const int made = mvt_sm2_key_new(&key, prv, pub, nullptr, 0);
    check(made == 0, "kept key");
    if (made != 0) return;
    unsigned char msg[40], sig[64], ct[137], out[40];
    fill(msg, sizeof msg, 14);
    for (int i = 0; i < mvt::sm2::NoncePool::kBatch + 6; ++i) {  // more than one batch
        check(mvt_sm2_key_sign(key, msg, sizeof msg, sig) == 64, "kept sign");
        declassify(sig);
        check(mvt_sm2_key_verify(key, msg, sizeof msg, sig) == 0, "kept signature verifies");
    }
    // The pool's two ways to make nonces: a batch (here a short one) and the
    // single nonce of a thread that finds another filling the pool.
    mvt::sm2::Nonce ahead[5], single;
    check(mvt::sm2::make_nonces(ahead, 5) == mvt::Status::ok && mvt::sm2::fresh_nonce(single, nullptr), "nonces made");
    for (const auto &m : ahead) {
        JacobianPoint kg;
        uint8_t x[32], y[32], x1[32], want[32];
        base_mul(kg, m.k);
        point_to_bytes(x, y, kg);
        Scalar xs;
        scalar_reduce_bytes(xs, x);
        scalar_to_bytes(want, xs);
        scalar_to_bytes(x1, m.x1);
        declassify(x1);
        declassify(want);
        check(std::memcmp(x1, want, 32) == 0, "batched nonce x(k G)");
    }
    check(mvt_sm2_key_encrypt(key, msg, sizeof msg, ct) == static_cast<int>(sizeof ct), "kept encrypt");
    int got = mvt_sm2_key_decrypt(key, ct, sizeof ct, out);
    declassify(got);
    declassify(out);
    check(got == static_cast<int>(sizeof msg) && std::memcmp(out, msg, sizeof msg) == 0, "kept decrypt");
    mvt_sm2_key_free(key);
    // A d that is not the public key's: refused after the same constant-time work.
    prv_text[5] = prv_text[5] == '0' ? '1' : '0';
    secret(prv_text);
    key = nullptr;
    const int refused = mvt_sm2_key_new(&key, prv, pub, nullptr, 0);
    check(refused == -3018 && key == nullptr, "kept key refuses another d");
}

// count secret scalars below n from seed on, and secret points: entries of
// comb row `row`.
void secret_lane_inputs(Scalar *k, AffinePoint *p, int count, uint8_t seed, int row) {
    for (int i = 0; i < count; ++i) {
        uint8_t k_bytes[32];
        fill(k_bytes, 32, static_cast<uint8_t>(seed + i));
        k_bytes[0] &= 0x7f;
        scalar_reduce_bytes(k[i], k_bytes);
        p[i] = kBaseTable[row][i];
        secret(k[i]);
        secret(p[i]);
    }
}

// The scalar code's affine k G and k P, declassified: what the lanes must
// give.
void reference_points(AffinePoint &kg, AffinePoint &kp, const Scalar &k, const AffinePoint &p) {
    JacobianPoint want;
    base_mul(want, k);
    point_to_affine(kg, want);
    point_mul(want, p, k);
    point_to_affine(kp, want);
    declassify(kg);
    declassify(kp);
}

// The batch calls with a kept key made from a secret text: signatures
// (nonces secret), decryptions (d and the shared points secret), key pairs
// (d secret); and the counted lane operations with scalars and points
// secret. Nine items: two passes of four AVX2 lanes and one item on the
// one-shot code, where the processor runs the AVX2 lanes (IFMA is off in
// every configuration); the one-shot code for all where AVX2 is off.
void batches() {
    constexpr int kItems = 9;
    char prv_text[65];
    std::memcpy(prv_text, kD, sizeof prv_text);
    secret(prv_text);
    mvt_sm2_key *key = nullptr;
    const int made = mvt_sm2_key_new(&key, reinterpret_cast<unsigned char *>(prv_text),
                                     reinterpret_cast<unsigned char *>(const_cast<char *>(kP)), nullptr, 0);
    check(made == 0, "batch key");
    if (made != 0) return;
    unsigned char msg[kItems][40], sig[kItems * 64], ct[kItems][137], out[kItems][40];
    const unsigned char *msg_p[kItems], *sig_p[kItems], *ct_p[kItems];
    unsigned char *out_p[kItems];
    int msg_len[kItems], ct_len[kItems], results[kItems];
    for (int i = 0; i < kItems; ++i) {
        fill(msg[i], sizeof msg[i], static_cast<uint8_t>(60 + i));
        msg_p[i] = msg[i];
        msg_len[i] = sizeof msg[i];
        sig_p[i] = sig + 64 * i;
        check(mvt_sm2_key_encrypt(key, msg[i], sizeof msg[i], ct[i]) == static_cast<int>(sizeof ct[i]),
              "batch encrypt");
        ct_p[i] = ct[i];
        ct_len[i] = sizeof ct[i];
        out_p[i] = out[i];
    }
    check(mvt_sm2_key_sign_batch(key, kItems, msg_p, msg_len, sig, results) == 0, "sign batch ran");
    declassify(sig);
    declassify(results);
    bool ok = true;
    for (int r : results) ok = ok && r == 64;
    check(ok, "sign batch signed");
    check(mvt_sm2_key_verify_batch(key, kItems, msg_p, msg_len, sig_p, results) == 0, "verify batch ran");
    ok = true;
    for (int r : results) ok = ok && r == 0;
    check(ok, "sign batch verifies");
    check(mvt_sm2_key_decrypt_batch(key, kItems, ct_p, ct_len, out_p, results) == 0, "decrypt batch ran");
    declassify(results);
    declassify(out);
    ok = true;
    for (int i = 0; i < kItems; ++i) ok = ok && results[i] == 40 && std::memcmp(out[i], msg[i], 40) == 0;
    check(ok, "decrypt batch");
    mvt_sm2_key_free(key);
    unsigned char prv[kItems * 32], pub[kItems * 64];
    check(mvt_sm2_keygen_batch(kItems, prv, pub, results) == 0, "keygen batch ran");
    ok = true;
    for (int i = 0; i < kItems; ++i) {
        uint8_t want_x[32], want_y[32];
        unsigned char d[32];
        std::memcpy(d, prv + 32 * i, 32);
        secret(d);
        ok = ok && results[i] == 0 && mvt::sm2::public_key_of(want_x, want_y, d) == mvt::Status::ok;
        declassify(want_x);
        declassify(want_y);
        ok = ok && std::memcmp(want_x, pub + 64 * i, 32) == 0 && std::memcmp(want_y, pub + 64 * i + 32, 32) == 0;
    }
    check(ok, "keygen batch pairs");

    if (mvt::curve::lanes::kind() == mvt::curve::lanes::Kind::none) {  // public: processor features
        std::printf("ct_check:   SM2 lanes here: none (the batches ran on the one-shot code)\n");
        return;
    }
    std::printf("ct_check:   SM2 lanes here: AVX2\n");
    Scalar k[kItems];
    AffinePoint p[kItems], kg[kItems], kp[kItems];
    secret_lane_inputs(k, p, kItems, 80, 7);
    mvt::curve::lanes::base_mul_lanes(kg, k, kItems);
    mvt::curve::lanes::point_mul_lanes(kp, p, k, kItems);
    declassify(kg);
    declassify(kp);
    for (int i = 0; i < kItems; ++i) {
        AffinePoint want_kg, want_kp;
        reference_points(want_kg, want_kp, k[i], p[i]);
        check((fe_equal(kg[i].x, want_kg.x) & fe_equal(kg[i].y, want_kg.y) & 1) != 0, "counted lane k G == base_mul");
        check((fe_equal(kp[i].x, want_kp.x) & fe_equal(kp[i].y, want_kp.y) & 1) != 0, "counted lane k P == point_mul");
    }
}

void key_agreement() {
    unsigned char d[32], p[64];
    StrToHex(d, reinterpret_cast<unsigned char *>(const_cast<char *>(kD)), 32);
    StrToHex(p, reinterpret_cast<unsigned char *>(const_cast<char *>(kP)), 64);
    unsigned char ida[] = "ALICE", idb[] = "BOB";
    unsigned char x1[32], y1[32], ra[32], x2[32], y2[32], xv[32], yv[32], sb[32], kb[24], ka[24], s1[32], sa[32],
        s2[32];
    int l[8];
    ZelvoSM2KeyAgreement_a1_3(x1, &l[0], y1, &l[1], ra, &l[2]);
    unsigned char db[32];
    std::memcpy(db, d, 32);
    secret(db);
    const int rb = ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, p, 32, p + 32, 32, db, 32, p, 32, p + 32, 32, ida, 5, idb,
                                             3, 24, kb, x2, &l[3], y2, &l[4], xv, &l[5], yv, &l[6], sb);
    unsigned char da[32];
    std::memcpy(da, d, 32);
    secret(da);
    const int rA = ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, p, 32, p + 32, 32, da, 32, p, 32, p + 32, 32, ida, 5, idb,
                                              3, x2, 32, y2, 32, ra, 32, 24, ka, s1, sa);
    ZelvoSM2KeyAgreement_b10(p, 32, p + 32, 32, p, 32, p + 32, 32, x1, 32, y1, 32, x2, 32, y2, 32, xv, 32, yv, 32, ida,
                             5, idb, 3, s2);
    declassify(ka);
    declassify(kb);
    declassify(s1);
    declassify(sb);
    declassify(s2);
    declassify(sa);
    check(rb == 1 && rA == 1, "key agreement steps");
    check(std::memcmp(ka, kb, sizeof ka) == 0, "KA == KB");
    check(std::memcmp(s1, sb, 32) == 0 && std::memcmp(s2, sa, 32) == 0, "confirmations");
}

void sm3_and_hmac() {
    unsigned char abc[3] = {'a', 'b', 'c'}, out[32];
    secret(abc);
    ZelvoSM3(abc, 3, out);
    declassify(out);
    // GB/T 32905 Appendix A.1
    static const unsigned char kAbc[32] = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                                           0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                                           0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
    check(std::memcmp(out, kAbc, 32) == 0, "SM3 abc");
    unsigned char key[100], msg[150], mac1[32], mac2[32];
    fill(key, sizeof key, 6);
    fill(msg, sizeof msg, 7);
    secret(key);
    secret(msg);
    sm3_hmac(key, 20, msg, 150, mac1);   // short key
    sm3_hmac(key, 100, msg, 150, mac2);  // long key, hashed first
    sm3_context ctx;
    sm3_hmac_starts(&ctx, key, 20);
    sm3_hmac_update(&ctx, msg, 70);
    sm3_hmac_update(&ctx, msg + 70, 80);
    sm3_hmac_finish(&ctx, out);
    declassify(mac1);
    declassify(out);
    check(std::memcmp(mac1, out, 32) == 0, "HMAC one call == many calls");

    // The batch with secret bytes and public lengths: nine messages (one
    // more than the AVX2 lanes) of mixed lengths, the last on its own.
    const unsigned char *bmsg[9];
    std::size_t blen[9];
    for (std::size_t i = 0; i < 9; ++i) {
        bmsg[i] = msg + i;
        blen[i] = (i * 37) % 142;
    }
    unsigned char digests[9][32], one[32];
    check(mvt_sm3_batch(9, bmsg, blen, digests[0]) == 0, "SM3 batch ran");
    declassify(digests);
    ZelvoSM3(msg + 8, static_cast<int>(blen[8]), one);
    declassify(one);
    check(std::memcmp(digests[8], one, 32) == 0, "SM3 batch == ZelvoSM3");
}

// SM4 on the current level; the portable code indexes its S-box with data
// bytes and is left out (the known-leak run shows the check sees it).
void sm4_accelerated() {
    using namespace mvt::sm4;
    if (active_level() == Level::portable) {
        std::printf("ct_check:   SM4 portable here: not checked\n");
        return;
    }
    unsigned char key[16], iv[16], plain[100], ct[112], back[113];
    fill(key, 16, 8);
    fill(iv, 16, 9);
    fill(plain, sizeof plain, 10);
    secret(key);
    secret(plain);
    const int n = ZelvoSM4_crypt_ecb(key, 1, 100, plain, ct);
    check(n == 112, "SM4 ECB encrypt");
    unsigned char iv2[16];
    std::memcpy(iv2, iv, 16);
    ZelvoSM4_crypt_cbc(key, 1, 100, iv2, plain, ct);
    // Decryption over whole blocks: the one-call operation then reads the
    // last byte for the padding, a branch on the plaintext by definition.
    sm4_context ctx;
    sm4_setkey_dec(ctx, key);
    secret(ct);
    std::memcpy(iv2, iv, 16);
    sm4_crypt_cbc(ctx, Direction::decrypt, iv2, ct, back, 7);
    sm4_crypt_ecb(ctx, ct, back, 7);
    declassify(back);
    declassify(ct);
}

// SM4-CCM through its entry points on the current level (accelerated only,
// as above): key and plaintext secret, a payload beside the header in one
// buffer (100 bytes) and one of several chunks with a partial block (4100);
// decryption with the right tag and with a changed one.
void sm4_ccm() {
    if (mvt::sm4::active_level() == mvt::sm4::Level::portable) return;
    constexpr std::size_t kMax = 4100;
    static unsigned char key[16], nonce[12], aad[20], plain[kMax], ct[kMax], back[kMax];
    for (const std::size_t len : {std::size_t{100}, kMax}) {
        unsigned char tag[16];
        fill(key, sizeof key, 21);
        fill(nonce, sizeof nonce, 22);
        fill(aad, sizeof aad, 23);
        fill(plain, sizeof plain, 24);
        secret(key);
        secret(plain);
        int r = mvt_sm4_ccm_encrypt(key, nonce, 12, aad, sizeof aad, plain, len, ct, tag, 16);
        declassify(r);
        check(r == 0, "SM4-CCM encrypt");
        declassify(ct);
        declassify(tag);
        r = mvt_sm4_ccm_decrypt(key, nonce, 12, aad, sizeof aad, ct, len, back, tag, 16);
        check(r == 0, "SM4-CCM decrypt");
        declassify(back);
        declassify(plain);
        check(std::memcmp(back, plain, len) == 0, "SM4-CCM round trip");
        tag[15] ^= 1;
        r = mvt_sm4_ccm_decrypt(key, nonce, 12, aad, sizeof aad, ct, len, back, tag, 16);
        check(r == -3205, "SM4-CCM changed tag");
    }
}

// SM4-GCM (one call and streaming, a 12-byte IV and a 60-byte one) and
// SM4-CTR on the current SM4 and GHASH levels, key and plaintext secret; the
// tag comparison's outcome is the call's result. Left out where SM4 is
// portable, as above.
void sm4_gcm_and_ctr() {
    if (mvt::sm4::active_level() == mvt::sm4::Level::portable) {
        std::printf("ct_check:   SM4-GCM and SM4-CTR with portable SM4 here: not checked\n");
        return;
    }
    unsigned char key[16], iv[60], aad[20], plain[300], ct[300], tag[16], back[300], ctr[16];
    fill(key, 16, 21);
    fill(iv, sizeof iv, 22);
    fill(aad, sizeof aad, 23);
    fill(plain, sizeof plain, 24);
    std::memset(ctr, 0xff, sizeof ctr);  // carries through every byte
    ctr[15] = 0xf0;
    secret(key);
    secret(plain);
    for (const int iv_len : {12, 60}) {
        check(mvt_sm4_gcm_encrypt(key, iv, iv_len, aad, sizeof aad, plain, sizeof plain, ct, tag, 16) == 0,
              "SM4-GCM encrypt");
        declassify(ct);
        declassify(tag);
        check(mvt_sm4_gcm_decrypt(key, iv, iv_len, aad, sizeof aad, ct, sizeof ct, back, tag, 16) == 0,
              "SM4-GCM decrypt");
        tag[0] ^= 1;
        check(mvt_sm4_gcm_decrypt(key, iv, iv_len, aad, sizeof aad, ct, sizeof ct, back, tag, 16) == -3205,
              "SM4-GCM decrypt, a changed tag");
        tag[0] ^= 1;
        mvt_sm4_gcm *g = nullptr;
        check(mvt_sm4_gcm_new(&g, key, iv, iv_len, 0) == 0, "SM4-GCM streaming");
        mvt_sm4_gcm_aad(g, aad, 7);
        mvt_sm4_gcm_aad(g, aad + 7, sizeof aad - 7);
        mvt_sm4_gcm_update(g, ct, 100, back);
        mvt_sm4_gcm_update(g, ct + 100, sizeof ct - 100, back + 100);
        check(mvt_sm4_gcm_finish_decrypt(g, tag, 16) == 0, "SM4-GCM streaming decrypt");
        mvt_sm4_gcm_free(g);
        declassify(back);
    }
    check(mvt_sm4_ctr_xor(key, ctr, plain, sizeof plain, ct) == 0, "SM4-CTR");
    declassify(ct);
    declassify(plain);
    check(std::memcmp(back, plain, sizeof plain) == 0, "SM4-GCM round trip");
}

void base64() {
    uint8_t data[200], text[272], back[204];
    fill(data, sizeof data, 11);
    secret(data);
    const int n = iBase64Encode(data, 200, text);
    declassify(text);
    check(n == 268, "Base64 encode");
    secret(text);
    int m = iBase64Decode(text, n, back);
    declassify(m);
    declassify(back);
    check(m == 200, "Base64 decode");
    // Bits set under the padding ("...Bw=" for "...Bg="): the pad-bit check
    // reads the secret characters with masks; only the status leaves it.
    declassify(text);
    text[n - 2] = static_cast<uint8_t>(text[n - 2] + 1);
    secret(text);
    m = iBase64Decode(text, n, back);
    declassify(m);
    check(m == -6, "Base64 refuses bits under the padding");
}

// The facade on secret texts: the private-key text through signing and SM2
// decryption, SM4 key and IV texts and plaintexts through the SM4 texts and
// the envelope (accelerated SM4 only).
void facade_texts() {
    unsigned char prv[65], pub[129], msg[32], sig[128], ct[256], back[64];
    std::memcpy(prv, kD, 65);
    std::memcpy(pub, kP, 129);
    fill(msg, 32, 14);
    secret(prv);
    check(sign_key(prv, pub, msg, 32, sig) == 88, "sign_key");
    declassify(sig);
    check(verify_key(pub, msg, 32, sig) == 0, "sign_key verifies");
    const int ct_len = encrypt_key(pub, msg, 32, ct);
    check(ct_len > 0, "encrypt_key");
    std::memcpy(prv, kD, 65);
    secret(prv);
    int n = decrypt_key(prv, ct, ct_len, back);
    declassify(n);
    declassify(back);
    check(n == 32 && std::memcmp(back, msg, 32) == 0, "decrypt_key");

    if (mvt::sm4::active_level() == mvt::sm4::Level::portable) return;
    unsigned char key[33] = "0123456789abcdefFEDCBA9876543210", iv[33] = "00112233445566778899AABBCCDDEEFF";
    unsigned char plain[50], expected[50], text[128], out[128];
    fill(plain, sizeof plain, 15);
    std::memcpy(expected, plain, sizeof plain);
    secret(key);
    secret(iv);
    secret(plain);
    for (int cbc = 0; cbc < 2; ++cbc) {
        n = cbc ? sm4_cbc_encrypt_key(key, iv, plain, 50, text) : sm4_ecb_encrypt_key(key, plain, 50, text);
        declassify(n);
        check(n == 88, "SM4 text encryption");
        declassify(text);  // ciphertext
        n = cbc ? sm4_cbc_decrypt_key(key, iv, text, 88, out) : sm4_ecb_decrypt_key(key, text, 88, out);
        declassify(n);
        declassify(out);
        check(n == 50 && std::memcmp(out, expected, 50) == 0, "SM4 text decryption");
    }
    n = gm_ecb_encrypt_key(pub, plain, 50, text);
    declassify(n);
    declassify(text);
    check(n == 88, "envelope encryption");
    n = gm_ecb_decrypt_key(pub, text, 88, out);
    declassify(n);
    declassify(out);
    check(n == 50 && std::memcmp(out, expected, 50) == 0, "envelope decryption");
}

// A secret private-key text written as PKCS #8, and the DER read back with
// d (and only d) secret: the parse may branch on the structure around it,
// never on its bytes.
void private_key_der() {
    unsigned char prv[65], der[MVT_PKCS8_DER_LEN], prv2[65], pub2[129];
    uint8_t d[32];
    fill(d, 32, 14);
    d[0] &= 0x7f;  // below n - 1
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) {
        prv[2 * i] = static_cast<unsigned char>(digits[d[i] >> 4]);
        prv[2 * i + 1] = static_cast<unsigned char>(digits[d[i] & 15]);
    }
    prv[64] = 0;
    secret(prv);
    int n = mvt_private_key_export(prv, nullptr, MVT_FORM_DER, der, sizeof der);
    declassify(n);
    declassify(prv);
    declassify(der);
    check(n == MVT_PKCS8_DER_LEN, "PKCS #8 export");
    // 30 81 87 | 02 01 00 | algorithm (21) | 04 6d 30 6b 02 01 01 04 20 | d
    check(std::memcmp(der + 36, d, 32) == 0, "d at its place");
    CONSTTIME_SECRET(der + 36, 32);
    int r = mvt_key_import(der, sizeof der, prv2, pub2);
    declassify(r);
    declassify(prv2);
    declassify(pub2);
    check(r == 1 && std::memcmp(prv2, prv, 65) == 0, "PKCS #8 import");
}

// An encrypted PKCS #8 under a secret passphrase (HMAC-SM3, SM4-CBC), of a
// secret private-key text, and read back: PBKDF2, SM4 and the padding check
// touch the passphrase, the derived key and the decrypted bytes without a
// branch. The decrypted PrivateKeyInfo's structure is public from the
// padding check on, and d inside it meets the parser private_key_der checks.
void encrypted_key_der() {
    if (mvt::sm4::active_level() == mvt::sm4::Level::portable) {
        std::printf("ct_check:   SM4 portable here: encrypted keys not checked\n");
        return;
    }
    unsigned char prv[65], out[MVT_PKCS8_ENCRYPTED_DER_MAX], prv2[65], pub2[129];
    char pass[12];
    uint8_t d[32];
    fill(d, 32, 15);
    d[0] &= 0x7f;  // below n - 1
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) {
        prv[2 * i] = static_cast<unsigned char>(digits[d[i] >> 4]);
        prv[2 * i + 1] = static_cast<unsigned char>(digits[d[i] & 15]);
    }
    prv[64] = 0;
    fill(reinterpret_cast<uint8_t *>(pass), sizeof pass, 16);
    secret(prv);
    secret(pass);
    int n =
        mvt_key_export_encrypted(prv, nullptr, pass, sizeof pass, MVT_PBES2_SM3_SM4, 3, MVT_FORM_DER, out, sizeof out);
    declassify(n);
    declassify(out);
    check(n == 247, "encrypted PKCS #8 export");
    int r = mvt_key_import_pass(out, n, pass, sizeof pass, prv2, pub2);
    declassify(r);
    declassify(prv2);
    declassify(pub2);
    declassify(prv);
    check(r == 1 && std::memcmp(prv2, prv, 65) == 0, "encrypted PKCS #8 import");
}

// The check of the check: the portable SM4 code looks its S-box up with key
// and data bytes, so memcheck must report it. consttime.sh runs this and
// expects memcheck's error exit.
void known_leak() {
    mvt::cpu::test_seam::disable(mvt::sm4::test_seam::features_above(mvt::sm4::Level::portable));
    unsigned char key[16], plain[16], out[32];
    fill(key, 16, 12);
    fill(plain, 16, 13);
    secret(key);
    secret(plain);
    ZelvoSM4_crypt_ecb(key, 1, 16, plain, out);
    mvt::cpu::test_seam::disable(0);
}

// The IFMA lane code through the portable backend (support/lane_portable.h:
// the same templates, the compiler's vector extensions, which Valgrind
// runs): k G, k P and their affine forms with the shared inversion, the
// field and the arithmetic modulo n, scalars and points secret.
void vector_lanes() {
    using B = mvt::curve::lanes::Portable;
    using SM = mvt::curve::lanes::ScalarMul<mvt::curve::lanes::Field<B>>;
    using O = mvt::curve::lanes::Order<B>;
    constexpr int kN = B::kLanes;
    Scalar k[kN];
    AffinePoint p[kN];
    secret_lane_inputs(k, p, kN, 40, 6);
    SM::Scalar8 kl;
    SM::Affine pl, kg, kp;
    SM::Point r[2];
    SM::Fe scratch[4];
    SM::from_scalars(kl, k);
    SM::from_affine_points(pl, p);
    SM::base_mul(r[0], kl, mvt::curve::lanes::lane_base_table());
    SM::point_mul(r[1], pl, kl);
    SM::Point spread;
    SM::base_mul_spread(spread, k[3], mvt::curve::lanes::lane_spread_table());  // one k G over the lanes
    JacobianPoint spread_lanes[kN];
    SM::to_jacobian_points(spread_lanes, spread);
    SM::Affine out[2];
    SM::to_affine(out, r, 2, scratch, [](Fe *x) { mvt::curve::lanes::invert_fe_batch(x, kN); });
    kg = out[0];
    kp = out[1];
    // modulo n: (k + k) * (k in Montgomery form) - k
    SM::Fe kn, kk, km, prod;
    {
        uint64_t words[5][kN];
        for (int l = 0; l < kN; ++l) {
            const uint64_t *v = k[l].v;
            words[0][l] = v[0] & ((uint64_t{1} << 52) - 1);
            words[1][l] = ((v[0] >> 52) | (v[1] << 12)) & ((uint64_t{1} << 52) - 1);
            words[2][l] = ((v[1] >> 40) | (v[2] << 24)) & ((uint64_t{1} << 52) - 1);
            words[3][l] = ((v[2] >> 28) | (v[3] << 36)) & ((uint64_t{1} << 52) - 1);
            words[4][l] = v[3] >> 16;
        }
        for (int i = 0; i < 5; ++i) kn.l[i] = B::load(words[i]);
    }
    O::add(kk, kn, kn);
    O::to_montgomery(km, kn);
    O::mul(prod, kk, km);
    O::sub(prod, prod, kn);
    O::reduce_once(prod, prod);
    O::reduce_once(prod, prod);
    const B::Mask zero = O::is_zero(prod);
    Fe x[kN], y[kN], px[kN];
    SM::to_fe(x, kg.x);
    SM::to_fe(y, kp.x);
    uint64_t limbs[5][kN];
    for (int i = 0; i < 5; ++i) B::store(limbs[i], prod.l[i]);
    declassify(x);
    declassify(y);
    declassify(limbs);
    declassify(spread_lanes);
    {
        JacobianPoint want;
        base_mul(want, k[3]);
        uint8_t x1[32], y1[32], x2[32], y2[32];
        point_to_bytes(x1, y1, spread_lanes[0]);
        point_to_bytes(x2, y2, want);
        declassify(x2);
        declassify(y2);
        check(std::memcmp(x1, x2, 32) == 0 && std::memcmp(y1, y2, 32) == 0, "lane spread k G == base_mul");
    }
    (void)zero;
    (void)px;
    for (int l = 0; l < kN; ++l) {
        AffinePoint want_kg, want_kp;
        reference_points(want_kg, want_kp, k[l], p[l]);
        check((fe_equal(x[l], want_kg.x) & 1) != 0, "lane k G == base_mul");
        check((fe_equal(y[l], want_kp.x) & 1) != 0, "lane k P == point_mul");
        Scalar want_s, t;
        scalar_add(t, k[l], k[l]);
        scalar_mul(t, t, k[l]);
        scalar_sub(want_s, t, k[l]);
        declassify(want_s);
        const uint64_t got[4] = {limbs[0][l] | (limbs[1][l] << 52), (limbs[1][l] >> 12) | (limbs[2][l] << 40),
                                 (limbs[2][l] >> 24) | (limbs[3][l] << 28), (limbs[3][l] >> 36) | (limbs[4][l] << 16)};
        check(std::memcmp(got, want_s.v, sizeof got) == 0, "lane arithmetic modulo n");
    }
}

// Every level of every accelerated path, each run by switching features off:
// the products modulo p and n (MULX/ADX or portable), the table scans (AVX2,
// SSE2, word by word), the SM2 lanes (AVX2, or the one-shot code without
// it), SM4, SM3 and Base64.
struct Config {
    const char *name;
    uint32_t off;
};
// What Valgrind cannot execute, off in every configuration.
constexpr uint32_t kNotRunnable = mvt::cpu::kVaes | mvt::cpu::kGfni | mvt::cpu::kAvx512f | mvt::cpu::kAvx512vl |
                                  mvt::cpu::kAvx512bw | mvt::cpu::kAvx512vbmi | mvt::cpu::kAvx512ifma |
                                  mvt::cpu::kVpclmul;
constexpr Config kConfigs[] = {
    {"all features (x86-64: the AVX2 lanes)", 0},
    {"portable products (x86-64: the AVX2 lanes)", mvt::cpu::kAdx | mvt::cpu::kBmi2},
    {"no AVX2: SSE2 scans, AES-NI SM4, SSSE3 Base64, portable SM3", mvt::cpu::kAvx2},
    {"word scans, portable products", mvt::cpu::kAvx2 | mvt::cpu::kSse2 | mvt::cpu::kAdx},
    {"portable Base64 (SM4 portable: left out)", mvt::cpu::kSsse3 | mvt::cpu::kAvx2 | mvt::cpu::kAesni},
    {"portable GHASH beside AES-NI SM4", mvt::cpu::kPclmul},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--known-leak") == 0) {
        known_leak();
        return 0;
    }
    // Valgrind runs MULX/ADX but does not announce ADX: the script says when
    // the processor has it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--assume-adx") == 0) mvt::cpu::test_seam::assume(mvt::cpu::kAdx | mvt::cpu::kBmi2);
    }
    uint8_t counter = 0;
    mvt::sm2::test_seam::set_scalar_source(secret_scalar_source, &counter);
    std::printf("ct_check: features detected %#x\n", mvt::cpu::test_seam::detected());
    for (const Config &c : kConfigs) {
        mvt::cpu::test_seam::disable(c.off | kNotRunnable);
        std::printf("ct_check: %s (features %#x)\n", c.name, mvt::cpu::features());
        field_and_scalars();
        point_multiplication();
        lanes_and_kept_point();
        vector_lanes();
        sign_and_decrypt();
        private_key_der();
        encrypted_key_der();
        kept_key();
        batches();
        key_agreement();
        sm3_and_hmac();
        sm4_accelerated();
        sm4_ccm();
        sm4_gcm_and_ctr();
        base64();
        facade_texts();
    }
    mvt::cpu::test_seam::disable(0);
    mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr);
    if (g_failures) return 1;
    std::printf("ct_check: all results correct\n");
    return 0;
}
