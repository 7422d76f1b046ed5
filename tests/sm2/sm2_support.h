// Shared helpers of the SM2 tests: the random-scalar seam, libgcrypt as the
// oracle for SM3, curve arithmetic and SM2, and the curve constants.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morvetilcane.h"
#include "platform/random.h"
#include "sm2/random_scalar.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace sm2t {

using Bytes = std::vector<uint8_t>;
using mvt_test::from_hex;
using mvt_test::to_hex;

// The group order n, the modulus of the scalar arithmetic in mod_n. It is slightly smaller than
// the field prime below, so a coordinate can exceed it.
inline const char kN[] = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
inline const char kP[] = "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff";

// GB/T 32918.5 Annex A / Annex C key (tests/vectors/gm-vectors.json records
// sm2-sign-recommended-gbt32918.5-A and sm2-enc-recommended-gbt32918.5-C).
inline const char kAnnexD[] = "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8";
inline const char kAnnexPx[] = "09f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020";
inline const char kAnnexPy[] = "ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13";

// While alive, sm2_random_scalar takes the given candidates in order, then
// falls back to the OS generator. Counts the candidates drawn.
class FixedScalars {
public:
    // The hook is handed this object's address, which is why copying is deleted: the object must
    // stay in place while it is installed.
    explicit FixedScalars(std::vector<Bytes> candidates) : list_(std::move(candidates)) {
        mvt::sm2::test_seam::set_scalar_source(&FixedScalars::source, this);
    }
    // Without this, later draws would call source with a dangling pointer. The hook is cleared,
    // not put back to an earlier source, so the lifetimes of two instances must not overlap.
    ~FixedScalars() { mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr); }
    FixedScalars(const FixedScalars &) = delete;
    FixedScalars &operator=(const FixedScalars &) = delete;
    std::size_t drawn() const { return drawn_; }

private:
    static void source(uint8_t out[32], void *ctx) {
        auto *self = static_cast<FixedScalars *>(ctx);
        if (self->drawn_ < self->list_.size()) {
            const Bytes &c = self->list_[self->drawn_];
            // Candidates are big-endian and may be short: the single byte 05 becomes 31 zero bytes
            // followed by 05. They must not exceed 32 bytes, or the copy would start before out.
            std::memset(out, 0, 32);
            std::memcpy(out + 32 - c.size(), c.data(), c.size());
        } else if (!mvt::platform::random_bytes(out, 32)) {
            // If the generator fails, out still gets a defined value. Zero lies outside the range
            // 1 to n - 1 that SM2 allows for its scalar.
            std::memset(out, 0, 32);
        }
        // Draws served by the OS generator count as well: with two candidates and three draws,
        // drawn() returns 3. A test can thus see how often a scalar was rejected and drawn again.
        ++self->drawn_;
    }
    std::vector<Bytes> list_;
    std::size_t drawn_ = 0;
};

// ---- libgcrypt: numbers ----
struct Mpi {
    gcry_mpi_t m = nullptr;
    Mpi() : m(gcry_mpi_new(0)) {}
    explicit Mpi(const Bytes &b) {
        // The scan allocates the number itself. If it fails, m becomes a fresh zero, so later
        // calls and the destructor have a valid handle.
        if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, b.data(), b.size(), nullptr) != 0) m = gcry_mpi_new(0);
    }
    explicit Mpi(const char *hex) : Mpi(from_hex(hex)) {}
    ~Mpi() { gcry_mpi_release(m); }
    Mpi(const Mpi &) = delete;
    Mpi &operator=(const Mpi &) = delete;
    // Right-aligned in 32 bytes (values < 2^256).
    Bytes bytes32() const {
        Bytes out(32, 0);
        // libgcrypt prints without leading zeros, so the result is moved to the right end: the
        // value 5 prints as one byte and lands at index 31. A value of 33 to 64 bytes fits buf but
        // is not copied, and comes back as zeros.
        unsigned char buf[64];
        size_t len = 0;
        gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &len, m);
        if (len == 1 && buf[0] == 0) len = 0;  // libgcrypt prints 0 as one zero byte
        if (len <= 32) std::memcpy(out.data() + 32 - len, buf, len);
        return out;
    }
};

inline Bytes gc_sm3(const Bytes &data) {
    mvt_test::init_gcrypt();
    Bytes out(32);
    gcry_md_hash_buffer(GCRY_MD_SM3, out.data(), data.data(), data.size());
    return out;
}

// ---- libgcrypt: the curve "sm2p256v1" ----
class GcCurve {
public:
    GcCurve() {
        mvt_test::init_gcrypt();
        // A failed EXPECT in a constructor is recorded but does not stop the test.
        EXPECT_EQ(gcry_mpi_ec_new(&ctx_, nullptr, "sm2p256v1"), 0u);
    }
    ~GcCurve() { gcry_ctx_release(ctx_); }
    // ctx_ has a single owner, and a copy would release it twice.
    GcCurve(const GcCurve &) = delete;
    GcCurve &operator=(const GcCurve &) = delete;

