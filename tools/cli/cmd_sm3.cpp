// sm3 and hmac: digests and MACs streamed a piece at a time, so inputs of
// any size take constant memory; sm3 hashes up to 16 inputs side by side on
// the library's vector lanes, hmac one after the other through the context
// functions.
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm3/sm3.h"

namespace mvt::cli {
namespace {

// 65536 bytes: the most held of an input at a time, and small enough for the int count that the
// update functions take.
constexpr std::size_t kChunk = 1 << 16;

// Feeds one input through update(buf, n) in chunks; reports open and read
// errors and returns false on them.
template <typename Update>
bool stream_input(const char *command, const std::string &path, Update update) {
    Input in;
    if (!in.open(command, path)) return false;
    Progress progress(path == "-" ? "standard input" : path.c_str(), in.size_hint());
    // Static, so the 64 KiB stay off the stack. Each instantiation has its own buffer, and two
    // calls of the same one must not overlap.
    static unsigned char buf[kChunk];
    mvt::WipeOnExit<decltype(buf)> wipe(buf);  // on every way out
    for (;;) {
        std::size_t got = 0;
        // Earlier pieces may already have gone through update when a read fails. The caller's
        // context then covers only part of the input and has to be dropped, not finished.
        if (!in.read(buf, sizeof buf, got)) return false;
        // A read of zero bytes is the end of the input. For an empty input it comes on the first
        // pass, update is never called, and the caller finishes with the digest of the empty
        // message.
        if (got == 0) break;
        update(buf, static_cast<int>(got));  // got <= 2^16
        progress.advance(got);
    }
    return true;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;  // caller checked is_hex
}

}  // namespace

// The inputs of sm3, sm3::kBatchWidth at a time, each read kChunk bytes a
// round into its own buffer; the pieces of a round are hashed together, and
// a lane whose input ends takes the next one. Lines come out in the order of
// the inputs, each as soon as the inputs before it are done.
class BatchDigests {
public:
    explicit BatchDigests(const std::vector<std::string> &inputs)
        : inputs_(inputs), state_(inputs.size(), State::pending), digests_(inputs.size()) {}

    int run() {
        if (inputs_.size() > 1) progress_.emplace("sm3", 0);  // several: the bytes read so far
        for (Slot &s : slots_) open_next(s);
        if (inputs_.size() == 1 && slots_[0].in) progress_.emplace(label(inputs_[0]), slots_[0].in->size_hint());
        static unsigned char bufs[kStreams][kChunk];
        mvt::WipeOnExit<decltype(bufs)> wipe(bufs);
        while (any_open()) {
            std::vector<sm3::Stream> streams, ended;
            std::vector<std::span<const uint8_t>> chunks;
            std::vector<std::size_t> ended_slots;
            for (std::size_t k = 0; k < kStreams; ++k) {
                Slot &s = slots_[k];
                if (!s.in) continue;
                std::size_t got = 0;
                if (!s.in->read(bufs[k], kChunk, got)) {
                    state_[s.index] = State::failed;
                    s.in.reset();
                } else if (got == 0) {
                    ended.push_back(s.ctx.stream());
                    ended_slots.push_back(k);
                } else {
                    streams.push_back(s.ctx.stream());
                    chunks.emplace_back(bufs[k], got);
                    if (progress_) progress_->advance(got);
                }
            }
            sm3::update_many(streams, chunks);
            std::vector<std::array<uint8_t, 32>> done(ended.size());
            sm3::finish_many(reinterpret_cast<uint8_t(*)[32]>(done.data()), ended);
            for (std::size_t e = 0; e < ended_slots.size(); ++e) {
                Slot &s = slots_[ended_slots[e]];
                digests_[s.index] = done[e];
                state_[s.index] = State::done;
                s.in.reset();
            }
            for (Slot &s : slots_) {
                if (!s.in) open_next(s);
            }
            if (!print_ready()) return fail_exit();
        }
        progress_.reset();
        if (!print_ready()) return fail_exit();
        // A file of --out holds the lines of every input or is not written.
        if (rc_ != kExitOk && output_to_file()) return rc_;
        return finish_output("sm3") ? rc_ : kExitFail;
    }

private:
    static constexpr std::size_t kStreams = sm3::kBatchWidth;
    enum class State { pending, done, failed };
    struct Slot {
        std::unique_ptr<Input> in;  // null: free
        sm3::Context ctx;
        std::size_t index = 0;
    };

    static const char *label(const std::string &path) { return path == "-" ? "standard input" : path.c_str(); }

    bool any_open() const {
        for (const Slot &s : slots_) {
            if (s.in) return true;
        }
        return false;
    }

    // The next input that opens goes to s; those that do not are reported
    // (by Input::open) and skipped.
    void open_next(Slot &s) {
        while (next_input_ < inputs_.size()) {
            const std::size_t i = next_input_++;
            auto in = std::make_unique<Input>();
            if (in->open("sm3", inputs_[i])) {
                s.in = std::move(in);
                s.index = i;
                sm3::init(s.ctx.stream());
                return;
            }
            state_[i] = State::failed;
        }
    }

