// One whole SM2 key exchange with confirmation (A1-A3, B1-B9, A4-A10, B10,
// 16-byte key), ours beside the same protocol composed from libgcrypt's EC
// and SM3, and, for scale, an ephemeral ECDH between two parties on the same
// curve with OpenSSL (two key generations and two derivations: half the
// point multiplications of the SM2 exchange).
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Long-term key pair of one party, made once before timing starts. The three lengths the generator
// reports are dropped, since later calls pass 32 for each coordinate and scalar.
struct KeyPair {
    Bytes d = Bytes(32), x = Bytes(32), y = Bytes(32);
    KeyPair() {
        int l1 = 0, l2 = 0, l3 = 0;
        ZelvoSM2KeyGen(x.data(), &l1, y.data(), &l2, d.data(), &l3);
    }
};

// Plays both parties in one thread, so one iteration costs the work of A and B together. The
// long-term keys and the identity stay fixed, while the ephemeral values are produced anew in each
// pass.
void bm_keyx_ours(benchmark::State &state) {
    KeyPair a, b;
    unsigned char id[16];
    std::memcpy(id, "1234567812345678", 16);
    unsigned char x1[32], y1[32], ra[32], x2[32], y2[32], xv[32], yv[32], sb[32], s1[32], sa[32], s2[32];
    unsigned char ka[16], kb[16];
    // The lengths written back through these are not read; the calls below pass 32 literally.
    int l = 0, xvl = 0, yvl = 0;
    for (auto _ : state) {
        // The four calls must keep this order: B needs x1 and y1 from here, A's second half needs
        // x2 and y2 from B, and the last step needs xv and yv that B's first call left behind.
        ZelvoSM2KeyAgreement_a1_3(x1, &l, y1, &l, ra, &l);
        // A's public key and identity come before B's in this call and in the two after it,
        // whichever side is acting. The private key is the acting party's own, here b.d.
        int ok_b =
            ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, a.x.data(), 32, a.y.data(), 32, b.d.data(), 32, b.x.data(), 32,
                                      b.y.data(), 32, id, 16, id, 16, 16, kb, x2, &l, y2, &l, xv, &xvl, yv, &yvl, sb);
        // ra goes back in just as the first call returned it, because it ties this half to the x1
        // and y1 already sent to B.
        int ok_a =
            ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, a.x.data(), 32, a.y.data(), 32, a.d.data(), 32, b.x.data(), 32,
                                       b.y.data(), 32, id, 16, id, 16, x2, 32, y2, 32, ra, 32, 16, ka, s1, sa);
        // B's last step derives in s2 the value that A must have sent as sa. It works from the xv
        // and yv kept earlier and takes no private key.
        ZelvoSM2KeyAgreement_b10(a.x.data(), 32, a.y.data(), 32, b.x.data(), 32, b.y.data(), 32, x1, 32, y1, 32, x2, 32,
                                 y2, 32, xv, 32, yv, 32, id, 16, id, 16, s2);
        // Equal keys show that both sides reached the same point, and equal s2 and sa show that
        // the confirmation works too. SkipWithError does not leave the loop by itself, hence the
        // break.
        if (ok_a != 1 || ok_b != 1 || std::memcmp(ka, kb, 16) != 0 || std::memcmp(s2, sa, 32) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(s2);
    }
}

// libgcrypt: the same protocol from gcry_mpi_ec_* and SM3; Z digests
// included, the wrapping of rA and V left out (ours includes it).
gcry_mpi_t mpi_from(const unsigned char *p, std::size_t len) {
    gcry_mpi_t m = nullptr;
    // USG reads the bytes as an unsigned big-endian number, so a high first bit is not taken for a
    // sign. The scan allocates the result and the caller must release it.
    gcry_mpi_scan(&m, GCRYMPI_FMT_USG, p, len, nullptr);
    return m;
}

// Writes a number as exactly 32 big-endian bytes. The print drops leading zero bytes, so the
// digits are moved to the right end: a value with a zero top byte gives n = 31, lands at out + 1
// and leaves out[0] zero. The value must fit in 256 bits, or the copy would start before out.
void mpi_to32(unsigned char out[32], gcry_mpi_t m) {
    unsigned char buf[33];
    std::size_t n = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m);
    std::memset(out, 0, 32);
    std::memcpy(out + 32 - n, buf, n);
}

