// The test seam of the key-file writer. Only the test copy of the tool
// (morvetilcane_seam, built with MVT_CLI_TEST_SEAM, never installed) has it;
// in the tool itself both calls compile to nothing. The test copy reads its
// environment:
//   MVT_SEAM_NO_TMPFILE    set: write through named temporary files, as on
//                          a file system without O_TMPFILE
//   MVT_SEAM_SIGNAL_AT=N   at the N-th point (from 0), send the process the
//   MVT_SEAM_SIGNAL=S      signal S (default SIGTERM)
//   MVT_SEAM_PAUSE_MS=M    sleep M milliseconds at every point
// The points are the moment the files are written and about to be put in
// place, then every change of a directory entry while they are.
#pragma once

namespace mvt::cli::seam {

#ifdef MVT_CLI_TEST_SEAM
bool no_tmpfile() noexcept;
void point() noexcept;
#else
inline bool no_tmpfile() noexcept { return false; }
inline void point() noexcept {}
#endif

}  // namespace mvt::cli::seam
