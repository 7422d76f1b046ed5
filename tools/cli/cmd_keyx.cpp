// keyx: one whole SM2 key agreement with key confirmation between two
// freshly generated parties A (initiator) and B (responder), in one process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "cli.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

// Runs both sides of an SM2 key agreement in a single process and prints what each side computed.
// Two Party objects hold the key pairs, and the private half is wiped when they go out of scope.
// Control follows the protocol: A's ephemeral point feeds B's step, B's point feeds A's step, and
// the values B kept from its first step feed its last. The three comparisons come after that, and
// they decide the exit code once the results have been printed.
struct Party {
    unsigned char x[32], y[32], d[32];
    int xlen = 0, ylen = 0, dlen = 0;
    ~Party() { mvt::secure_wipe(d, sizeof d); }
};

// Casts const away because the library calls take identities through non-const pointers. The
// pointer refers to the string's own storage, so the string must stay alive and unchanged while it
// is in use.
unsigned char *bytes(const std::string &s) { return reinterpret_cast<unsigned char *>(const_cast<char *>(s.data())); }

// Passes on the result of write_line, which lets the output chain below stop at the first failed
// line.
bool line(const char *label, const unsigned char *p, std::size_t n) {
    return write_line("keyx", std::string(label) + to_hex_upper(p, n));
}

}  // namespace

