// The digest e = SM3(Z || M) that SM2 signs, with the message streamed as it
// is read: sm3_z gives Z, then sm3_starts, sm3_update and sm3_finish hash Z
// and the message a piece at a time, in constant memory at any size. These
// are the steps sign_key1 and verify_key1 take over a message held whole.
#include <cstring>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {

namespace {
constexpr std::size_t kPiece = 1 << 16;
}

MessageDigest::MessageDigest() : piece_(kPiece) {}

MessageDigest::~MessageDigest() = default;

bool MessageDigest::open(const char *command, const std::string &path) {
    if (!in_.open(command, path)) return false;
    progress_.emplace(path == "-" ? "standard input" : path.c_str(), in_.size_hint());
    if (!in_.read(piece_.data(), kPiece, first_len_)) return false;
    progress_->advance(first_len_);
    return true;
}

bool MessageDigest::digest(const unsigned char *id, int id_len, const unsigned char *pub_text, unsigned char e[32]) {
    unsigned char xy[64], z[32];
    StrToHex(xy, const_cast<unsigned char *>(pub_text), 64);
    if (sm3_z(const_cast<unsigned char *>(id), id_len, xy, 32, xy + 32, 32, z) != 0) return false;
    sm3_context ctx;
    mvt::WipeOnExit<sm3_context> wipe(ctx);  // its buffer holds message bytes
    sm3_starts(&ctx);
    sm3_update(&ctx, z, 32);
    for (std::size_t got = first_len_; got > 0;) {
        sm3_update(&ctx, piece_.data(), static_cast<int>(got));
        if (!in_.read(piece_.data(), kPiece, got)) return false;
        progress_->advance(got);
    }
    sm3_finish(&ctx, e);
    return true;
}

}  // namespace mvt::cli
