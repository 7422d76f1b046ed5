// Windows: the tool's texts are UTF-8 inside and UTF-16 at the system's
// calls. The arguments come from the UTF-16 command line (the ANSI argv has
// lost what its code page cannot spell, '订单.txt' on a Western system),
// files open through their UTF-16 names, and text for a console goes
// through WriteConsoleW, whatever code page the console has; pipes and
// files get the bytes unchanged.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "os_text.h"

namespace mvt::cli {

std::wstring widen(const std::string &text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t *text, std::size_t len) {
    if (len == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i], std::wcslen(argv[i])));
    LocalFree(argv);
    return args;
}

std::FILE *open_file(const std::string &name, const char *mode) {
    return _wfopen(widen(name).c_str(), widen(mode).c_str());
}

namespace {

// The bytes of text that end in a whole UTF-8 sequence; the rest (at most 3
// bytes of a sequence cut by the caller's buffer) waits.
std::size_t whole_sequences(const std::string &text) {
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? n - back : n;
    }
    return n;
}

}  // namespace

bool write_console(std::FILE *stream, const void *p, std::size_t n) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_CHAR || !GetConsoleMode(h, &mode)) return false;
    std::fflush(stream);
    static std::string waiting[2];  // standard output, standard error
    std::string &text = waiting[stream == stderr ? 1 : 0];
    text.append(static_cast<const char *>(p), n);
    const std::size_t whole = whole_sequences(text);
    const std::wstring w = widen(text.substr(0, whole));
    text.erase(0, whole);
    for (std::size_t done = 0; done < w.size();) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(w.size() - done, 1 << 14));
        if (!WriteConsoleW(h, w.data() + done, piece, &wrote, nullptr) || wrote == 0) break;
        done += wrote;
    }
    return true;
}

}  // namespace mvt::cli

#endif  // _WIN32