    // Domain parameter "p", "a", "b", "n", or "g.x" / "g.y", as 32 bytes.
    Bytes param(const char *name) const {
        // The last argument asks for a copy, which must be released here. Moving the value into
        // holder gives access to bytes32 and its padding.
        gcry_mpi_t v = gcry_mpi_ec_get_mpi(name, ctx_, 1);
        Mpi holder;
        gcry_mpi_set(holder.m, v);
        gcry_mpi_release(v);
        return holder.bytes32();
    }
    // k * (x, y), or k * G when x is empty. Returns x || y (64 bytes), or an
    // empty vector for the point at infinity.
    Bytes mul(const Bytes &k, const Bytes &x = {}, const Bytes &y = {}) const {
        Mpi kk(k);
        gcry_mpi_point_t base;
        if (x.empty()) {
            // A copy of the generator is requested, so both branches yield a point that this
            // function owns and releases at the end.
            base = gcry_mpi_ec_get_point("g", ctx_, 1);
        } else {
            Mpi px(x), py(y), one;
            // Points are set in projective form, where z = 1 makes x and y the affine coordinates
            // themselves.
            gcry_mpi_set_ui(one.m, 1);
            base = gcry_mpi_point_new(0);
            gcry_mpi_point_set(base, px.m, py.m, one.m);
        }
        gcry_mpi_point_t r = gcry_mpi_point_new(0);
        gcry_mpi_ec_mul(r, kk.m, base, ctx_);
        Mpi rx, ry;
        Bytes out;
        // The conversion fails for the point at infinity, which has no affine form, and out then
        // stays empty. This happens for k = n with the generator, for example.
        if (gcry_mpi_ec_get_affine(rx.m, ry.m, r, ctx_) == 0) {
            out = rx.bytes32();
            Bytes yb = ry.bytes32();
            out.insert(out.end(), yb.begin(), yb.end());
        }
        gcry_mpi_point_release(r);
        gcry_mpi_point_release(base);
        return out;
    }

private:
    gcry_ctx_t ctx_ = nullptr;
};

// ---- libgcrypt: arithmetic modulo n ----
inline Bytes mod_n(const Bytes &a, const Bytes &b, char op) {
    Mpi x(a), y(b), n(kN), r;
    switch (op) {
        case '+':
            gcry_mpi_addm(r.m, x.m, y.m, n.m);
            break;
        case '-':
            gcry_mpi_subm(r.m, x.m, y.m, n.m);
            break;
        case '*':
            gcry_mpi_mulm(r.m, x.m, y.m, n.m);
            break;
        case '/':
            // Division multiplies by the inverse, so b must not be zero modulo n.
            gcry_mpi_invm(r.m, y.m, n.m);
            gcry_mpi_mulm(r.m, r.m, x.m, n.m);
            break;  // a * b^-1
    }
    return r.bytes32();
}

// The signature that k gives for e under d, by the defining formulas.
inline void expected_signature(const Bytes &e, const Bytes &d, const Bytes &k, Bytes &r, Bytes &s) {
    GcCurve c;
    Bytes kg = c.mul(k);
    // k must not be a multiple of n: kg would be empty and these iterators would run past its end.
    Bytes x1(kg.begin(), kg.begin() + 32);
    Bytes zero(32, 0);
    // r = (e + x1) mod n. Adding zero first brings both terms below n, as each is a 256-bit value
    // that may exceed it.
    r = mod_n(mod_n(e, zero, '+'), mod_n(x1, zero, '+'), '+');
    Bytes one(1, 1);
    // s = (k - r d) / (1 + d) modulo n, with u as the numerator. The cases in which SM2 draws a
    // new k, such as r = 0, are not singled out: the formulas are simply evaluated.
    Bytes u = mod_n(k, mod_n(r, d, '*'), '-');
    s = mod_n(u, mod_n(d, one, '+'), '/');
}

// ---- libgcrypt: SM2 ----
inline gcry_sexp_t gc_public_key(const Bytes &x, const Bytes &y) {
    Bytes q{0x04};
    q.insert(q.end(), x.begin(), x.end());
    q.insert(q.end(), y.begin(), y.end());
    gcry_sexp_t key = nullptr;
    // Each %b takes an int length followed by a pointer, in that order, hence the casts. The
    // caller owns the returned expression and must release it.
    gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve sm2p256v1) (q %b)))", static_cast<int>(q.size()), q.data());
    return key;
}
inline gcry_sexp_t gc_private_key(const Bytes &d, const Bytes &x, const Bytes &y) {
    Bytes q{0x04};
    q.insert(q.end(), x.begin(), x.end());
    q.insert(q.end(), y.begin(), y.end());
    gcry_sexp_t key = nullptr;
    gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve sm2p256v1) (q %b) (d %b)))", static_cast<int>(q.size()),
                    q.data(), static_cast<int>(d.size()), d.data());
    return key;
}

