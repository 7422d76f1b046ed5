// Signals while key files are put in place: see signal_shield.h.
#include "signal_shield.h"

#ifdef _WIN32

namespace mvt::cli {
SignalShield::SignalShield() = default;
SignalShield::~SignalShield() = default;
bool SignalShield::remember(const std::string &) { return true; }
void SignalShield::forget(const std::string &) {}
void SignalShield::hold() {}
void SignalShield::release() {}
}  // namespace mvt::cli

#else

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>

namespace mvt::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kSlots = 8;

// What the handler reads: a slot's name is written before its flag is set
// and stays unchanged while the flag is set.
char g_names[kSlots][PATH_MAX];
volatile sig_atomic_t g_used[kSlots];
struct sigaction g_previous[kSignalCount];
bool g_caught[kSignalCount];
sigset_t g_mask_before_hold;  // what release() puts back: signals blocked by whoever started us stay blocked

void remove_and_end(int sig) {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_used[i]) ::unlink(g_names[i]);
    // SA_RESETHAND has put the default action back: raised again, the signal
    // ends the process as soon as this handler returns.
    ::raise(sig);
}

sigset_t shielded() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

SignalShield::SignalShield() {
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_mask = shielded();  // one handler at a time
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        g_caught[i] = false;
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
        if (g_previous[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
        g_caught[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

SignalShield::~SignalShield() {
    if (held_) release();  // a signal held until now ends the process here
    for (std::size_t i = 0; i < kSlots; ++i) g_used[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (g_caught[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

bool SignalShield::remember(const std::string &name) {
    if (name.size() >= PATH_MAX) return false;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_used[i]) continue;
        std::memcpy(g_names[i], name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_used[i] = 1;
        return true;
    }
    return false;
}

void SignalShield::forget(const std::string &name) {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_used[i] && name == g_names[i]) g_used[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void SignalShield::hold() {
    const sigset_t set = shielded();
    ::sigprocmask(SIG_BLOCK, &set, &g_mask_before_hold);
    held_ = true;
}

void SignalShield::release() {
    held_ = false;
    ::sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
}

}  // namespace mvt::cli

#endif
