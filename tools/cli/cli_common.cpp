// Argument parsing, input, output and status reporting of the tool.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "cli.h"
#include "os_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {

// Overwrites each option value in place before the strings give up their storage. Names and
// positionals are freed as they are.
Args::~Args() {
    for (auto &o : options) mvt::secure_wipe(o.second.data(), o.second.size());
}

// An option given with an empty value, as in "--id=", counts as present: get() then returns a
// pointer to an empty string, not nullptr.
bool Args::has(const char *name) const { return get(name) != nullptr; }

// The pointer refers to an element of options, so adding an option afterwards may leave it
// dangling. parse_args refuses a repeated name, so in a list it built the first match is the sole
// one.
const std::string *Args::get(const char *name) const {
    for (const auto &o : options)
        if (o.first == name) return &o.second;
    return nullptr;
}

// Tells parse_args whether the command has its own meaning for --in or --out. If it does, the
// common handling at the end of the parse is skipped and the command reads the value itself.
static bool defines(const OptionDef *defs, std::size_t def_count, const char *name) {
    for (std::size_t k = 0; k < def_count; ++k)
        if (!std::strcmp(defs[k].name, name)) return true;
    return false;
}

// Walks the arguments once, storing options and positionals in out, and applies the common --in
// and --out after the loop. On failure out keeps whatever was stored up to the bad argument, so
// callers should use it only after true.
bool parse_args(const char *command, int argc, char **argv, int first, const OptionDef *defs, std::size_t def_count,
                Args &out) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // The size test also sends an empty argument here, so a[0] is read only from a string of
        // two or more characters. After "--" even "--key" is a positional.
        if (options_done || a == "-" || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            // Parsing goes on after a help request, so a later bad option still makes the call
            // fail.
            out.help = true;
            continue;
        }
        if (a.compare(0, 2, "--") != 0) {
            // Only the letter: "-kSECRET" must not put the secret on the screen.
            usage_error(command, "unknown option '%.2s'", a.c_str());
            return false;
        }
        std::string name = a.substr(2);
        std::string value;
        bool has_value = false;
        // Splits at the first '=', so a value may hold more of them: "--sig=QUI=" gives the name
        // "sig" and the value "QUI=".
        std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        const OptionDef *def = nullptr;
        for (std::size_t k = 0; k < def_count; ++k)
            if (name == defs[k].name) def = &defs[k];
        // Looked up after the command's own definitions and only if none matched, so a command can
        // redefine "in" or "out", for instance as an option without a value.
        static const OptionDef kCommon[] = {{"in", true}, {"out", true}};
        for (const OptionDef &c : kCommon)
            if (!def && name == c.name) def = &c;
        if (!def) {
            usage_error(command, "unknown option '--%s'", name.c_str());
            return false;
        }
        if (def->takes_value && !has_value) {
            if (i + 1 >= argc) {
                usage_error(command, "option '--%s' needs a value", name.c_str());
                return false;
            }
            // Takes the next argument whatever it looks like: "--in --out" gives "in" the value
            // "--out", and "--in -" gives it "-". The increment keeps the loop from parsing the
            // value again.
            value = argv[++i];
        } else if (!def->takes_value && has_value) {
            usage_error(command, "option '--%s' takes no value", name.c_str());
            return false;
        }
        // Checked before the option is stored, which is what keeps names unique for Args::get().
        if (out.has(name.c_str())) {
            mvt::secure_wipe(value.data(), value.size());
            usage_error(command, "option '--%s' given more than once", name.c_str());
            return false;
        }
        // The list receives a copy of the value; the local one is wiped right after, leaving the
        // stored one to the destructor of Args.
        out.options.emplace_back(name, value);
        mvt::secure_wipe(value.data(), value.size());
    }
    // The file of --in goes behind all other positionals, wherever it stood: "--in f a" yields
    // "a", "f".
    if (const std::string *in = out.get("in"); in && !defines(defs, def_count, "in")) out.positional.push_back(*in);
    // Reached only when every argument has parsed, so a wrong command line returns before an
    // output file is chosen. The result of choose_output becomes that of the parse.
    if (const std::string *file = out.get("out"); file && !defines(defs, def_count, "out"))
        return choose_output(command, *file);
    return true;
}

