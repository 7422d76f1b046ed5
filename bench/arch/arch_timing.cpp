// The same facade calls, and the kept SM2 keys beside them, timed on
// whichever target this is built for (x86-64 Linux, i686 Linux with -m32,
// i686 Windows under Wine), so that two builds run on one machine compare
// the architectures. No benchmark library: it has to build with every
// toolchain the project ships. Rounds interleave the operations; each figure
// is the median over the rounds of the time per call.
//
//   mvt_arch_timing [rounds]          one line per operation: name, microseconds
//   mvt_arch_timing --no-lanes [rounds]
//                                     the same with the IFMA lanes switched off
//                                     (the AVX2 lanes where the processor has
//                                     AVX2)
//   ... --no-avx2-lanes               the AVX2 lanes off too, AVX2 itself on:
//                                     with --no-lanes, the scalar code
//   mvt_arch_timing --avx2-pairs [rounds]
//                                     IFMA off; every operation twice a round,
//                                     on the AVX2 lanes and on the scalar code
//                                     (each with a kept key of its own, so that
//                                     each pool is filled its way), in turn;
//                                     name, both medians, scalar / lanes
//   mvt_arch_timing --calls N [--assume-adx]
//                                     every operation N times, untimed: for
//                                     callgrind, whose x86-64 CPU hides ADX
//                                     (--assume-adx counts the MULX/ADX
//                                     products the processor would run)
//   ... [--filter TEXT]...            only the operations whose name holds
//                                     one of the TEXTs
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "common/cpu.h"
#include "morvetilcane.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm4/sm4.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// The SM2 sample key pair of GB/T 32918.5.
char kPrv[] = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
char kPub[] =
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";

unsigned char *u(char *s) { return reinterpret_cast<unsigned char *>(s); }

