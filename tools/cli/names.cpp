// File names on the tool's output: in the lines of sign, sm3 and hmac (and
// verify --check, which reads sign's back) escaped as sha256sum escapes them,
// and in messages with their control characters made visible.
#include <cstdio>
#include <string>

#include "cli.h"

namespace mvt::cli {
namespace {

// On Windows a backslash separates directories and no name holds a line feed
// or CR: names are written as they are there. Lists made elsewhere are read.
bool needs_escape(const std::string &name) {
#ifdef _WIN32
    return name.find_first_of("\n\r") != std::string::npos;
#else
    return name.find_first_of("\\\n\r") != std::string::npos;
#endif
}

// The length of the UTF-8 sequence at s[at] if it is a whole and shortest
// one, else 0.
std::size_t utf8_sequence(const std::string &s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    unsigned long code = c & (0x3F >> (n - 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(s[at + i]);
        if ((d & 0xC0) != 0x80) return 0;
        code = code << 6 | (d & 0x3F);
    }
    const bool shortest = (n == 3 && code >= 0x800) || (n == 4 && code >= 0x10000) || n == 2;
    const bool valid = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!shortest || !valid) return 0;
    return code >= 0x80 && code <= 0x9F ? 0 : n;  // C1 controls are shown as bytes
}

// A line naming a file: led by a backslash when its name is escaped.
// (Built piece by piece: gcc 12 warns wrongly on "\\" + std::string.)
std::string named_line(const std::string &name, const std::string &before, const std::string &after) {
    std::string line;
    if (needs_escape(name)) line.push_back('\\');
    line.append(before).append(listed_name(name)).append(after);
    return line;
}

}  // namespace

std::string listed_name(const std::string &name) {
    if (!needs_escape(name)) return name;
    std::string out;
    for (const char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string checksum_line(const std::string &value, const std::string &name) {
    return named_line(name, value + "  ", "");
}

std::string verdict_line(const std::string &name, const char *verdict) {
    return named_line(name, "", std::string(": ") + verdict);
}

bool parse_checksum_line(const std::string &line, std::string &value, std::string &name) {
    const bool escaped = !line.empty() && line[0] == '\\';
    const std::size_t start = escaped ? 1 : 0;
    const std::size_t gap = line.find("  ", start);
    if (gap == std::string::npos) return false;
    value = line.substr(start, gap - start);
    const std::string listed = line.substr(gap + 2);
    if (!escaped) {
        name = listed;
        return !name.empty();
    }
    name.clear();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] != '\\') {
            name += listed[i];
            continue;
        }
        if (++i == listed.size()) return false;
        switch (listed[i]) {
            case '\\':
                name += '\\';
                break;
            case 'n':
                name += '\n';
                break;
            case 'r':
                name += '\r';
                break;
            default:
                return false;
        }
    }
    return !name.empty();
}

std::string printable(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? utf8_sequence(text, i) : 0;
        if (n != 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char escape[8];
        if (c == '\n' || c == '\r' || c == '\t')
            std::snprintf(escape, sizeof escape, "\\%c", c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
        else
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
        out += escape;
        ++i;
    }
    return out;
}

}  // namespace mvt::cli
