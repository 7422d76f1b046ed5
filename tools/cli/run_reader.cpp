// RunReader: a run of the input at a time, a text's white space read past
// at its end and kept (one character of a run of it) inside.
#include "run_reader.h"

#include <algorithm>
#include <cstring>

namespace mvt::cli {
namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool RunReader::fill(unsigned char *out, std::size_t cap, std::size_t &got) {
    got = 0;
    if (!text_) {
        for (;;) {
            std::size_t n = 0;
            if (!in_.read(out + got, cap - got, n)) return false;
            got += n;
            progress_.advance(n);
            if (n == 0 || got == cap) return true;
        }
    }
    while (got < cap) {
        if (at_ == len_) {
            if (!refill()) return false;
            if (len_ == 0) return true;  // the end: white space waiting there is dropped
        }
        if (space_) {
            if (is_space(raw_[at_])) {
                ++at_;
                continue;
            }
            out[got++] = space_;  // white space inside the text: the decoder refuses it
            space_ = 0;
            continue;
        }
        // The bytes up to the next white space, at once (line feeds
        // first: the others are then looked for before it only).
        std::size_t end = len_;
        for (const char c : {'\n', '\r', ' ', '\t'}) {
            if (const void *hit = std::memchr(raw_ + at_, c, end - at_))
                end = static_cast<std::size_t>(static_cast<const unsigned char *>(hit) - raw_);
        }
        const std::size_t n = std::min(end - at_, cap - got);
        std::memcpy(out + got, raw_ + at_, n);
        got += n;
        at_ += n;
        if (at_ == end && at_ < len_ && got < cap) space_ = raw_[at_++];
    }
    return true;
}

bool RunReader::refill() {
    at_ = 0;
    if (!in_.read(raw_, sizeof raw_, len_)) return false;
    progress_.advance(len_);
    return true;
}

}  // namespace mvt::cli