    bool print_ready() {
        for (; next_print_ < inputs_.size() && state_[next_print_] != State::pending; ++next_print_) {
            if (state_[next_print_] == State::failed) {
                rc_ = fail_exit();
                continue;
            }
            const std::string &path = inputs_[next_print_];
            if (!write_line("sm3", checksum_line(to_hex_lower(digests_[next_print_].data(), 32), path))) return false;
        }
        return true;
    }

    const std::vector<std::string> &inputs_;
    std::vector<State> state_;
    std::vector<std::array<uint8_t, 32>> digests_;
    Slot slots_[kStreams];
    std::size_t next_input_ = 0, next_print_ = 0;
    std::optional<Progress> progress_;
    int rc_ = kExitOk;
};

int cmd_sm3(int argc, char **argv) {
    Args args;
    if (!parse_args("sm3", argc, argv, 1, nullptr, 0, args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane sm3 [FILE...]\n"
            "\n"
            "Prints the SM3 digest of each FILE (standard input without one, or for\n"
            "'-') as 64 lower-case hex characters, two spaces and the name, like\n"
            "sha256sum, one line per FILE in the order given, and escapes a name as\n"
            "it does: a line feed, CR or backslash in it is written \\n, \\r, \\\\ and\n"
            "its line starts with a backslash. Inputs are streamed in 64 KiB pieces:\n"
            "any size, constant memory; up to 16 are hashed side by side on the\n"
            "processor's vector lanes.\n"
            "A file that cannot be read is reported and skipped; the exit status is\n"
            "then 1.\n");
    std::vector<std::string> inputs = args.positional;
    if (inputs.empty()) inputs.push_back("-");
    return BatchDigests(inputs).run();
}

int cmd_hmac(int argc, char **argv) {
    static const OptionDef defs[] = {{"key", true}, {"key-file", true}, {"raw-key-file", true}};
    Args args;
    if (!parse_args("hmac", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane hmac (--key-file FILE | --raw-key-file FILE | --key HEX)\n"
            "                         [FILE...]\n"
            "\n"
            "Prints HMAC-SM3 (RFC 2104; keys over 64 bytes are hashed first) of each\n"
            "FILE (standard input without one, or for '-') as 64 lower-case hex\n"
            "characters, two spaces and the name (escaped as sm3 --help says).\n"
            "Inputs are streamed: constant memory.\n"
            "\n"
            "  --key-file FILE      file holding the key as hex text (any even length\n"
            "                       but 0)\n"
            "  --raw-key-file FILE  file whose bytes are the key (1 byte to 1 MiB)\n"
            "  --key HEX            the key as hex text on the command line (visible to\n"
            "                       other users: prefer a key file)\n");
    int given_count = args.has("key") + args.has("key-file") + args.has("raw-key-file");
    if (given_count != 1) return usage_error("hmac", "give exactly one of --key-file, --raw-key-file, --key");

    Bytes key;
    if (const std::string *raw = args.get("raw-key-file")) {
        if (!read_all("hmac", *raw, 1 << 20, key, true)) return fail_exit();
    } else {
        Bytes text;
        if (!hex_key_text("hmac", args, "key", "key-file", KeyKind::Secret, "the key", text)) return fail_exit();
        if (text.size() % 2) {
            error("hmac", "the key text has an odd number of hex digits");
            return fail_exit();
        }
        key.resize(text.size() / 2);
        for (std::size_t i = 0; i < key.size(); ++i)
            key.data()[i] =
                static_cast<unsigned char>(hex_value(text.data()[2 * i]) << 4 | hex_value(text.data()[2 * i + 1]));
    }
    // An empty key file is a mistake, not a key: HMAC would run without one.
    if (key.empty()) {
        error("hmac", "the key is empty");
        return fail_exit();
    }

    std::vector<std::string> inputs = args.positional;
    if (inputs.empty()) inputs.push_back("-");
    int rc = kExitOk;
    for (const auto &path : inputs) {
        sm3_context ctx;
        mvt::WipeOnExit<sm3_context> wipe(ctx);  // holds the key in its pads
        sm3_hmac_starts(&ctx, key.c_ustr(), static_cast<int>(key.size()));
        if (!stream_input("hmac", path, [&](unsigned char *p, int n) { sm3_hmac_update(&ctx, p, n); })) {
            rc = fail_exit();
            continue;
        }
        unsigned char mac[32];
        sm3_hmac_finish(&ctx, mac);
        if (!write_line("hmac", checksum_line(to_hex_lower(mac, 32), path))) return fail_exit();
    }
    if (rc != kExitOk && output_to_file()) return rc;  // as sm3
    return finish_output("hmac") ? rc : kExitFail;
}

}  // namespace mvt::cli