void bm_keyx_gcrypt(benchmark::State &state) {
    KeyPair a, b;
    gcry_ctx_t ctx = nullptr;
    gcry_mpi_ec_new(&ctx, nullptr, "sm2p256v1");
    // The last argument asks for a copy, here and for g, so both belong to this function and are
    // released at the end.
    gcry_mpi_t n = gcry_mpi_ec_get_mpi("n", ctx, 1);
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_t da = mpi_from(a.d.data(), 32), db = mpi_from(b.d.data(), 32);
    gcry_mpi_point_t pa = gcry_mpi_point_new(0), pb = gcry_mpi_point_new(0);
    {
        // A point is set from projective coordinates, and Z = 1 makes (x, y, 1) the affine point
        // itself. gcry_mpi_point_set copies its numbers, which is why the five temporaries can go
        // at once.
        gcry_mpi_t one = gcry_mpi_set_ui(nullptr, 1);
        gcry_mpi_t ax = mpi_from(a.x.data(), 32), ay = mpi_from(a.y.data(), 32);
        gcry_mpi_t bx = mpi_from(b.x.data(), 32), by = mpi_from(b.y.data(), 32);
        gcry_mpi_point_set(pa, ax, ay, one);
        gcry_mpi_point_set(pb, bx, by, one);
        for (gcry_mpi_t m : {one, ax, ay, bx, by}) gcry_mpi_release(m);
    }
    // Input of the Z digest: 2 bytes of identity length, 16 of identity, 128 of curve constants,
    // then 32 each for x and y, 210 in all. The part before offset 146 is the same for both
    // parties and is filled once.
    unsigned char zin[210];
    std::memset(zin, 0, sizeof zin);
    // The identity length is counted in bits, big-endian: 16 bytes are 128 bits, so the two bytes
    // are 00 80.
    zin[1] = 0x80;
    std::memcpy(zin + 2, "1234567812345678", 16);
    std::memcpy(zin + 18, sm2_par_dig, 128);

    // ra and rb start as null because the loop releases them before each scan. t, x, y and q are
    // scratch shared by the two lambdas and the loop.
    gcry_mpi_t ra = nullptr, rb = nullptr, t = gcry_mpi_new(256);
    gcry_mpi_t x = gcry_mpi_new(256), y = gcry_mpi_new(256);
    gcry_mpi_point_t r_a = gcry_mpi_point_new(0), r_b = gcry_mpi_point_new(0), q = gcry_mpi_point_new(0);
    unsigned char rnd[32], za[32], zb[32], x1[32], y1[32], x2[32], y2[32], ka[16], kb[16], s[4][32];

    // KDF(xQ || yQ || ZA || ZB) to 16 bytes and the two confirmation values.
    auto finish = [&](gcry_mpi_point_t pt, unsigned char key[16], unsigned char s02[32], unsigned char s03[32]) {
        // Seven 32-byte fields make the 224 bytes: xQ, ZA, ZB, x1, y1, x2, y2. A's values come
        // before B's whichever side calls, otherwise the two sides would hash different bytes.
        unsigned char in[224], xq[32], yq[32], d[32];
        gcry_mpi_ec_get_affine(x, y, pt, ctx);
        mpi_to32(xq, x);
        mpi_to32(yq, y);
        unsigned char kin[132];
        std::memcpy(kin, xq, 32);
        std::memcpy(kin + 32, yq, 32);
        std::memcpy(kin + 64, za, 32);
        std::memcpy(kin + 96, zb, 32);
        // Big-endian block counter of the KDF, starting at 1. One SM3 output has 32 bytes, so a
        // 16-byte key needs no second block.
        kin[128] = kin[129] = kin[130] = 0;
        kin[131] = 1;
        gcry_md_hash_buffer(GCRY_MD_SM3, d, kin, sizeof kin);
        std::memcpy(key, d, 16);
        std::memcpy(in, xq, 32);
        std::memcpy(in + 32, za, 32);
        std::memcpy(in + 64, zb, 32);
        std::memcpy(in + 96, x1, 32);
        std::memcpy(in + 128, y1, 32);
        std::memcpy(in + 160, x2, 32);
        std::memcpy(in + 192, y2, 32);
        // One prefix byte, yQ at offset 1 and the inner hash at offset 33. The two confirmation
        // values differ just in the prefix, so the inner hash is computed once.
        unsigned char tag[65];
        gcry_md_hash_buffer(GCRY_MD_SM3, tag + 33, in, sizeof in);
        std::memcpy(tag + 1, yq, 32);
        tag[0] = 0x02;
        gcry_md_hash_buffer(GCRY_MD_SM3, s02, tag, sizeof tag);
        tag[0] = 0x03;
        gcry_md_hash_buffer(GCRY_MD_SM3, s03, tag, sizeof tag);
    };
    // Q = [d + x̄(own R) * r]((peer P) + [x̄(peer R)](peer R))
    auto shared = [&](gcry_mpi_t d, gcry_mpi_t r, const unsigned char own_x[32], gcry_mpi_point_t peer_p,
                      gcry_mpi_point_t peer_r, const unsigned char peer_x[32]) {
        // x̄ is 2^127 plus the low 127 bits of x. The last 16 bytes hold the low 128 bits, and
        // setting bit 127 does the rest: a first byte of 0x12 becomes 0x92, while 0x92 stays as it
        // is.
        gcry_mpi_t xo = mpi_from(own_x + 16, 16), xp = mpi_from(peer_x + 16, 16);
        gcry_mpi_set_bit(xo, 127);
        gcry_mpi_set_bit(xp, 127);
        gcry_mpi_mulm(t, xo, r, n);
        gcry_mpi_addm(t, t, d, n);
        // The sum is built in q, leaving the peer's points unchanged for the next pass. The
        // curve's cofactor is 1, so no further factor enters the last multiplication.
        gcry_mpi_ec_mul(q, xp, peer_r, ctx);
        gcry_mpi_ec_add(q, peer_p, q, ctx);
        gcry_mpi_ec_mul(q, t, q, ctx);
        gcry_mpi_release(xo);
        gcry_mpi_release(xp);
    };

    for (auto _ : state) {
        // Both Z digests are recomputed in each pass, so their cost is part of the result; just
        // the last 64 bytes of zin change between the parties.
        for (int i = 0; i < 2; ++i) {
            const Bytes &px = i == 0 ? a.x : b.x, &py = i == 0 ? a.y : b.y;
            std::memcpy(zin + 146, px.data(), 32);
            std::memcpy(zin + 178, py.data(), 32);
            gcry_md_hash_buffer(GCRY_MD_SM3, i == 0 ? za : zb, zin, sizeof zin);
        }
        // The scans below allocate new numbers, so those of the previous pass must be released
        // first.
        gcry_mpi_release(ra);
        gcry_mpi_release(rb);
        gcry_randomize(rnd, 32, GCRY_STRONG_RANDOM);
        gcry_mpi_scan(&ra, GCRYMPI_FMT_USG, rnd, 32, nullptr);
        // Brings the 256 random bits below the group order n before they serve as a scalar.
        gcry_mpi_mod(ra, ra, n);
        gcry_mpi_ec_mul(r_a, ra, g, ctx);
        gcry_mpi_ec_get_affine(x, y, r_a, ctx);
        mpi_to32(x1, x);
        mpi_to32(y1, y);
        gcry_randomize(rnd, 32, GCRY_STRONG_RANDOM);
        gcry_mpi_scan(&rb, GCRYMPI_FMT_USG, rnd, 32, nullptr);
        gcry_mpi_mod(rb, rb, n);
        gcry_mpi_ec_mul(r_b, rb, g, ctx);
        gcry_mpi_ec_get_affine(x, y, r_b, ctx);
        mpi_to32(x2, x);
        mpi_to32(y2, y);
        // finish reads q, which the next call of shared overwrites, so each shared must be
        // followed by its own finish.
        shared(db, rb, x2, pa, r_a, x1);  // V at B
        finish(q, kb, s[0], s[1]);
        shared(da, ra, x1, pb, r_b, x2);  // U at A
        finish(q, ka, s[2], s[3]);
        // s[0] and s[2] are the 0x02 values as computed by B and by A, so they must agree when the
        // keys do.
        if (std::memcmp(ka, kb, 16) != 0 || std::memcmp(s[0], s[2], 32) != 0) {
            state.SkipWithError("gcrypt exchange failed");
            break;
        }
        benchmark::DoNotOptimize(s);
    }
    // Reached after a failed pass as well, since the error path leaves by break and not by return.
    for (gcry_mpi_t m : {n, da, db, ra, rb, t, x, y}) gcry_mpi_release(m);
    for (gcry_mpi_point_t p : {g, pa, pb, r_a, r_b, q}) gcry_mpi_point_release(p);
    gcry_ctx_release(ctx);
}

