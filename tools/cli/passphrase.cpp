// Passphrases: a file, an option, or the terminal with echo off (termios on
// POSIX, the console mode on Windows). What is typed goes straight into a
// wiped buffer, never through stdio.
#include "passphrase.h"

#include <cstring>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace mvt::cli {
namespace {

// Counted in bytes for a file or a POSIX terminal, and in UTF-16 units for the Windows console.
constexpr std::size_t kMaxPassphrase = 1024;

#ifdef _WIN32
// One line from the console, echo off, as UTF-8.
bool read_hidden(const char *prompt, Bytes &out) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    // Line input makes the read return at Enter, with the console's own editing of the line. The
    // old mode is kept to be put back below, whether or not the read succeeds.
    if (console) SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    wchar_t wide[kMaxPassphrase];
    DWORD got = 0;
    const bool ok = console && ReadConsoleW(in, wide, kMaxPassphrase - 1, &got, nullptr) != 0;
    if (console) SetConsoleMode(in, mode);
    CloseHandle(in);
    // With echo off the user's Enter does not show, so the line is ended here.
    std::fputs("\n", stderr);
    while (got > 0 && (wide[got - 1] == L'\n' || wide[got - 1] == L'\r')) --got;
    out.resize(0);
    if (ok && got > 0) {
        // The first call only measures: UTF-8 can need more bytes than there were UTF-16 units, so
        // out is sized from its answer before the second call converts.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), nullptr, 0, nullptr, nullptr);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), reinterpret_cast<char *>(out.data()), n,
                                nullptr, nullptr);
    }
    SecureZeroMemory(wide, sizeof wide);
    return ok;
}
#else
// One line from the controlling terminal, echo off.
bool read_hidden(const char *prompt, Bytes &out) {
    // The terminal is opened by name, so the prompt and the typing do not pass through standard
    // output or input.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    const bool is_tty = tcgetattr(fd, &saved) == 0;
    if (is_tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline while the other characters stay hidden, so the cursor
        // moves on after Enter.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed before this point, when echo was still on.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    if (write(fd, prompt, std::strlen(prompt)) < 0) {
        // the prompt is a courtesy; reading goes on
    }
    out.resize(0);
    out.reserve(kMaxPassphrase);
    bool ok = is_tty;
    while (ok) {
        unsigned char c = 0;
        const ssize_t n = read(fd, &c, 1);
        // A newline or the end of input completes the passphrase, possibly an empty one; a read
        // error (n of -1) fails.
        if (n <= 0 || c == '\n') {
            ok = n >= 0;
            break;
        }
        // A line of 1024 bytes passes; one byte more is refused, not cut short, since a truncated
        // passphrase would be a different one.
        if (out.size() >= kMaxPassphrase) {
            ok = false;
            break;
        }
        out.append(&c, 1);
    }
    // Every way out of the loop comes here, so echo returns. The flush drops the rest of a refused
    // line, which the shell would otherwise read.
    if (is_tty) tcsetattr(fd, TCSAFLUSH, &saved);
    close(fd);
    if (!out.empty() && out.data()[out.size() - 1] == '\r') out.resize(out.size() - 1);
    return ok;
}
#endif

bool same(const Bytes &a, const Bytes &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

bool passphrase_given(const Args &args) { return args.has("pass") || args.has("pass-file"); }

bool can_prompt() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// A file or an option is taken before the terminal is tried, and confirm matters only for the
// terminal. Go by the result, not by out: after a mismatch it still holds the first entry.
bool get_passphrase(const char *command, const Args &args, bool confirm, Bytes &out) {
    const std::string *file = args.get("pass-file");
    const std::string *inline_pass = args.get("pass");
    if (file && inline_pass) {
        usage_error(command, "--pass and --pass-file: one passphrase at most");
        return false;
    }
    if (file) {
        if (!read_all(command, *file, kMaxPassphrase, out, true)) return false;
        // The first line, as `openssl -passin file:` takes it.
        std::size_t n = 0;
        while (n < out.size() && out.data()[n] != '\n') ++n;
        // With "secret\r\nmore" the loop stops at n = 7 and this makes it 6, leaving "secret". An
        // empty first line gives an empty passphrase and still succeeds.
        if (n > 0 && out.data()[n - 1] == '\r') --n;
        out.resize(n);
        return true;
    }
    if (inline_pass) {
        error(command, "warning: a passphrase on the command line can be seen by other users; use --pass-file");
        out.resize(0);
        out.append(reinterpret_cast<const unsigned char *>(inline_pass->data()), inline_pass->size());
        return true;
    }
    if (!can_prompt()) {
        error(command, "no terminal to ask for the passphrase: give --pass-file FILE");
        return false;
    }
    if (!read_hidden("Passphrase: ", out)) {
        error(command, "the passphrase could not be read from the terminal");
        return false;
    }
    if (!confirm) return true;
    Bytes again;
    // Nothing typed is visible, so a slip would go unnoticed; a second entry must match the first
    // byte for byte.
    if (!read_hidden("Passphrase again: ", again)) {
        error(command, "the passphrase could not be read from the terminal");
        return false;
    }
    if (!same(out, again)) {
        error(command, "the two passphrases differ");
        return false;
    }
    return true;
}

}  // namespace mvt::cli
