// Names and texts at the edges of the tool: inside, every text is UTF-8;
// Windows takes and gives UTF-16 (os_text_windows.cpp): the arguments,
// file names, and text written to a console. Elsewhere the bytes pass as
// they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace mvt::cli {

// A path from a UTF-8 name, and a path's name as UTF-8.
inline std::filesystem::path fs_path(const std::string &name) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(name.data()), name.size()));
}
inline std::string utf8_name(const std::filesystem::path &p) {
    const std::u8string s = p.u8string();
    return std::string(reinterpret_cast<const char *>(s.data()), s.size());
}

#ifdef _WIN32
// The process's arguments, from its UTF-16 command line, as UTF-8.
std::vector<std::string> utf8_arguments();
// fopen of a UTF-8 name (through its UTF-16 form).
std::FILE *open_file(const std::string &name, const char *mode);
// UTF-16 of a UTF-8 text, and back.
std::wstring widen(const std::string &text);
std::string narrow(const wchar_t *text, std::size_t len);
// When stream is a console: writes the UTF-8 text there as UTF-16
// (WriteConsoleW; a sequence cut at the end waits for the next call) and
// returns true. false for a pipe or a file, which take the bytes unchanged.
bool write_console(std::FILE *stream, const void *p, std::size_t n);
#else
inline std::FILE *open_file(const std::string &name, const char *mode) { return std::fopen(name.c_str(), mode); }
inline bool write_console(std::FILE *, const void *, std::size_t) { return false; }
#endif

}  // namespace mvt::cli