// OpenSSL: two ephemeral keys on the SM2 curve and one ECDH derivation each.
void bm_ecdh_sm2curve_openssl(benchmark::State &state) {
    for (auto _ : state) {
        // The type is EC with SM2 as its curve, so the derivation below is plain ECDH and not the
        // SM2 protocol.
        EVP_PKEY *ka = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "SM2");
        EVP_PKEY *kb = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "SM2");
        unsigned char s1[32], s2[32];
        // Capacity on the way in, length of the secret on the way out; the secret is the 32-byte x
        // coordinate of the shared point.
        std::size_t l1 = sizeof s1, l2 = sizeof s2;
        bool ok = ka != nullptr && kb != nullptr;
        // Pass 0 derives with ka against kb, pass 1 the other way round. ok in the condition stops
        // the loop after a failure or when a key could not be made.
        for (int i = 0; ok && i < 2; ++i) {
            EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(i == 0 ? ka : kb, nullptr);
            ok = c != nullptr && EVP_PKEY_derive_init(c) == 1 && EVP_PKEY_derive_set_peer(c, i == 0 ? kb : ka) == 1 &&
                 EVP_PKEY_derive(c, i == 0 ? s1 : s2, i == 0 ? &l1 : &l2) == 1;
            EVP_PKEY_CTX_free(c);
        }
        EVP_PKEY_free(ka);
        EVP_PKEY_free(kb);
        // Testing ok first keeps memcmp away from buffers that a failed derivation left unfilled.
        if (!ok || std::memcmp(s1, s2, 32) != 0) {
            state.SkipWithError("OpenSSL ECDH on the SM2 curve failed");
            break;
        }
        benchmark::DoNotOptimize(s1);
    }
}

}  // namespace

// The name before the slash is what pairs the two rows; the ECDH row has a different one because
// it does less work.
BENCHMARK(bm_keyx_ours)->Name("SM2_KeyExchange/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_keyx_gcrypt)->Name("SM2_KeyExchange/gcrypt")->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_ecdh_sm2curve_openssl)->Name("SM2curve_ECDH_two_parties/openssl")->Unit(benchmark::kMicrosecond);
