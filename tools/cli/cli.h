// Shared pieces of the morvetilcane command-line tool: argument parsing,
// input and output, key texts, status reporting.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mvt::cli {

// Exit codes: 0 success, 1 the operation failed (library status, I/O error,
// signature not valid, parties disagree), 2 the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitUsage = 2;

// One option a subcommand accepts: "--name" with or without a value.
struct OptionDef {
    const char *name;  // without the leading "--"
    bool takes_value;
};

// Parsed command line of one subcommand. "--name value" and "--name=value"
// are both accepted; "--" ends the options; "-" is a positional (stdin).
// The values may be secrets (--key): they are wiped with the Args.
struct Args {
    Args() = default;
    ~Args();
    Args(const Args &) = delete;
    Args &operator=(const Args &) = delete;

    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false;

    bool has(const char *name) const;
    // The value given for name, or nullptr.
    const std::string *get(const char *name) const;
};

// Every command also takes --in FILE (its input FILE, added after the names
// given) and --out FILE (choose_output), unless defs define them.
// Parses argv[first..argc) against defs; on an error (an unknown option, a
// missing value, an option given twice) prints it with the command's name
// and returns false. An unknown option is named without its value, which may
// be a secret.
bool parse_args(const char *command, int argc, char **argv, int first, const OptionDef *defs, std::size_t def_count,
                Args &out);