// Minimal-length bytes of one element (name) of an s-expression.
inline Bytes sexp_bytes(gcry_sexp_t s, const char *name) {
    Bytes out;
    gcry_sexp_t t = gcry_sexp_find_token(s, name, 0);
    if (!t) return out;
    size_t len = 0;
    // Index 0 of the found list is the name itself and index 1 its value. The pointer leads into
    // t, so the bytes are copied before t is released. A missing element and one without data both
    // give an empty result.
    const char *p = gcry_sexp_nth_data(t, 1, &len);
    if (p) out.assign(p, p + len);
    gcry_sexp_release(t);
    return out;
}

// libgcrypt's SM2 verification of (r, s) over the digest e.
inline bool gc_verify(const Bytes &e, const Bytes &r, const Bytes &s, const Bytes &x, const Bytes &y) {
    mvt_test::init_gcrypt();
    gcry_sexp_t key = gc_public_key(x, y), data = nullptr, sig = nullptr;
    // The hash element passes e as a finished digest, so libgcrypt adds no identity hashing of its
    // own and the caller must have included it in e.
    gcry_sexp_build(&data, nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(e.size()), e.data());
    gcry_sexp_build(&sig, nullptr, "(sig-val (sm2 (r %b) (s %b)))", static_cast<int>(r.size()), r.data(),
                    static_cast<int>(s.size()), s.data());
    // Every error counts as a refusal, including a malformed key or signature expression, not just
    // a wrong signature.
    bool ok = gcry_pk_verify(sig, data, key) == 0;
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return ok;
}

