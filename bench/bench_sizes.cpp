// Throughput against message size, for the plot of docs/performance.md:
// SM4-ECB encryption and SM4-CBC decryption through our one-call operations
// (padding included) beside OpenSSL's EVP (padding included) and libgcrypt
// (whole blocks), from 16 bytes to 1 MiB.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// Shared by the SM4 rows of the three libraries, so they run the same key schedule.
unsigned char g_key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// Steps by four from 16 to 1048576, which gives nine sizes, each a whole number of 16-byte blocks.
void sizes(benchmark::internal::Benchmark *b) {
    for (int64_t n = 16; n <= (1 << 20); n *= 4) b->Arg(n);
}

// Repeatable filler: byte 0 is 3, byte 1 is 32, and since 29 is odd the pattern repeats after 256
// bytes.
std::vector<unsigned char> message(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 29 + 3);
    return v;
}

// Counts message bytes without padding, so the rows of one size share the same divisor. It must
// follow the timed loop, when the iteration count is final.
void done(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Size_SM4_ECB_Enc_ours(benchmark::State &state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto in = message(n);
    // Padding a message of whole blocks adds a full block: 16 bytes in give 32 out.
    std::vector<unsigned char> out(n + 16);
    for (auto _ : state) benchmark::DoNotOptimize(ZelvoSM4_crypt_ecb(g_key, 1, int(n), in.data(), out.data()));
    done(state);
}

void Size_SM4_CBC_Dec_ours(benchmark::State &state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto in = message(n);
    std::vector<unsigned char> cipher(n + 16), out(n + 17);
    unsigned char iv[16] = {};
    // The ciphertext is made before the loop, so decryption alone is timed; len is its padded
    // length, which the decrypting call needs.
    const int len = ZelvoSM4_crypt_cbc(g_key, 1, int(n), iv, in.data(), cipher.data());
    for (auto _ : state) {
        // Puts back the IV the ciphertext was made with, so each pass starts alike whatever a call
        // leaves in the buffer.
        std::memset(iv, 0, sizeof iv);
        benchmark::DoNotOptimize(ZelvoSM4_crypt_cbc(g_key, 0, len, iv, cipher.data(), out.data()));
    }
    done(state);
}

// Times the public-key envelope over the same sizes, with no row of another library beside it. The
// key is text: 128 hex digits, 64 for x and then 64 for y.
void Size_Envelope_Enc_ours(benchmark::State &state) {
    static unsigned char pub_key[] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    const auto n = static_cast<std::size_t>(state.range(0));
    auto in = message(n);
    // The output is encoded text, so the room is computed from the message plus one block of
    // padding and not from n alone.
    std::vector<unsigned char> out(static_cast<std::size_t>(lengthEn64(int(n) + 16)) + 1);
    for (auto _ : state) benchmark::DoNotOptimize(gm_ecb_encrypt_key(pub_key, in.data(), int(n), out.data()));
    done(state);
}

// Shared body of the OpenSSL rows. The ciphertext is prepared in both directions, though just the
// decrypting one reads it.
void evp_run(benchmark::State &state, const EVP_CIPHER *cipher, bool encrypt) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto in = message(n);
    // Decryption feeds in n + 16 bytes, and OpenSSL asks for one block of room beyond the input,
    // hence n + 32.
    std::vector<unsigned char> ct(n + 16), out(n + 32);
    unsigned char iv[16] = {};
    int len = 0, tail = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, g_key, iv);
    EVP_EncryptUpdate(ctx, ct.data(), &len, in.data(), int(n));
    EVP_EncryptFinal_ex(ctx, ct.data() + len, &tail);
    // Kept apart because the loop overwrites len and tail.
    const int ct_len = len + tail;
    for (auto _ : state) {
        // Sets the key again in each pass, so the key schedule is timed as it is in a one-call
        // operation.
        EVP_CipherInit_ex(ctx, cipher, nullptr, g_key, iv, encrypt ? 1 : 0);
        if (encrypt) {
            EVP_CipherUpdate(ctx, out.data(), &len, in.data(), int(n));
        } else {
            EVP_CipherUpdate(ctx, out.data(), &len, ct.data(), ct_len);
        }
        // Handles the padding block; it writes after the len bytes that the update produced.
        EVP_CipherFinal_ex(ctx, out.data() + len, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    done(state);
}

void Size_SM4_ECB_Enc_openssl(benchmark::State &state) { evp_run(state, EVP_sm4_ecb(), true); }
void Size_SM4_CBC_Dec_openssl(benchmark::State &state) { evp_run(state, EVP_sm4_cbc(), false); }

void gcrypt_run(benchmark::State &state, int mode, bool encrypt) {
    // A size of 16 becomes 32 and 64 becomes 80, the same number of blocks the padding libraries
    // process, while done still counts the size without the extra block.
    const auto n = static_cast<std::size_t>(state.range(0)) / 16 * 16 + 16;  // whole blocks, padded length
    // Decryption runs on this pattern too: without padding there is nothing to check, so any whole
    // blocks will do as ciphertext.
    auto in = message(n);
    std::vector<unsigned char> out(n);
    unsigned char iv[16] = {};
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_SM4, mode, 0);
    for (auto _ : state) {
        gcry_cipher_setkey(h, g_key, 16);
        // CBC carries its chaining value from one call to the next, so the IV is set anew for each
        // pass; ECB has none.
        if (mode == GCRY_CIPHER_MODE_CBC) gcry_cipher_setiv(h, iv, 16);
        if (encrypt) {
            gcry_cipher_encrypt(h, out.data(), n, in.data(), n);
        } else {
            gcry_cipher_decrypt(h, out.data(), n, in.data(), n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    done(state);
}

void Size_SM4_ECB_Enc_gcrypt(benchmark::State &state) { gcrypt_run(state, GCRY_CIPHER_MODE_ECB, true); }
void Size_SM4_CBC_Dec_gcrypt(benchmark::State &state) { gcrypt_run(state, GCRY_CIPHER_MODE_CBC, false); }

}  // namespace

// Rows are grouped by operation with the three implementations side by side; the size is appended
// to each name.
BENCHMARK(Size_SM4_ECB_Enc_ours)->Apply(sizes);
BENCHMARK(Size_SM4_ECB_Enc_openssl)->Apply(sizes);
BENCHMARK(Size_SM4_ECB_Enc_gcrypt)->Apply(sizes);
BENCHMARK(Size_SM4_CBC_Dec_ours)->Apply(sizes);
BENCHMARK(Size_SM4_CBC_Dec_openssl)->Apply(sizes);
BENCHMARK(Size_SM4_CBC_Dec_gcrypt)->Apply(sizes);
BENCHMARK(Size_Envelope_Enc_ours)->Apply(sizes);