void write_text(std::FILE *stream, const std::string &text) {
    // The bytes go through stdio only when write_console returns false. The length is passed
    // explicitly, so a zero byte in the text does not end it.
    if (!write_console(stream, text.data(), text.size())) std::fwrite(text.data(), 1, text.size(), stream);
}

// Formats in two passes: the first measures, the second fills a string of that size, so no message
// is cut off. An empty result or a formatting error gives an empty string.
static std::string vformat(const char *fmt, va_list ap) {
    va_list again;
    // The first vsnprintf uses up ap, so the second pass needs its own copy of the argument list,
    // taken beforehand.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with the same
    // zero.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

void say(std::FILE *stream, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_text(stream, vformat(fmt, ap));
    va_end(ap);
}

// The message with its control characters made visible: a file name or an
// option value may hold any byte, escape sequences too.
static void vreport(const char *command, const char *fmt, va_list ap) {
    // The finished message is passed as an argument of "%s", so a percent sign from a file name is
    // not read as a format again. The escaping covers the message alone; the line end is added
    // outside it and stays a real one.
    say(stderr, "morvetilcane %s: %s\n", command, printable(vformat(fmt, ap)).c_str());
}

void error(const char *command, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport(command, fmt, ap);
    va_end(ap);
}

// Set by usage_error and not cleared again. It lets a command whose helper returned just false
// pick the right exit code through fail_exit.
static bool g_usage_error = false;

int fail_exit() { return g_usage_error ? kExitUsage : kExitFail; }

int usage_error(const char *command, const char *fmt, ...) {
    g_usage_error = true;
    va_list ap;
    va_start(ap, fmt);
    vreport(command, fmt, ap);
    va_end(ap);
    say(stderr, "Try 'morvetilcane %s --help'.\n", command);
    return kExitUsage;
}

const char kCommonOptionsHelp[] =
    "\n"
    "Options of every command:\n"
    "  --in FILE   read FILE (as if named after the other arguments; '-' is\n"
    "              standard input)\n"
    "  --out FILE  write the output to FILE instead of standard output: made\n"
    "              beside it and put in place once complete, so FILE is the\n"
    "              whole output or left as it was (a regular file is replaced,\n"
    "              a link or device refused); keys and plaintexts readable by\n"
    "              their owner only\n"
    "  -h, --help  this text\n";

// Not owned: the string must outlive the capture, and capture_help(nullptr) sends help back to
// standard output.
static std::string *g_help_sink = nullptr;

void capture_help(std::string *sink) { g_help_sink = sink; }

int print_help(const char *text) {
    // Both pieces are appended to what the sink already holds, so the caller must empty it between
    // two commands to keep their texts apart.
    if (g_help_sink != nullptr) {
        *g_help_sink += text;
        *g_help_sink += kCommonOptionsHelp;
        return kExitOk;
    }
    write_text(stdout, text);
    write_text(stdout, kCommonOptionsHelp);
    return kExitOk;
}

int report_status(const char *command, const char *operation, int status) {
    // The tool is single-threaded, so pubErrmsg is the message of this call.
    const char *msg = pubErrmsg ? pubErrmsg : "(no message)";
    // The library status is shown in the text but does not become the exit code, which is
    // kExitFail for every status.
    say(stderr, "morvetilcane %s: %s failed: status %d: %s (%s)\n", command, operation, status, msg,
        mvt_explain(status, pubErrmsg));
    return kExitFail;
}

// ---------------------------------------------------------------------------
// The process

namespace {
// Standard output goes through this buffer, which is wiped at the end: a
// private key that keygen prints or a decrypted plaintext must not stay
// behind in a freed stdio buffer.
char g_stdout_buf[1 << 16];
}  // namespace

void protect_process() {
#ifndef _WIN32
    // Both the soft and the hard limit are zero, so an unprivileged process cannot raise the limit
    // again later.
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A write past RLIMIT_FSIZE fails with EFBIG and is reported, and a key
    // file's temporary file is taken away, instead of SIGXFSZ ending the
    // tool in the middle.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef __linux__
    // Not dumpable: no core file and no ptrace attachment by other processes
    // of the same user, whatever RLIMIT_CORE a child of ours could raise.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#ifdef _WIN32
    const bool terminal = _isatty(_fileno(stdout)) != 0;
#else
    const bool terminal = isatty(STDOUT_FILENO) != 0;
#endif
    // Must run before anything is written to stdout, since setvbuf is allowed only before other
    // operations on the stream. A terminal gets line buffering so that lines appear as they are
    // written; a pipe or file gets full buffering.
    std::setvbuf(stdout, g_stdout_buf, terminal ? _IOLBF : _IOFBF, sizeof g_stdout_buf);
}

void wipe_stdout_buffer() {
    // The flush has to come first: wiping a buffer with pending output would send zeros in place
    // of the text.
    std::fflush(stdout);
    mvt::secure_wipe(g_stdout_buf, sizeof g_stdout_buf);
}

// ---------------------------------------------------------------------------
// Bytes

Bytes::~Bytes() { release(); }

// Bytes past size() are always zero (calloc, or wiped when the contents
// shrink), so wiping the contents wipes everything. Wiping the whole
// capacity would also touch pages never used, and make them resident.
void Bytes::release() {
    if (data_) {
        mvt::secure_wipe(data_, size_);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = cap_ = 0;
}

// Takes over the storage without copying, so the contents still exist once. The source is left
// empty with no storage and can be used again.
Bytes::Bytes(Bytes &&o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
}

Bytes &Bytes::operator=(Bytes &&o) noexcept {
    // Without this test, moving an object to itself would release the storage it is about to take
    // over.
    if (this != &o) {
        release();
        data_ = o.data_;
        size_ = o.size_;
        cap_ = o.cap_;
        o.data_ = nullptr;
        o.size_ = o.cap_ = 0;
    }
    return *this;
}

// Moves the contents to a new zeroed block and wipes the old one. cap must be at least size_,
// which both callers ensure. The allocation comes before the old block is touched, so bad_alloc
// leaves the contents intact.
void Bytes::reallocate(std::size_t cap) {
    // +1 keeps room for the terminator of c_str().
    auto *p = static_cast<unsigned char *>(std::calloc(cap + 1, 1));
    if (!p) throw std::bad_alloc();
    if (data_) {
        std::memcpy(p, data_, size_);
        mvt::secure_wipe(data_, size_);
        std::free(data_);
    }
    data_ = p;
    cap_ = cap;
}

void Bytes::reserve(std::size_t cap) {
    // Never shrinks: a smaller request leaves the storage and pointers into it as they are.
    if (cap > cap_) reallocate(cap);
}

void Bytes::shrink_to_fit() {
    if (data_ && cap_ > size_) reallocate(size_);
}

// Growing clears the added bytes; shrinking wipes the dropped ones, which keeps the tail past
// size() zero, as release() relies on. Shrinking keeps the capacity, so resize(0) empties the
// buffer for reuse.
void Bytes::resize(std::size_t n) {
    if (n > cap_) reserve(n);
    if (n > size_)
        std::memset(data_ + size_, 0, n - size_);
    else if (data_)
        mvt::secure_wipe(data_ + n, size_ - n);
    size_ = n;
}

void Bytes::append(const unsigned char *p, std::size_t n) {
    if (n == 0) return;
    // At least doubles the capacity, so many small appends stay cheap. The first 10 bytes allocate
    // 4096; at size 4000, 200 more need 4200 and get 8192. p must not point into this buffer,
    // because growth frees the old storage.
    if (size_ + n > cap_) reserve(std::max(size_ + n, cap_ < 4096 ? std::size_t{4096} : cap_ * 2));
    std::memcpy(data_ + size_, p, n);
    size_ += n;
}

void Bytes::trim_trailing_space() {
    std::size_t n = size_;
    while (n > 0 && (data_[n - 1] == ' ' || data_[n - 1] == '\t' || data_[n - 1] == '\r' || data_[n - 1] == '\n')) --n;
    // Going through resize wipes the trimmed characters instead of just lowering the size.
    resize(n);
}

const char *Bytes::c_str() {
    // An empty buffer without storage gets some here, so the result is a valid empty string and
    // not null. The pointer holds until the storage is next replaced or released.
    if (!data_) reserve(16);
    data_[size_] = 0;  // cap_ + 1 bytes are allocated
    return reinterpret_cast<const char *>(data_);
}

// ---------------------------------------------------------------------------
// Progress

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

Progress::Progress(const char *label, unsigned long long total) : label_(printable(label)), total_(total) {
    // Unknown sizes show progress too once they pass the threshold.
    enabled_ = stderr_is_terminal();
}

// Draws once more so that the last figure is the final count, which advance() may have skipped,
// then ends the line that the carriage returns kept overwriting.
Progress::~Progress() {
    if (shown_) {
        draw();
        write_text(stderr, "\n");
    }
}

void Progress::advance(std::size_t n) {
    done_ += n;
    if (!enabled_) return;
    // With a known total the decision falls at the first call; otherwise it waits until more than
    // 4 MiB have been read. Exactly 4 MiB shows nothing.
    if (!shown_ && (total_ ? total_ : done_) <= kProgressThreshold) return;
    // Redraws once per MiB after the first time. An unknown input read in 64 KiB pieces first
    // shows at 4 MiB + 64 KiB and next at 5 MiB + 64 KiB.
    if (done_ - last_drawn_ >= (1u << 20) || !shown_) {
        shown_ = true;
        last_drawn_ = done_;
        draw();
    }
}

void Progress::draw() {
    double mib = static_cast<double>(done_) / (1 << 20);
    if (total_)
        say(stderr, "\r%s: %.1f of %.1f MiB (%3.0f%%)", label_.c_str(), mib, static_cast<double>(total_) / (1 << 20),
            100.0 * static_cast<double>(done_) / static_cast<double>(total_));
    else
        say(stderr, "\r%s: %.1f MiB", label_.c_str(), mib);
    std::fflush(stderr);
}

Stage::Stage(const char *label, unsigned long long bytes) {
    shown_ = stderr_is_terminal() && bytes > kProgressThreshold;
    if (shown_) say(stderr, "%s %.1f MiB ...", label, static_cast<double>(bytes) / (1 << 20));
}

// Clearing the flag makes a second call do nothing, so a command may call done() itself and leave
// the destructor to cover early returns.
void Stage::done() {
    if (shown_) write_text(stderr, " done\n");
    shown_ = false;
}

// ---------------------------------------------------------------------------
// Input

void set_binary_stdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

Input::~Input() {
    // Standard input belongs to the process and stays open; a named file is closed here, also
    // after an open() that failed past the point of opening it.
    if (f_ && !is_stdin_) std::fclose(f_);
}

// A key file opened without blocking (a FIFO without a writer would wait for
// ever) and refused unless it is a regular file.
static std::FILE *open_key_file(const char *command, const std::string &path) {
#ifdef _WIN32
    std::FILE *f = open_file(path, "rb");
    if (!f) {
        error(command, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // "CON", "NUL", a pipe: no file on a disk.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        std::fclose(f);
        error(command, "cannot read a key from '%s': not a regular file", path.c_str());
        return nullptr;
    }
    return f;
#else
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor from programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error(command, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the answer concerns the very file that will
    // be read even if the name is changed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        if (dir)
            error(command, "cannot read '%s': is a directory", path.c_str());
        else
            error(command, "cannot read a key from '%s': not a regular file (a FIFO, device or socket)", path.c_str());
        return nullptr;
    }
    // Takes O_NONBLOCK off again, since it was wanted for the opening alone. On success the stream
    // owns fd and fclose closes it; on failure fd is closed by hand.
    std::FILE *f = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        error(command, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
        ::close(fd);
    }
    return f;
#endif
}

bool Input::open(const char *command, const std::string &path, bool key_file) {
    command_ = command;
    if (path.empty() || path == "-") {
        static bool unbuffered = false;  // only before the first read
        if (!unbuffered) std::setvbuf(stdin, nullptr, _IONBF, 0);
        unbuffered = true;
        f_ = stdin;
        is_stdin_ = true;
        name_.assign(1, '-');  // not = "-": gcc 12 -Wrestrict false positive
#ifndef _WIN32
        // Standard input redirected from a file: what is left of it.
        struct stat st;
        // A pipe or terminal has no position, so the hint stays 0. For a 100-byte file of which 30
        // bytes were already consumed, the hint is 70.
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size >= at)
            size_hint_ = static_cast<unsigned long long>(st.st_size - at);
#endif
        return true;
    }
    name_ = path;
    f_ = key_file ? open_key_file(command, path) : open_file(path, "rb");
    if (!f_) {
        // open_key_file has printed its own reason, so only the plain opening is reported here.
        if (!key_file) error(command, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::setvbuf(f_, nullptr, _IONBF, 0);  // reads go straight to the caller's buffer
    std::error_code ec;
    // On POSIX a directory can be opened for reading and fails only at the first read, so it is
    // turned away here with a clear message. f_ stays set and the destructor closes it.
    if (std::filesystem::is_directory(fs_path(path), ec)) {
        error(command, "cannot read '%s': is a directory", path.c_str());
        return false;
    }
    if (std::filesystem::is_regular_file(fs_path(path), ec)) {
        auto sz = std::filesystem::file_size(fs_path(path), ec);
        // If the size cannot be had the hint stays 0, which the readers take as unknown.
        if (!ec) size_hint_ = sz;
    }
    return true;
}

void Input::warn_if_readable_by_others() const {
#ifndef _WIN32
    struct stat st;
    // The mask 077 covers all group and other permissions: mode 0600 gives 0 and passes silently,
    // 0644 gives 044 and warns. The warning does not stop the command.
    if (is_stdin_ || ::fstat(fileno(f_), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    error(command_.c_str(),
          "warning: '%s' holds a secret and can be read by other users than its owner (mode %04o); make it "
          "readable by its owner only (chmod 600)",
          name_.c_str(), static_cast<unsigned>(st.st_mode & 07777));
#endif
}

bool Input::read(unsigned char *buf, std::size_t cap, std::size_t &got) {
    // A short read that ended in an error still hands over its bytes with true. The stream's error
    // flag stays set, so a following read that gets nothing reports it. cap must not be 0, as got
    // == 0 means the end to callers.
    got = std::fread(buf, 1, cap, f_);
    if (got == 0 && std::ferror(f_)) {
        error(command_.c_str(), "read error on '%s': %s", name_.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool read_all(const char *command, const std::string &path, std::size_t max_len, Bytes &out, bool secret) {
    Input in;
    if (!in.open(command, path, secret)) return false;
    if (secret) in.warn_if_readable_by_others();
    // Refuses a file known to be too large before allocating for it. The loop checks again, since
    // a hint may be missing or the file may grow while it is read.
    if (in.size_hint() > max_len) {
        error(command, "'%s' is %llu bytes; this operation takes at most %llu bytes", in.name().c_str(), in.size_hint(),
              static_cast<unsigned long long>(max_len));
        return false;
    }
    Progress progress("reading", in.size_hint());
    // A file of known size fits at once, with one byte more to meet its end;
    // an input of unknown size doubles its room and is trimmed at the end.
    // Either way it is read straight into its one copy.
    out.resize(0);
    if (in.size_hint() > 0) out.reserve(static_cast<std::size_t>(in.size_hint()) + 1);
    for (;;) {
        // Ensures room before each read, as a read of 0 bytes would look like the end. Unknown
        // inputs get 64 KiB, then 128 KiB and so on, up to max_len + 1; that extra byte is how a
        // too long input shows itself.
        if (out.size() == out.capacity())
            out.reserve(std::min(std::max<std::size_t>(std::size_t{1} << 16, 2 * out.capacity()), max_len + 1));
        std::size_t got = 0;
        if (!in.read(out.spare(), out.capacity() - out.size(), got)) return false;
        if (got == 0) break;
        out.added(got);
        if (out.size() > max_len) {
            error(command, "input '%s' longer than %llu bytes, the most this operation takes", in.name().c_str(),
                  static_cast<unsigned long long>(max_len));
            return false;
        }
        progress.advance(got);
    }
    // Trims only when the unused room is worth a copy. 100 bytes in a 64 KiB buffer leave 65436
    // spare, above the limit of 4102, and are moved; a file read by its hint has about one spare
    // byte and stays.
    if (out.capacity() - out.size() > out.size() / 16 + 4096) out.shrink_to_fit();
    return true;
}

static bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool read_key_file(const char *command, const std::string &path, bool secret, Bytes &out, bool key, Bytes *raw) {
    constexpr std::size_t kMaxKeyFile = 4096;
    Input in;
    if (path.empty() || path == "-") {
        error(command, "a key file must be a named file, not standard input");
        return false;
    }
    if (!in.open(command, path, key)) return false;
    if (secret) in.warn_if_readable_by_others();
    // One byte above the limit, so a file of exactly 4096 bytes still leaves room for the read
    // that finds its end, and one of 4097 is caught.
    unsigned char buf[kMaxKeyFile + 1];
    mvt::WipeOnExit<decltype(buf)> wipe(buf);
    std::size_t total = 0;
    for (;;) {
        std::size_t got = 0;
        if (!in.read(buf + total, sizeof buf - total, got)) return false;
        if (got == 0) break;
        total += got;
        if (total > kMaxKeyFile) {
            error(command, "key file '%s' is longer than %llu bytes", path.c_str(),
                  static_cast<unsigned long long>(kMaxKeyFile));
            return false;
        }
    }
    // raw gets the bytes before trimming: a DER file may end in a byte such as 0x0A that belongs
    // to the key but looks like white space.
    if (raw) {
        raw->resize(0);
        raw->append(buf, total);
    }
    std::size_t b = 0, e = total;
    while (b < e && is_space(buf[b])) ++b;
    while (e > b && is_space(buf[e - 1])) --e;
    out.resize(0);
    out.append(buf + b, e - b);
    return true;
}

bool key_text(const char *command, const Args &args, const char *inline_opt, const char *file_opt, KeyKind kind,
              bool optional, Bytes &out, bool &given) {
    const std::string *inl = inline_opt ? args.get(inline_opt) : nullptr;
    const std::string *file = file_opt ? args.get(file_opt) : nullptr;
    given = false;
    if (inl && file) {
        usage_error(command, "give either --%s or --%s, not both", inline_opt, file_opt);
        return false;
    }
    if (!inl && !file) {
        if (optional) return true;
        if (inline_opt)
            usage_error(command, "missing --%s or --%s", file_opt, inline_opt);
        else
            usage_error(command, "missing --%s", file_opt);
        return false;
    }
    given = true;
    if (file) {
        // Only these two options accept PEM or DER, so the untrimmed bytes are requested for them
        // alone.
        const bool sm2_key = !std::strcmp(file_opt, "prv-key-file") || !std::strcmp(file_opt, "pub-key-file");
        Bytes raw;
        if (!read_key_file(command, *file, kind == KeyKind::Secret, out, kind != KeyKind::Text,
                           sm2_key ? &raw : nullptr))
            return false;
        // Hexadecimal text wins and is used as it stands; the key forms are tried only for other
        // contents. What is neither is returned as read, leaving the refusal to the caller, such
        // as hex_key_text.
        if (sm2_key && !is_hex(out) && is_key_form(raw))
            return key_text_of_form(command, *file, raw, kind == KeyKind::Secret, out);
        return true;
    }
    if (kind == KeyKind::Secret)
        say(stderr,
            "morvetilcane %s: warning: --%s puts a secret on the command line, where other users "
            "and the shell history can see it; prefer --%s\n",
            command, inline_opt, file_opt);
    out.resize(0);
    out.append(reinterpret_cast<const unsigned char *>(inl->data()), inl->size());
    return true;
}

static bool hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An empty text passes, because no character fails the test. Length checks are up to the caller.
bool is_hex(const Bytes &text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!hex_digit(text.data()[i])) return false;
    return true;
}

bool is_hex(const std::string &text) {
    for (unsigned char c : text)
        if (!hex_digit(c)) return false;
    return true;
}

bool require_hex(const char *command, const char *what, const Bytes &text) {
    if (is_hex(text)) return true;
    error(command, "%s is not hexadecimal text", what);
    return false;
}

bool hex_key_text(const char *command, const Args &args, const char *inline_opt, const char *file_opt, KeyKind kind,
                  const char *what, Bytes &out) {
    bool given = false;
    return key_text(command, args, inline_opt, file_opt, kind, false, out, given) && require_hex(command, what, out);
}

std::size_t base64_decoded_len(const Bytes &text) {
    const std::size_t n = text.size();
    if (n == 0 || n % 4 != 0) return 0;
    // n is at least 4 here, so both indexes exist. Each '=' stands for one byte less: "QUI=" gives
    // 3 * 1 - 1 = 2.
    const std::size_t pads = (text.data()[n - 1] == '=') + (text.data()[n - 2] == '=');
    return 3 * (n / 4) - pads;
}

// ---------------------------------------------------------------------------
// Output

static std::string to_hex(const unsigned char *p, std::size_t n, const char *digits) {
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: the byte 0xA5 gives "a5" with the lower-case digits.
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

std::string to_hex_lower(const unsigned char *p, std::size_t n) { return to_hex(p, n, "0123456789abcdef"); }
std::string to_hex_upper(const unsigned char *p, std::size_t n) { return to_hex(p, n, "0123456789ABCDEF"); }

}  // namespace mvt::cli
