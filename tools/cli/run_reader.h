// The input of the streamed SM4 commands a run at a time (run_reader.cpp):
// raw bytes, or a Base64 text whose trailing white space is dropped.
#pragma once

#include <cstddef>

#include "cli.h"

namespace mvt::cli {

// A text may end in white space, as before; white space elsewhere is kept
// (one character of a run of it), for the decoder to refuse.
class RunReader {
public:
    RunReader(Input &in, Progress &progress, bool text) : in_(in), progress_(progress), text_(text) {}

    // Up to cap bytes (characters of a text) to out, fewer only at the end;
    // false on a read error (reported).
    bool fill(unsigned char *out, std::size_t cap, std::size_t &got);

private:
    bool refill();

    Input &in_;
    Progress &progress_;
    bool text_;
    unsigned char raw_[1 << 16];
    std::size_t at_ = 0, len_ = 0;
    unsigned char space_ = 0;  // a white space character read, not yet known to be trailing
};

}  // namespace mvt::cli
