// sm4 gcm, ctr and ccm (sm4_modes.cpp): SM4's counter modes through the
// library's binary calls, the key and IV given as hex texts as for cbc.
#pragma once

#include <string>

#include "cli.h"

namespace mvt::cli {

enum class Sm4Mode { gcm, ctr, ccm };

// Runs the mode in one direction over the input at path ("-": standard
// input) with the options of args (--key/--key-file, --iv/--iv-file or
// --nonce, --aad, --tag-len, --binary); returns the exit code, failures
// reported.
int run_sm4_mode(Sm4Mode mode, bool encrypt, const Args &args, const std::string &path);

}  // namespace mvt::cli