Bytes data(std::size_t len) {
    Bytes v(len);
    for (std::size_t i = 0; i < len; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

struct Op {
    std::string name;
    std::function<void()> run;
    std::vector<double> us;  // per call, one figure per round
    int items = 1;           // requests a call (a batch's figure is per request)
};

// Microseconds per call of fn over at least min_s seconds.
double time_of(const std::function<void()> &fn, double min_s) {
    long reps = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> t{};
    do {
        fn();
        ++reps;
        t = Clock::now() - start;
    } while (t.count() < min_s);
    return 1e6 * t.count() / static_cast<double>(reps);
}

void fail(const char *what) {
    std::fprintf(stderr, "arch_timing: %s failed\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    bool counting = false, assume_adx = false, usage = false, pairs = false;
    int rounds = 7;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            counting = true;
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--assume-adx") == 0) {
            assume_adx = true;
        } else if (std::strcmp(argv[i], "--no-lanes") == 0) {
            mvt::cpu::test_seam::disable(mvt::cpu::kAvx512ifma);
        } else if (std::strcmp(argv[i], "--no-avx2-lanes") == 0) {
            mvt::curve::lanes::test_seam::allow_avx2_lanes(false);
        } else if (std::strcmp(argv[i], "--avx2-pairs") == 0) {
            pairs = true;
            mvt::cpu::test_seam::disable(mvt::cpu::kAvx512ifma);
        } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            filters.emplace_back(argv[++i]);
        } else if (argv[i][0] >= '0' && argv[i][0] <= '9') {
            rounds = std::atoi(argv[i]);
        } else {
            usage = true;
        }
    }
    if (usage || rounds < 1 || (assume_adx && !counting) || (pairs && counting)) {
        std::fprintf(stderr,
                     "usage: mvt_arch_timing [rounds] | --calls N [--assume-adx] | --avx2-pairs [rounds]; then "
                     "[--no-lanes] [--no-avx2-lanes] [--filter TEXT]...\n");
        return 2;
    }
    if (assume_adx) mvt::cpu::test_seam::assume(mvt::cpu::kAdx | mvt::cpu::kBmi2);
    Bytes msg = data(32), sig(128), ct(256), back(64);
    if (sign_key(u(kPrv), u(kPub), msg.data(), 32, sig.data()) <= 0) fail("sign_key");
    const int ct_len = encrypt_key(u(kPub), msg.data(), 32, ct.data());
    if (ct_len <= 0) fail("encrypt_key");
    // The same key kept (mvt_sm2_key_*), beside the text calls above.
    mvt_sm2_key *kept_key = nullptr;
    if (mvt_sm2_key_new(&kept_key, u(kPrv), u(kPub), nullptr, 0) != 0) fail("mvt_sm2_key_new");
    Bytes kept_sig(64), kept_ct(32 + 97), kept_back(32);
    if (mvt_sm2_key_sign(kept_key, msg.data(), 32, kept_sig.data()) != 64) fail("mvt_sm2_key_sign");
    if (mvt_sm2_key_encrypt(kept_key, msg.data(), 32, kept_ct.data()) != 32 + 97) fail("mvt_sm2_key_encrypt");

    // Batches of 64 requests (the figures below are per request).
    constexpr int kBatch = 64;
    Bytes pub_raw(64), batch_sig(64 * kBatch), batch_ct(kBatch * (32 + 97)), batch_out(kBatch * 32);
    Bytes batch_prv(32 * kBatch), batch_pub(64 * kBatch);
    mvt::codec::hex_decode(pub_raw.data(), 64, u(kPub));
    const unsigned char *b_msg[kBatch], *b_pub[kBatch], *b_sig[kBatch], *b_ct[kBatch];
    unsigned char *b_out[kBatch];
    int b_len[kBatch], b_ct_len[kBatch], b_results[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        b_msg[i] = msg.data();
        b_pub[i] = pub_raw.data();
        b_sig[i] = kept_sig.data();
        b_len[i] = 32;
        b_ct[i] = batch_ct.data() + (32 + 97) * i;
        b_ct_len[i] = 32 + 97;
        b_out[i] = batch_out.data() + 32 * i;
        if (mvt_sm2_key_encrypt(kept_key, msg.data(), 32, batch_ct.data() + (32 + 97) * i) != 32 + 97)
            fail("mvt_sm2_key_encrypt");
    }

    const std::size_t kMiB = 1 << 20;
    Bytes big = data(kMiB), big_text(kMiB / 3 * 4 + 64), big_back(kMiB + 64);
    Bytes small = data(16), small_text(64), small_back(64);
    const int big_len = gm_ecb_encrypt_key(u(kPub), big.data(), static_cast<int>(kMiB), big_text.data());
    const int small_len = gm_ecb_encrypt_key(u(kPub), small.data(), 16, small_text.data());
    if (big_len <= 0 || small_len <= 0) fail("gm_ecb_encrypt_key");

    Bytes raw_out(kMiB);
    mvt::sm4::sm4_context kept;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    mvt::sm4::sm4_setkey_enc(kept, key);

    std::vector<Op> ops = {
        {"sign_key", [&] { sign_key(u(kPrv), u(kPub), msg.data(), 32, sig.data()); }, {}},
        {"verify_key", [&] { verify_key(u(kPub), msg.data(), 32, sig.data()); }, {}},
        {"encrypt_key_32B", [&] { encrypt_key(u(kPub), msg.data(), 32, ct.data()); }, {}},
        {"decrypt_key_32B", [&] { decrypt_key(u(kPrv), ct.data(), ct_len, back.data()); }, {}},
        {"kept_sign", [&] { mvt_sm2_key_sign(kept_key, msg.data(), 32, kept_sig.data()); }, {}},
        {"kept_verify", [&] { mvt_sm2_key_verify(kept_key, msg.data(), 32, kept_sig.data()); }, {}},
        {"kept_encrypt_32B", [&] { mvt_sm2_key_encrypt(kept_key, msg.data(), 32, kept_ct.data()); }, {}},
        {"kept_decrypt_32B", [&] { mvt_sm2_key_decrypt(kept_key, kept_ct.data(), 32 + 97, kept_back.data()); }, {}},
        // Reading and preparing a key: the pair check, (1 + d)^-1, Z, the tables.
        {"kept_new",
         [&] {
             mvt_sm2_key *k = nullptr;
             if (mvt_sm2_key_new(&k, u(kPrv), u(kPub), nullptr, 0) != 0) fail("mvt_sm2_key_new");
             mvt_sm2_key_free(k);
         },
         {}},
        {"verify_batch_64",
         [&] { mvt_sm2_verify_batch(kBatch, b_pub, nullptr, nullptr, b_msg, b_len, b_sig, b_results); },
         {},
         kBatch},
        {"kept_verify_batch_64",
         [&] { mvt_sm2_key_verify_batch(kept_key, kBatch, b_msg, b_len, b_sig, b_results); },
         {},
         kBatch},
        {"kept_sign_batch_64",
         [&] { mvt_sm2_key_sign_batch(kept_key, kBatch, b_msg, b_len, batch_sig.data(), b_results); },
         {},
         kBatch},
        {"kept_decrypt_batch_64_32B",
         [&] { mvt_sm2_key_decrypt_batch(kept_key, kBatch, b_ct, b_ct_len, b_out, b_results); },
         {},
         kBatch},
        {"keygen_batch_64",
         [&] { mvt_sm2_keygen_batch(kBatch, batch_prv.data(), batch_pub.data(), b_results); },
         {},
         kBatch},
        {"envelope_encrypt_1MiB",
         [&] { gm_ecb_encrypt_key(u(kPub), big.data(), static_cast<int>(kMiB), big_text.data()); },
         {}},
        {"envelope_decrypt_1MiB", [&] { gm_ecb_decrypt_key(u(kPub), big_text.data(), big_len, big_back.data()); }, {}},
        {"sm3_1MiB", [&] { ZelvoSM3(big.data(), static_cast<int>(kMiB), raw_out.data()); }, {}},
        {"sm4_ecb_raw_1MiB", [&] { mvt::sm4::sm4_crypt_ecb(kept, big.data(), raw_out.data(), kMiB / 16); }, {}},
        {"envelope_encrypt_16B", [&] { gm_ecb_encrypt_key(u(kPub), small.data(), 16, small_text.data()); }, {}},
        {"envelope_decrypt_16B",
         [&] { gm_ecb_decrypt_key(u(kPub), small_text.data(), small_len, small_back.data()); },
         {}},
        // What the 16-byte envelope cannot avoid: one key schedule, one
        // block, the Base64 of 16 bytes.
        {"setkey_block_base64_16B",
         [&] {
             mvt::sm4::sm4_context c;
             mvt::sm4::sm4_setkey_enc(c, key);
             uint8_t block[16];
             mvt::sm4::sm4_crypt_ecb(c, small.data(), block, 1);
             mvt::codec::base64_encode(small_text.data(), {block, 16});
         },
         {}},
    };
    if (!filters.empty()) {
        std::erase_if(ops, [&](const Op &op) {
            return std::none_of(filters.begin(), filters.end(),
                                [&](const std::string &f) { return op.name.find(f) != std::string::npos; });
        });
        if (ops.empty()) {
            std::fprintf(stderr, "arch_timing: no operation matches --filter\n");
            return 2;
        }
    }
    if (counting) {
        for (Op &op : ops)
            for (int r = 0; r < rounds; ++r) op.run();
        mvt_sm2_key_free(kept_key);
        return 0;
    }
    if (pairs) {
        mvt_sm2_key *keys[2] = {kept_key, nullptr};
        if (mvt_sm2_key_new(&keys[1], u(kPrv), u(kPub), nullptr, 0) != 0) fail("mvt_sm2_key_new");
        std::vector<std::vector<double>> us[2];
        us[0].resize(ops.size());
        us[1].resize(ops.size());
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t i = 0; i < ops.size(); ++i) {
                for (int j = 0; j < 2; ++j) {
                    const int mode = (r + j) % 2;  // 0: the AVX2 lanes, 1: the scalar code; either first in turn
                    kept_key = keys[mode];
                    mvt::curve::lanes::test_seam::allow_avx2_lanes(mode == 0);
                    us[mode][i].push_back(time_of(ops[i].run, 0.05) / ops[i].items);
                }
            }
        }
        mvt::curve::lanes::test_seam::allow_avx2_lanes(true);
        std::printf("%-26s %12s %12s %8s\n", "operation (us a request)", "AVX2 lanes", "scalar", "ratio");
        for (std::size_t i = 0; i < ops.size(); ++i) {
            for (auto &v : us) std::sort(v[i].begin(), v[i].end());
            const double lanes = us[0][i][us[0][i].size() / 2], scalar = us[1][i][us[1][i].size() / 2];
            std::printf("%-26s %12.3f %12.3f %7.2fx\n", ops[i].name.c_str(), lanes, scalar, scalar / lanes);
        }
        mvt_sm2_key_free(keys[0]);
        mvt_sm2_key_free(keys[1]);
        return 0;
    }
    for (int r = 0; r < rounds; ++r)
        for (Op &op : ops) op.us.push_back(time_of(op.run, 0.05) / op.items);
    for (Op &op : ops) {
        std::sort(op.us.begin(), op.us.end());
        std::printf("%-26s %12.3f\n", op.name.c_str(), op.us[op.us.size() / 2]);
    }
    mvt_sm2_key_free(kept_key);
    return 0;
}
