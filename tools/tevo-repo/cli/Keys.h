// Keys.h - where the tool takes a repository file's key from: --key-file,
// --ask-key (the terminal, with echo off), or the repository's own setting
// TEVO_REPOSITORY_KEY_FILE. A key never stands on the command line.
#ifndef TEVO_TOOL_CLI_KEYS_H
#define TEVO_TOOL_CLI_KEYS_H

#include <optional>
#include <string>

#include "ConfigFile.h"

namespace tevo::tool {

// How the command line asked for keys.
struct KeyOptions {
    std::optional<std::string> keyFile;  // --key-file FILE
    bool ask = false;                    // --ask-key
};

// Sets the key options for every repository file the tool opens; called once,
// before the command runs.
void SetKeyOptions(const KeyOptions& options);

// True when --key-file or --ask-key was given.
bool KeyOptionGiven();

// The key for the repository file at `path`: from --key-file or --ask-key
// (asked twice when `creating`, and both must agree), else from the file that
// TEVO_REPOSITORY_KEY_FILE names, else nullopt: a plain file. Warns on
// standard error when a key file may be read by its group or others. Throws
// Failure when a key file cannot be read or gives no key (exit 4), or when
// no terminal can be asked (exit 2).
std::optional<CSecret> KeyForRepository(const std::string& path, bool creating);

// The first line of the key file `file`, for an option named `option`, with
// the same warning and failures.
CSecret ReadKeyFromFile(const std::string& file, const std::string& option);

// Asks for a passphrase on the terminal with echo off; twice when `twice`.
CSecret AskKey(const std::string& prompt, bool twice);

}  // namespace tevo::tool

#endif
