/*
 * Finds the key for a repository file, and warns or fails when its source is unfit. SetKeyOptions
 * stores the command line's choice in g_options, which KeyOptionGiven and KeyForRepository read,
 * so it has to run before them. KeyForRepository then goes to ReadKeyFromFile or AskKey, and the
 * first source that is set decides: a fault in it ends the command instead of leading on to the
 * next.
 */
#include "cli/Keys.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "ConfigFile.h"
#include "cli/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

KeyOptions g_options;

void WarnIfOthersMayRead(const std::string& file, const std::string& option) {
    if (OthersMayRead(file)) {
        std::cerr << "tevo-repo: warning: the key file '" << Printable(file) << "' (" << option
                  << ") may be read by its group or by others; chmod 600 it\n";
    }
}

}  // namespace

void SetKeyOptions(const KeyOptions& options) { g_options = options; }

bool KeyOptionGiven() { return g_options.keyFile.has_value() || g_options.ask; }

CSecret ReadKeyFromFile(const std::string& file, const std::string& option) {
    WarnIfOthersMayRead(file, option);
    CSecret key;
    const long rc = ReadKeyFile(file, key);
    if (rc == CONFIG_IO_ERROR)
        throw Failure(kExitStoreFailure, "cannot read the key file '" + Printable(file) + "' (" + option + ")");
    if (rc != CONFIG_OK)
        throw Failure(kExitStoreFailure,
                      "the key file '" + Printable(file) + "' (" + option + ") gives no key: its first line is empty");
    return key;
}

namespace {

// A line typed with echo off, taken into a CSecret at once; nullopt without
// a terminal.
std::optional<CSecret> AskHidden(const std::string& prompt) {
    std::optional<std::string> line = ReadHiddenLine(prompt);
    if (!line) return std::nullopt;
    return CSecret(*line);
}

}  // namespace

CSecret AskKey(const std::string& prompt, bool twice) {
    std::optional<CSecret> key = AskHidden(prompt + ": ");
    if (!key) throw Failure(kExitUsage, "--ask-key needs a terminal to ask on");
    if (key->Empty()) throw Failure(kExitUsage, "no key was typed");
    if (twice) {
        const std::optional<CSecret> again = AskHidden("The same again: ");
        // No answer to the second question counts as a difference, so a key asked for twice is
        // accepted only when typed the same both times.
        if (!again || *again != *key) throw Failure(kExitUsage, "the two keys typed differ");
    }
    // Returning *key without the move would copy the secret, as only a whole local variable is
    // moved on return by itself.
    return std::move(*key);
}

std::optional<CSecret> KeyForRepository(const std::string& path, bool creating) {
    // A key file outranks --ask-key when both are set.
    if (g_options.keyFile) return ReadKeyFromFile(*g_options.keyFile, "--key-file");
    if (g_options.ask) {
        return AskKey(
            std::string(creating ? "New key for " : "Key for ") + "the repository file '" + Printable(path) + "'",
            creating);
    }
    // The repository's own setting, read here so that a key file that cannot
    // be used is reported with its name rather than as a key that does not fit.
    const char* setting = std::getenv(kKeyFileVariable);
    // A variable set to nothing counts as not set, and the result is nullopt, a plain file.
    if (setting != nullptr && *setting != '\0') return ReadKeyFromFile(setting, kKeyFileVariable);
    return std::nullopt;
}

}  // namespace tevo::tool
