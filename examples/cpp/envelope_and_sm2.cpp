// A C++ program built with pkg-config:
//   c++ -std=c++17 envelope_and_sm2.cpp $(pkg-config --cflags --libs morvetilcane)
// SM2 encryption to a public key, the exported envelope both ways, and the
// library's status and message on a failure. Exits 0 when all checks hold.
#include <morvetilcane.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A facade status as a C++ result: the text on success, the message otherwise.
struct Result {
    int status;
    std::string text;
};

Result sm2_encrypt(std::string &pub, const std::string &plain) {
    std::vector<unsigned char> out(static_cast<size_t>(lengthEn64(static_cast<int32_t>(plain.size() + 97))) + 1);
    std::string in = plain;
    int rc = encrypt_key(reinterpret_cast<unsigned char *>(pub.data()), reinterpret_cast<unsigned char *>(in.data()),
                         static_cast<int>(in.size()), out.data());
    if (rc < 0) return {rc, pubErrmsg};
    return {rc, std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(rc))};
}

Result sm2_decrypt(std::string &prv, std::string cipher) {
    std::vector<unsigned char> out(cipher.size() + 1);
    int rc = decrypt_key(reinterpret_cast<unsigned char *>(prv.data()),
                         reinterpret_cast<unsigned char *>(cipher.data()), static_cast<int>(cipher.size()), out.data());
    if (rc < 0) return {rc, pubErrmsg};
    return {rc, std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(rc))};
}

}  // namespace

int main() {
    unsigned char pub_buf[129], prv_buf[65];
    sm2_keygen(pub_buf, prv_buf);
    std::string pub(reinterpret_cast<char *>(pub_buf)), prv(reinterpret_cast<char *>(prv_buf));

    const std::string secret = "for the holder of the private key";
    Result c = sm2_encrypt(pub, secret);
    if (c.status < 0) return std::fprintf(stderr, "encrypt: %d %s\n", c.status, c.text.c_str()), 1;
    std::printf("sm2 ciphertext: %d characters\n", c.status);
    Result p = sm2_decrypt(prv, c.text);
    if (p.text != secret) return std::fprintf(stderr, "decrypt: %d %s\n", p.status, p.text.c_str()), 1;
    std::printf("sm2 decrypted: %s\n", p.text.c_str());

    // A damaged ciphertext is refused.
    std::string damaged = c.text;
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    Result bad = sm2_decrypt(prv, damaged);
    if (bad.status != -1) return std::fprintf(stderr, "damaged ciphertext accepted\n"), 1;
    std::printf("damaged ciphertext: %d %s\n", bad.status, bad.text.c_str());

    // The envelope: its SM4 key comes from the public-key text itself.
    std::string message = "envelope from C++";
    std::vector<unsigned char> env(
        static_cast<size_t>(lengthEn64(static_cast<int32_t>(message.size() / 16 * 16 + 16))) + 1);
    int n = gm_ecb_encrypt_key(reinterpret_cast<unsigned char *>(pub.data()),
                               reinterpret_cast<unsigned char *>(message.data()), static_cast<int>(message.size()),
                               env.data());
    if (n < 0) return std::fprintf(stderr, "envelope: %d %s\n", n, pubErrmsg), 1;
    std::vector<unsigned char> back(static_cast<size_t>(n) + 1);
    int m = gm_ecb_decrypt_key(reinterpret_cast<unsigned char *>(pub.data()), env.data(), n, back.data());
    if (m != static_cast<int>(message.size()))
        return std::fprintf(stderr, "envelope decrypt: %d %s\n", m, pubErrmsg), 1;
    std::printf("envelope: %s -> %s\n", reinterpret_cast<char *>(env.data()), reinterpret_cast<char *>(back.data()));
    return 0;
}
