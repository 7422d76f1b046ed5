// The signals that end the tool from outside (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) while key files are put in place: until then they take away the
// named temporary files registered here before the process ends as they
// would have ended it; between hold() and release() they wait, so that a
// pair of key files is never left half old and half new. POSIX only: on
// Windows every call does nothing.
#pragma once

#include <string>

namespace mvt::cli {

class SignalShield {
public:
    // Catches the four signals (those ignored stay ignored).
    SignalShield();
    // Lets a held signal through, then puts the previous handlers back.
    ~SignalShield();
    SignalShield(const SignalShield &) = delete;
    SignalShield &operator=(const SignalShield &) = delete;

    // A name a signal removes, until forget(name); false when there is no
    // room for it (8 names) or it is too long (then the caller must not make
    // the file).
    bool remember(const std::string &name);
    void forget(const std::string &name);
    // Signals wait from hold() until release(); nesting is not supported.
    void hold();
    void release();

private:
    bool held_ = false;
};

}  // namespace mvt::cli
