// Checked impossibilities. Where an argument in a comment rules a case out
// (an incomplete addition meeting +-Q, a stand-in denominator of zero), the
// code says MVT_RULED_OUT(case): debug builds (the sanitizer and fuzz
// builds) stop there with the file and line, so that a broken argument is
// loud; releases compile it to nothing and keep their code free of branches
// on secrets. `case` is nonzero (a mask, say) when it happens.
#pragma once

#if defined(NDEBUG)
#define MVT_RULED_OUT(what) ((void)0)
#else
#include <cstdio>
#include <cstdlib>

namespace mvt::detail {
[[noreturn]] inline void ruled_out_happened(const char *what, const char *file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: a case the argument rules out happened: %s\n", file, line, what);
    std::abort();
}
}  // namespace mvt::detail

#define MVT_RULED_OUT(what) ((what) ? ::mvt::detail::ruled_out_happened(#what, __FILE__, __LINE__) : (void)0)
#endif
