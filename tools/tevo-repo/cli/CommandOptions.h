// CommandOptions.h - what the commands share on the command line: reading
// option values, the help text beneath each command, and the JSON flag.
#ifndef TEVO_TOOL_CLI_COMMANDOPTIONS_H
#define TEVO_TOOL_CLI_COMMANDOPTIONS_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "commands/Commands.h"

namespace tevo::tool {

// Where the repository file and its key come from.
extern const char* const kRepositoryHelp;

// What holds for every command: kRepositoryHelp, and the exit codes.
// Printed beneath every --help.
extern const char* const kHelpFooter;

// How a listing is laid out on a terminal and elsewhere, for the help of the
// commands that list.
extern const char* const kListingDetails;

// The 32-bit integer `text`; throws a usage failure naming `option` when it
// is none.
std::int32_t ParseInt32(const std::string& text, const std::string& option);

// An error kind given to --kind: a name or a 32-bit number; throws a usage
// failure when it is neither.
std::int32_t ParseKindOption(const std::string& text);

// `value` when `option` was given, else nullopt.
template <typename T>
std::optional<T> IfGiven(const CLI::Option* option, const T& value) {
    return option->count() > 0 ? std::optional<T>(value) : std::nullopt;
}

// A record comes whole from --json or from the field options, never from
// both: throws a usage failure when `json` and any of `fields` were given.
void RefuseMixed(const CLI::Option* json, std::initializer_list<const CLI::Option*> fields);

// Makes `run` the run function of the invocation once `command` is the one
// parsed (main calls it after the whole command line).
void SetAction(CLI::App* command, Invocation& invocation, std::function<int()> run);

// Sets the help text beneath `command`'s options: `details`, wrapped, and
// the footer that holds for every command.
void Details(CLI::App* command, const std::string& details);

// Adds the required positional argument `name` to `command`.
void AddPositional(CLI::App* command, const char* name, std::string& value, const char* help);

// Adds --json ("Print JSON instead of text") to `command`.
void AddJsonFlag(CLI::App* command, bool& json);

}  // namespace tevo::tool

#endif
