// SM4 of sm4 and envelope a run at a time (sm4_stream.cpp): constant memory
// at any size, the same bytes as the facade's one-call operations.
#pragma once

#include <string>

namespace mvt::cli {

struct Sm4Job {
    const char *command;
    // sm4: the key text (32 hex characters); envelope: the public-key text
    // whose characters give the key. Zero-terminated.
    unsigned char *key_text;
    unsigned char *iv_text;  // CBC: the IV text; null: ECB
    bool envelope = false;
    bool encrypt = false;
    bool binary = false;  // raw bytes in and out instead of Base64 text
};

// Encrypts or decrypts the input at path ("-": standard input) to the
// output; returns the exit code, failures reported.
int run_sm4_stream(const Sm4Job &job, const std::string &path);

}  // namespace mvt::cli
