// The domain of the SM2 recommended curve (GB/T 32918.5), written once: the
// six parameters as the standard prints them, and everything the arithmetic
// needs derived from them at compile time (limbs, Montgomery constants,
// inverses modulo 2^64). y^2 = x^3 + a x + b over GF(p), a = p - 3, G of
// prime order n, cofactor 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::curve::constants {

// Upper-case hex, 64 digits each, most significant first.
inline constexpr char kPHex[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
inline constexpr char kAHex[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
inline constexpr char kBHex[] = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
inline constexpr char kNHex[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
inline constexpr char kGxHex[] = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
inline constexpr char kGyHex[] = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

// A 256-bit value as four 64-bit limbs, least significant first.
struct U256 {
    uint64_t v[4];
};

constexpr uint64_t hex_value(char c) {
    return c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'A' + 10);
}

constexpr U256 from_hex(const char (&hex)[65]) {
    U256 r{};
    for (int i = 0; i < 64; ++i) {
        const int limb = 3 - i / 16;
        r.v[limb] = (r.v[limb] << 4) | hex_value(hex[i]);
    }
    return r;
}

struct Bytes32 {
    uint8_t v[32];
};

constexpr Bytes32 bytes_of(const U256 &a) {
    Bytes32 r{};
    for (int i = 0; i < 32; ++i) r.v[i] = static_cast<uint8_t>(a.v[3 - i / 8] >> (56 - 8 * (i % 8)));
    return r;
}

// a + b mod m for a, b < m.
constexpr U256 add_mod(const U256 &a, const U256 &b, const U256 &m) {
    U256 s{};
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = a.v[i] + carry;
        const uint64_t c1 = t < carry;
        s.v[i] = t + b.v[i];
        carry = c1 + (s.v[i] < t);
    }
    // s - m when the sum reached m (carry out, or s >= m).
    bool ge = carry != 0;
    if (!ge) {
        ge = true;
        for (int i = 3; i >= 0; --i) {
            if (s.v[i] != m.v[i]) {
                ge = s.v[i] > m.v[i];
                break;
            }
        }
    }
    if (!ge) return s;
    U256 d{};
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = s.v[i] - m.v[i];
        const uint64_t b1 = s.v[i] < m.v[i];
        d.v[i] = t - borrow;
        borrow = b1 + (t < borrow);
    }
    return d;
}

// x * 2^bits mod m, for x < m, by doublings.
constexpr U256 shift_mod(U256 x, int bits, const U256 &m) {
    for (int i = 0; i < bits; ++i) x = add_mod(x, x, m);
    return x;
}

constexpr U256 sub1(U256 a) {
    for (int i = 0; i < 4; ++i) {
        if (a.v[i]-- != 0) break;
    }
    return a;
}

// -m^-1 mod 2^64 for odd m (Newton: each step doubles the correct bits).
constexpr uint64_t neg_inverse_64(uint64_t m) {
    uint64_t inv = m;  // correct to 3 bits for odd m
    for (int i = 0; i < 5; ++i) inv *= 2 - m * inv;
    return 0 - inv;
}

constexpr U256 kZero{};
constexpr U256 kOne256{{1, 0, 0, 0}};

inline constexpr U256 kP = from_hex(kPHex);
inline constexpr U256 kA = from_hex(kAHex);
inline constexpr U256 kB = from_hex(kBHex);
inline constexpr U256 kN = from_hex(kNHex);
inline constexpr U256 kGx = from_hex(kGxHex);
inline constexpr U256 kGy = from_hex(kGyHex);

// 2^256 mod m.
constexpr U256 r_mod(const U256 &m) { return shift_mod(kOne256, 256, m); }

// Montgomery form x * 2^256 mod p.
constexpr U256 to_mont_p(const U256 &x) { return shift_mod(x, 256, kP); }

inline constexpr U256 kPMontOne = r_mod(kP);                 // 2^256 mod p
inline constexpr U256 kPR2 = shift_mod(kPMontOne, 256, kP);  // 2^512 mod p
inline constexpr U256 kPR3 = shift_mod(kPR2, 256, kP);       // 2^768 mod p
inline constexpr uint64_t kPN0 = neg_inverse_64(kP.v[0]);    // 1: p == -1 mod 2^64
inline constexpr U256 kBMont = to_mont_p(kB);
inline constexpr U256 kGxMont = to_mont_p(kGx);
inline constexpr U256 kGyMont = to_mont_p(kGy);

inline constexpr U256 kNMontOne = r_mod(kN);                 // 2^256 mod n
inline constexpr U256 kNR2 = shift_mod(kNMontOne, 256, kN);  // 2^512 mod n
inline constexpr uint64_t kNN0 = neg_inverse_64(kN.v[0]);    // -n^-1 mod 2^64
inline constexpr U256 kNMinus1 = sub1(kN);
inline constexpr U256 kNMinus2 = sub1(kNMinus1);

// a, b, Gx, Gy as 32 bytes each, big-endian: the block every identity digest
// hashes.
struct DomainBytes {
    uint8_t v[128];
};
constexpr DomainBytes make_domain_bytes() {
    DomainBytes r{};
    const Bytes32 parts[4] = {bytes_of(kA), bytes_of(kB), bytes_of(kGx), bytes_of(kGy)};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 32; ++j) r.v[32 * i + j] = parts[i].v[j];
    return r;
}
inline constexpr DomainBytes kDomainBytes = make_domain_bytes();

static_assert(kPN0 == 1, "the reduction modulo p relies on p == -1 mod 2^64");
static_assert(kA.v[0] == kP.v[0] - 3 && kA.v[1] == kP.v[1] && kA.v[2] == kP.v[2] && kA.v[3] == kP.v[3],
              "the point formulas rely on a = -3");

}  // namespace mvt::curve::constants