// libgcrypt's SM2 signature over e (r and s at minimal length).
inline bool gc_sign(const Bytes &e, const Bytes &d, const Bytes &x, const Bytes &y, Bytes &r, Bytes &s) {
    mvt_test::init_gcrypt();
    gcry_sexp_t key = gc_private_key(d, x, y), data = nullptr, sig = nullptr;
    gcry_sexp_build(&data, nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(e.size()), e.data());
    bool ok = gcry_pk_sign(&sig, data, key) == 0;
    // r and s are written only after success. The final return also demands that both were found
    // in the result.
    if (ok) {
        r = sexp_bytes(sig, "r");
        s = sexp_bytes(sig, "s");
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return ok && !r.empty() && !s.empty();
}

// libgcrypt's SM2 encryption, returned in our layout C1 || C2 || C3.
inline Bytes gc_encrypt(const Bytes &m, const Bytes &x, const Bytes &y) {
    mvt_test::init_gcrypt();
    gcry_sexp_t key = gc_public_key(x, y), data = nullptr, enc = nullptr;
    gcry_sexp_build(&data, nullptr, "(data (flags sm2) (value %b))", static_cast<int>(m.size()), m.data());
    Bytes out;
    if (gcry_pk_encrypt(&enc, data, key) == 0) {
        // libgcrypt names the parts a = C1, b = C3 and c = C2, so the hash comes before the
        // encrypted bytes and the two are swapped for our layout.
        Bytes c1 = sexp_bytes(enc, "a"), c3 = sexp_bytes(enc, "b"), c2 = sexp_bytes(enc, "c");
        if (c1.size() == 65 && c1[0] == 0x04 && c3.size() == 32) {
            // Skipping the 04 prefix turns the 65-byte point into our 64-byte C1. Unexpected sizes
            // leave out empty, which is also the result of a failed encryption.
            out.assign(c1.begin() + 1, c1.end());
            out.insert(out.end(), c2.begin(), c2.end());
            out.insert(out.end(), c3.begin(), c3.end());
        }
    }
    gcry_sexp_release(enc);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return out;
}

// libgcrypt's SM2 decryption of C1 || C2 || C3; false when it refuses.
inline bool gc_decrypt(const Bytes &ct, const Bytes &d, const Bytes &x, const Bytes &y, Bytes &plain) {
    mvt_test::init_gcrypt();
    // 97 is 64 for C1, 32 for C3 and at least one message byte. The check also keeps the iterator
    // arithmetic below inside the buffer.
    if (ct.size() < 97) return false;
    Bytes c1{0x04};
    c1.insert(c1.end(), ct.begin(), ct.begin() + 64);
    Bytes c2(ct.begin() + 64, ct.end() - 32), c3(ct.end() - 32, ct.end());
    gcry_sexp_t key = gc_private_key(d, x, y), enc = nullptr, dec = nullptr;
    gcry_sexp_build(&enc, nullptr, "(enc-val (flags sm2) (sm2 (a %b) (b %b) (c %b)))", static_cast<int>(c1.size()),
                    c1.data(), static_cast<int>(c3.size()), c3.data(), static_cast<int>(c2.size()), c2.data());
    bool ok = gcry_pk_decrypt(&dec, enc, key) == 0;
    if (ok) {
        // The value comes back as a signed number: a 0x00 before a first byte >= 0x80.
        plain = sexp_bytes(dec, "value");
        // A plaintext 80 arrives as 00 80 and is cut back to 80. The size test keeps a one-byte
        // plaintext of 00.
        if (plain.size() > 1 && plain[0] == 0 && plain[1] >= 0x80) plain.erase(plain.begin());
    }
    gcry_sexp_release(dec);
    gcry_sexp_release(enc);
    gcry_sexp_release(key);
    return ok;
}

// ---- our API over vectors ----
inline Bytes our_sign(const Bytes &e, const Bytes &d) {
    // The 0xAA fill makes bytes left unwritten visible, and lengths starting at -1 fail the checks
    // below if they are never set.
    Bytes rs(64, 0xAA);
    int rlen = -1, slen = -1;
    ZelvoSM2Sign(const_cast<uint8_t *>(e.data()), static_cast<int>(e.size()), const_cast<uint8_t *>(d.data()),
                 static_cast<int>(d.size()), rs.data(), &rlen, rs.data() + 32, &slen);
    EXPECT_EQ(rlen, 32);
    EXPECT_EQ(slen, 32);
    return rs;
}
// The vector sizes are passed on as they are, so a test can try wrong lengths, and the return code
// comes back unchanged.
inline int our_verify(const Bytes &e, const Bytes &r, const Bytes &s, const Bytes &x, const Bytes &y) {
    return ZelvoSM2Verify(const_cast<uint8_t *>(e.data()), static_cast<int>(e.size()), const_cast<uint8_t *>(r.data()),
                          static_cast<int>(r.size()), const_cast<uint8_t *>(s.data()), static_cast<int>(s.size()),
                          const_cast<uint8_t *>(x.data()), static_cast<int>(x.size()), const_cast<uint8_t *>(y.data()),
                          static_cast<int>(y.size()));
}
inline Bytes our_encrypt(const Bytes &m, const Bytes &x, const Bytes &y, int *result = nullptr) {
    Bytes out(m.size() + 96, 0xAA);
    int rc = ZelvoSM2Encrypt(const_cast<uint8_t *>(m.data()), static_cast<int>(m.size()),
                             const_cast<uint8_t *>(x.data()), static_cast<int>(x.size()),
                             const_cast<uint8_t *>(y.data()), static_cast<int>(y.size()), out.data());
    // The raw code is handed out before the check below, so a test can examine a failure although
    // the returned vector is then empty.
    if (result) *result = rc;
    if (rc != static_cast<int>(out.size())) out.clear();
    return out;
}
// Decrypts; out receives the msglen - 96 bytes of outmsg whatever the result.
inline int our_decrypt(const Bytes &ct, const Bytes &d, Bytes &out, uint8_t fill = 0xAA) {
    out.assign(ct.size() >= 96 ? ct.size() - 96 : 0, fill);
    // data() of an empty vector may be null, so a ciphertext of 96 bytes or fewer gets this
    // one-byte buffer as its output pointer.
    Bytes sink(1);
    return ZelvoSM2Decrypt(const_cast<uint8_t *>(ct.data()), static_cast<int>(ct.size()),
                           const_cast<uint8_t *>(d.data()), static_cast<int>(d.size()),
                           out.empty() ? sink.data() : out.data());
}

// A fresh key pair from our key generation.
struct KeyPair {
    Bytes d, x, y;
};
inline KeyPair our_keygen() {
    KeyPair k{Bytes(32), Bytes(32), Bytes(32)};
    int xl = 0, yl = 0, dl = 0;
    // The buffers need their full 32 bytes beforehand, as only raw pointers are passed. The order
    // here is x, y, d, while KeyPair lists d first.
    ZelvoSM2KeyGen(k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl);
    EXPECT_EQ(xl, 32);
    EXPECT_EQ(yl, 32);
    EXPECT_EQ(dl, 32);
    return k;
}

inline Bytes concat(const Bytes &a, const Bytes &b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}
// off + len must not exceed a.size(), since nothing is clamped. slice(rs, 32, 32) takes s out of a
// 64-byte r || s.
inline Bytes slice(const Bytes &a, std::size_t off, std::size_t len) {
    return Bytes(a.begin() + static_cast<std::ptrdiff_t>(off), a.begin() + static_cast<std::ptrdiff_t>(off + len));
}

}  // namespace sm2t
