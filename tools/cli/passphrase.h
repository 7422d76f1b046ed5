// Passphrases for encrypted key files: from --pass-file, from --pass (with a
// warning), or typed on the terminal with echo off.
#pragma once

#include "cli.h"

namespace mvt::cli {

// The options that name a passphrase, for a subcommand's OptionDef table.
inline constexpr OptionDef kPassFileOption = {"pass-file", true};
inline constexpr OptionDef kPassOption = {"pass", true};

// Whether --pass or --pass-file was given.
bool passphrase_given(const Args &args);
// Whether a passphrase can be asked for: standard input is a terminal.
bool can_prompt();

// The passphrase: --pass-file's first line (without its line end), --pass
// (a warning on stderr: other users may see a command line), or else asked
// on the terminal, twice when confirm is set (a new passphrase). Reports
// errors (both options, no terminal, the two differ) and returns false.
bool get_passphrase(const char *command, const Args &args, bool confirm, Bytes &out);

}  // namespace mvt::cli