int cmd_keyx(int argc, char **argv) {
    static const OptionDef defs[] = {
        {"ida", true}, {"ida-hex", true}, {"idb", true}, {"idb-hex", true}, {"klen", true}};
    Args args;
    if (!parse_args("keyx", argc, argv, 1, defs, std::size(defs), args)) return kExitUsage;
    if (args.help)
        return print_help(
            "Usage: morvetilcane keyx [--ida TEXT | --ida-hex HEX] [--idb TEXT | --idb-hex HEX]\n"
            "                         [--klen BYTES]\n"
            "\n"
            "Demonstrates the SM2 key agreement with key confirmation: makes key pairs\n"
            "for an initiator A and a responder B, runs the four steps\n"
            "  A1-A3 at A: RA;  B1-B9 at B: RB, KB, SB;  A4-A10 at A: KA, S1, SA;\n"
            "  B10 at B: S2\n"
            "and prints the public values, the agreed keys and the confirmation values\n"
            "in hex. Exits 0 when KA = KB, S1 = SB and S2 = SA, else 1. Reads no input.\n"
            "\n"
            "  --ida TEXT     A's identity, 0 to 8191 bytes (default 1234567812345678)\n"
            "  --ida-hex HEX  A's identity as hex digits, for any bytes\n"
            "  --idb TEXT     B's identity, 0 to 8191 bytes (default 1234567812345678)\n"
            "  --idb-hex HEX  B's identity as hex digits\n"
            "  --klen BYTES   length of the agreed key, 1 to 1024 (default 16)\n");
    if (!args.positional.empty()) return usage_error("keyx", "no input is read");
    Identity id_a, id_b;
    if (!identity_option("keyx", args, "ida", id_a) || !identity_option("keyx", args, "idb", id_b)) return kExitUsage;
    // The test is on given, not on emptiness: an identity explicitly set to "" stays empty, as a
    // length of 0 is allowed.
    for (Identity *id : {&id_a, &id_b})
        if (!id->given) id->bytes = "1234567812345678";
    const std::string &ida = id_a.bytes, &idb = id_b.bytes;
    unsigned int klen = 16;
    if (const std::string *k = args.get("klen")) {
        char *end = nullptr;
        long v = std::strtol(k->c_str(), &end, 10);
        // Trailing characters are refused, so "16x" fails. A number too large for long comes back
        // from strtol as its maximum, which the 1024 limit also catches.
        if (k->empty() || *end || v < 1 || v > 1024) return usage_error("keyx", "--klen must be 1 to 1024");
        klen = static_cast<unsigned int>(v);
    }
    const int ida_len = static_cast<int>(ida.size()), idb_len = static_cast<int>(idb.size());

    Party a, b;
    ZelvoSM2KeyGen(a.x, &a.xlen, a.y, &a.ylen, a.d, &a.dlen);
    ZelvoSM2KeyGen(b.x, &b.xlen, b.y, &b.ylen, b.d, &b.dlen);

    // A1-A3: RA = [rA]G; rA leaves the library wrapped.
    unsigned char x1[32], y1[32], ra[32];
    // ra has to survive until A4-A10 needs it, so it is wiped at the end of the function rather
    // than after this step.
    mvt::WipeOnExit<decltype(ra)> wipe_ra(ra);
    int x1len = 0, y1len = 0, ralen = 0;
    ZelvoSM2KeyAgreement_a1_3(x1, &x1len, y1, &y1len, ra, &ralen);

    // B1-B9 with RA: RB, KB, SB, and V wrapped for B10.
    Bytes kb(klen), ka(klen);
    unsigned char x2[32], y2[32], xv[32], yv[32], sb[32];
    mvt::WipeOnExit<decltype(xv)> wipe_xv(xv), wipe_yv(yv);
    int x2len = 0, y2len = 0, xvlen = 0, yvlen = 0;
    // B works from A's public key and ephemeral point together with its own private key; neither
    // a.d nor ra is handed over. Success is exactly 1, so any other result counts as a failure.
    int ok = ZelvoSM2KeyAgreement_b1_9(x1, x1len, y1, y1len, a.x, a.xlen, a.y, a.ylen, b.d, b.dlen, b.x, b.xlen, b.y,
                                       b.ylen, bytes(ida), ida_len, bytes(idb), idb_len, klen, kb.data(), x2, &x2len,
                                       y2, &y2len, xv, &xvlen, yv, &yvlen, sb);
    if (ok != 1) {
        error("keyx", "step B1-B9 failed (result %d)", ok);
        return fail_exit();
    }

    // A4-A10 with RB: KA, S1 (to compare with SB), SA (for B).
    unsigned char s1[32], sa[32];
    mvt::WipeOnExit<decltype(s1)> wipe_s1(s1);
    // The counterpart at A uses a.d and the wrapped ra, but only public values of B. sb is not an
    // argument, so this step doesn't check B's confirmation; the comparison of s1 with sb below
    // does.
    ok = ZelvoSM2KeyAgreement_a4_10(x1, x1len, y1, y1len, a.x, a.xlen, a.y, a.ylen, a.d, a.dlen, b.x, b.xlen, b.y,
                                    b.ylen, bytes(ida), ida_len, bytes(idb), idb_len, x2, x2len, y2, y2len, ra, ralen,
                                    klen, ka.data(), s1, sa);
    if (ok != 1) {
        error("keyx", "step A4-A10 failed (result %d)", ok);
        return fail_exit();
    }

    // B10: S2 (to compare with SA).
    unsigned char s2[32];
    mvt::WipeOnExit<decltype(s2)> wipe_s2(s2);
    // B finishes with the xv and yv it kept from B1-B9, so this call can't be moved ahead of that
    // step. It takes no private key.
    ZelvoSM2KeyAgreement_b10(a.x, a.xlen, a.y, a.ylen, b.x, b.xlen, b.y, b.ylen, x1, x1len, y1, y1len, x2, x2len, y2,
                             y2len, xv, xvlen, yv, yvlen, bytes(ida), ida_len, bytes(idb), idb_len, s2);

    // Each comparison pairs a value computed at A with one computed at B. Equal keys alone are not
    // enough: S1 = SB and S2 = SA are the confirmations in the two directions.
    const bool keys_agree = std::memcmp(ka.data(), kb.data(), klen) == 0;
    const bool a_confirms = std::memcmp(s1, sb, 32) == 0;
    const bool b_confirms = std::memcmp(s2, sa, 32) == 0;

    unsigned char pa[64], pb[64], r_a[64], r_b[64];
    // Each point is joined as X in the first 32 bytes and Y in the last 32, giving 128 hex digits
    // on its line.
    std::memcpy(pa, a.x, 32), std::memcpy(pa + 32, a.y, 32);
    std::memcpy(pb, b.x, 32), std::memcpy(pb + 32, b.y, 32);
    std::memcpy(r_a, x1, 32), std::memcpy(r_a + 32, y1, 32);
    std::memcpy(r_b, x2, 32), std::memcpy(r_b + 32, y2, 32);
    // An identity given in hex is printed in hex: it may hold any byte.
    auto id_line = [](const char *label, const Identity &id) {
        const auto *p = reinterpret_cast<const unsigned char *>(id.bytes.data());
        return id.from_hex ? line((std::string(label) + " (hex): ").c_str(), p, id.bytes.size())
                           : write_line("keyx", std::string(label) + ": " + id.bytes);
    };
    // The && chain fixes the order of the lines and skips the rest after a failed write. The
    // verdicts are part of it, so a disagreement is still printed in full before the exit code
    // reports it.
    bool w = id_line("IDA", id_a) && id_line("IDB", id_b) && line("PA: ", pa, 64) && line("PB: ", pb, 64) &&
             line("RA: ", r_a, 64) && line("RB: ", r_b, 64) && line("KA: ", ka.data(), klen) &&
             line("KB: ", kb.data(), klen) && line("S1: ", s1, 32) && line("SB: ", sb, 32) && line("SA: ", sa, 32) &&
             line("S2: ", s2, 32) &&
             write_line("keyx", std::string("keys agree (KA = KB): ") + (keys_agree ? "yes" : "NO")) &&
             write_line("keyx", std::string("A confirms B (S1 = SB): ") + (a_confirms ? "yes" : "NO")) &&
             write_line("keyx", std::string("B confirms A (S2 = SA): ") + (b_confirms ? "yes" : "NO"));
    // Checked before the verdict: if the output fails, that ends the command, whether or not the
    // parties agree.
    if (!w || !finish_output("keyx")) return fail_exit();
    if (!(keys_agree && a_confirms && b_confirms)) {
        error("keyx", "the parties do not agree");
        return fail_exit();
    }
    return kExitOk;
}

}  // namespace mvt::cli