// Text on standard output or standard error, through the console where the
// stream is one (Windows: UTF-16), else as the bytes.
void write_text(std::FILE *stream, const std::string &text);
void say(std::FILE *stream, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// "morvetilcane <command>: <text>" on stderr.
void error(const char *command, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// kExitUsage once a usage error has been printed, else kExitFail: the exit
// code of a command whose helper reported a failure.
int fail_exit();
// Prints a subcommand's --help text on stdout, then the options every
// command takes (kCommonOptionsHelp); returns kExitOk.
int print_help(const char *text);
extern const char kCommonOptionsHelp[];
// Reports a failed facade call: its status and pubErrmsg.
int report_status(const char *command, const char *operation, int status);
// Prints a usage error and a pointer to --help; returns kExitUsage.
int usage_error(const char *command, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Before anything else: no core dump and no ptrace attachment for this
// process (it reads private keys), and room for standard output that is
// wiped at the end (wipe_stdout_buffer).
void protect_process();
// Flushes standard output and wipes the buffer it went through.
void wipe_stdout_buffer();

// Byte buffer that is wiped before its storage is released. Growth copies
// through a fresh wiped-on-free allocation, so no stale copy is left behind.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::size_t n) { resize(n); }
    ~Bytes();
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    Bytes(Bytes &&o) noexcept;
    Bytes &operator=(Bytes &&o) noexcept;

    unsigned char *data() { return data_; }
    const unsigned char *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return cap_; }
    // Keeps the first min(size, n) bytes; new bytes are zero.
    void resize(std::size_t n);
    // Room for cap bytes (and a terminator) without changing the contents.
    void reserve(std::size_t cap);
    // Storage of exactly size() bytes (and a terminator), through a fresh
    // allocation.
    void shrink_to_fit();
    // The capacity() - size() bytes past the contents, to read into; added(n)
    // then makes n of them part of the contents.
    unsigned char *spare() { return data_ + size_; }
    void added(std::size_t n) { size_ += n; }
    void append(const unsigned char *p, std::size_t n);
    // Drops trailing spaces, tabs, CR and LF (text inputs written by this tool
    // end in a newline, which the decoders would refuse).
    void trim_trailing_space();
    // Zero-terminated view; the terminator is kept past size().
    const char *c_str();
    unsigned char *c_ustr() { return reinterpret_cast<unsigned char *>(const_cast<char *>(c_str())); }

private:
    void reallocate(std::size_t cap);
    void release();
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// Inputs over this size show progress on stderr when it is a terminal.
inline constexpr unsigned long long kProgressThreshold = 4ull << 20;

// Shows "<label> n of m MiB" on stderr while a long input is consumed.
class Progress {
public:
    // total 0: unknown (standard input).
    Progress(const char *label, unsigned long long total);
    ~Progress();
    void advance(std::size_t n);

private:
    void draw();
    std::string label_;
    unsigned long long total_ = 0;
    unsigned long long done_ = 0;
    unsigned long long last_drawn_ = 0;
    bool enabled_ = false;
    bool shown_ = false;
};

// A step of a long input that one library call does (SM2 encrypt and
// decrypt): on a terminal, "<label> n MiB ..." while it runs and "done"
// after, for inputs over kProgressThreshold, so that progress covers the
// whole work and not only the reading.
class Stage {
public:
    Stage(const char *label, unsigned long long bytes);
    ~Stage() { done(); }
    void done();

private:
    bool shown_ = false;
};

// An open input: a named file or standard input ("-" or no name).
class Input {
public:
    ~Input();
    // Opens path (or stdin for "" or "-"), unbuffered, so that no copy of
    // what is read stays in a stdio buffer; prints the OS error on failure.
    // A key file must be a regular file: a FIFO, a device or a directory is
    // refused, without waiting for a FIFO's writer.
    bool open(const char *command, const std::string &path, bool key_file = false);
    // Warns when the open file can be read by other users than its owner:
    // it holds a secret (POSIX; nothing on Windows).
    void warn_if_readable_by_others() const;
    // Reads up to cap bytes; 0 at the end. Returns false on a read error
    // (already reported).
    bool read(unsigned char *buf, std::size_t cap, std::size_t &got);
    const std::string &name() const { return name_; }
    // Size of a regular file, 0 if unknown.
    unsigned long long size_hint() const { return size_hint_; }

private:
    std::FILE *f_ = nullptr;
    bool is_stdin_ = false;
    std::string name_;
    std::string command_;
    unsigned long long size_hint_ = 0;
};

// The digest e = SM3(Z || M) of a message read a piece at a time
// (message_digest.cpp): open() reads the first piece, so that an empty
// message is known before anything else is done; digest() hashes Z (of the
// identity id and the public-key text pub_text, 128 hex characters) and the
// whole message, in constant memory. Both report and return false on an
// error (digest: also a Z that sm3_z refuses, not reported).
class MessageDigest {
public:
    MessageDigest();
    ~MessageDigest();
    bool open(const char *command, const std::string &path);
    bool empty() const { return first_len_ == 0; }
    bool digest(const unsigned char *id, int id_len, const unsigned char *pub_text, unsigned char e[32]);

private:
    Input in_;
    std::optional<Progress> progress_;
    Bytes piece_;
    std::size_t first_len_ = 0;
};

// Reads a whole input into memory (the facade calls take it in one piece),
// holding it once: a regular file's size is known before the first read,
// and the storage of standard input is trimmed to its size at the end.
// Refuses inputs longer than max_len bytes. Reports and returns false on
// error. A secret input draws a warning when others may read its file, and
// a named one must be a regular file.
bool read_all(const char *command, const std::string &path, std::size_t max_len, Bytes &out, bool secret = false);

// Reads a key text from a file: the whole file with surrounding white space
// removed, at most 4 KiB; for a key, a regular file, not a FIFO or device. A
// secret draws a warning when others may read its file. Reports and returns
// false on error.
bool read_key_file(const char *command, const std::string &path, bool secret, Bytes &out, bool key = true,
                   Bytes *raw = nullptr);

// SM2 key files in PEM or DER form (key_forms.cpp): whether the bytes of a
// file are one, and the private-key text (secret) or the public-key text of
// the key in it, through mvt_key_import. Reports and returns false on error.
bool is_key_form(const Bytes &raw);
bool key_text_of_form(const char *command, const std::string &path, const Bytes &raw, bool secret, Bytes &text);

// Gets a text from --<inline_opt> or --<file_opt>. An SM2 key file
// (--prv-key-file, --pub-key-file) may hold the key's PEM or DER form. Exactly one must be given
// unless optional is true (then out stays empty and true is returned). The
// inline form of a secret draws a warning. Reports errors; returns false.
// Text: a public text that is no key (a signature, an IV), read from any
// file, a pipe too.
enum class KeyKind { Public, Secret, Text };
bool key_text(const char *command, const Args &args, const char *inline_opt, const char *file_opt, KeyKind kind,
              bool optional, Bytes &out, bool &given);

// True when every character of text is a hex digit.
bool is_hex(const Bytes &text);
bool is_hex(const std::string &text);
// Checks that a key text is hexadecimal; the facade itself does not.
bool require_hex(const char *command, const char *what, const Bytes &text);
// key_text for a text that must be given, then require_hex on it (what names
// it in the error). Reports errors; returns false.
bool hex_key_text(const char *command, const Args &args, const char *inline_opt, const char *file_opt, KeyKind kind,
                  const char *what, Bytes &out);

// A key text to store in a file.
struct KeyFile {
    std::string path;
    const char *text;  // zero-terminated; a line end is added
    bool secret;       // readable by its owner only
};
// Writes every file or none (key_files.cpp). Each text goes to a new file on
// its target's file system, created exclusively (POSIX: mode 0600, or 0644
// less the umask for a public key; without a name until it is linked in
// place where the file system has O_TMPFILE; Windows: a DACL granting the
// current user alone for a private key), is flushed to disk and put in
// place, so nothing is written through an existing file, link or device.
// Without force an existing target is refused before anything is created;
// with force only a regular file is replaced. Two names for one file are
// refused (a usage error), and so is a directory that other users can write
// without the sticky bit, unless shared_dir_ok. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT wait while the files are put in place. Reports and returns false
// on error.
bool write_key_files(const char *command, const std::vector<KeyFile> &files, bool force, bool shared_dir_ok);

// The number of bytes a Base64 text decodes to, if the library accepts it
// (a multiple of 4 characters, '=' only at the end); 0 otherwise.
std::size_t base64_decoded_len(const Bytes &text);

// File names on the tool's output (names.cpp). The lines "VALUE  NAME" of
// sign, sm3 and hmac name a file as sha256sum does: a name holding a
// backslash, a line feed or a carriage return is written with "\\", "\n"
// and "\r" for them, and its line starts with a backslash (Windows: only a
// name with a line feed or CR, which no Windows file has; the backslash
// separates directories there).
std::string listed_name(const std::string &name);
std::string checksum_line(const std::string &value, const std::string &name);
// "NAME: VERDICT", the name escaped as in checksum_line (and the line then
// started with a backslash).
std::string verdict_line(const std::string &name, const char *verdict);
// Reads a checksum_line back; false for a line of another form.
bool parse_checksum_line(const std::string &line, std::string &value, std::string &name);
// text with its control characters (C0, DEL, C1) and bytes that are no UTF-8
// shown as \n, \r, \t or \xHH: what goes to a terminal in a message
// (Windows too: names come from the UTF-16 command line as UTF-8).
std::string printable(const std::string &text);

// The output (output.cpp): standard output, or the file of --out, which
// parse_args chooses. The file is made beside its target and put in place
// by finish_output: complete or not at all (a regular file there is
// replaced, a link, device or directory refused).
bool choose_output(const char *command, const std::string &path);
// The file of --out is made readable by its owner only (keys, plaintexts).
void output_is_secret();
bool output_to_file();
// Takes away a file of --out that was not put in place (at the end of main).
void abandon_output();
// Writes n bytes to the output; reports a write error.
bool write_out(const char *command, const void *p, std::size_t n);
bool write_line(const char *command, const std::string &line);
// The output complete: standard output flushed, or the file of --out put in
// place; reports an error (e.g. a full disk).
bool finish_output(const char *command);

// Lower-case hex of n bytes.
std::string to_hex_lower(const unsigned char *p, std::size_t n);
std::string to_hex_upper(const unsigned char *p, std::size_t n);

// An SM2 user ID from --NAME TEXT or --NAME-hex HEX: given false when
// neither is (the default ID, 1234567812345678, applies); an empty one is
// the empty ID. Reports a usage error (both options, bad hex, more than
// kMaxIdentity bytes) and returns false.
inline constexpr std::size_t kMaxIdentity = 8191;
struct Identity {
    bool given = false;
    bool from_hex = false;
    std::string bytes;
};
bool identity_option(const char *command, const Args &args, const std::string &name, Identity &id);

// The man page and the completions (docs.cpp) from the help texts: the
// top help and each command's, which print_help hands to a capture string
// instead of standard output while one is set.
struct DocCommand {
    std::string name, summary, help;
};
void capture_help(std::string *sink);
int write_docs(const std::string &dir, const std::string &top_help, const std::vector<DocCommand> &commands);

// Puts stdin and stdout in binary mode (Windows); nothing elsewhere.
void set_binary_stdio();
bool stderr_is_terminal();

// Largest input a facade call takes: the library counts in int and refuses
// what would overflow its output length with -3012.
inline constexpr std::size_t kMaxFacadeInput = 0x7fffffffu;

// Subcommands.
int cmd_keygen(int argc, char **argv);
int cmd_sign(int argc, char **argv);
int cmd_verify(int argc, char **argv);
int cmd_encrypt(int argc, char **argv);
int cmd_decrypt(int argc, char **argv);
int cmd_sm4(int argc, char **argv);
int cmd_envelope(int argc, char **argv);
int cmd_sm3(int argc, char **argv);
int cmd_hmac(int argc, char **argv);
int cmd_keyx(int argc, char **argv);
int cmd_key(int argc, char **argv);
int cmd_rand(int argc, char **argv);

// The --format of sign and verify: the signature text (Base64 of r || s) or
// its DER bytes.
enum class SignatureFormat { base64, der };
// The --format of encrypt and decrypt: the ciphertext text (Base64 of
// 04 || C1 || C2 || C3), GM/T 0009 DER bytes, or Base64 of 04 || C1 || C3 || C2.
enum class CipherFormat { base64, der, c1c3c2 };
// Reads --format (absent: base64); reports a usage error and returns false
// for another value.
bool signature_format(const char *command, const Args &args, SignatureFormat &format);
bool cipher_format(const char *command, const Args &args, CipherFormat &format);
// Writes the signature text sign_key1 made (88 characters) in format.
bool write_signature(const char *command, SignatureFormat format, const unsigned char *text);
// Reads the signature of verify in format from --sig or --sig-file and
// turns it into the text verify_key1 takes.
bool read_signature(const char *command, const Args &args, SignatureFormat format, Bytes &text);
// Writes the ciphertext text encrypt_key made (text_len characters) in format.
bool write_ciphertext(const char *command, CipherFormat format, const unsigned char *text, std::size_t text_len);
// Reads the whole input of decrypt in format and turns it into the text
// decrypt_key takes.
bool read_ciphertext(const char *command, const std::string &path, CipherFormat format, Bytes &text);

}  // namespace mvt::cli
