// CommandLineDefinition.h - the whole command line of tevo-repo: the global
// options, every command (commands/Commands.h), and the documents generated
// from them (the manual page and the shell completions).
#ifndef TEVO_TOOL_CLI_COMMANDLINEDEFINITION_H
#define TEVO_TOOL_CLI_COMMANDLINEDEFINITION_H

#include <string>

#include "cli/Keys.h"
#include "commands/Commands.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tevo::tool {

// The global options that are not part of the invocation.
struct GlobalOptions {
    KeyOptions keys;
    std::string keyFile;  // --key-file, when keyFileOption was given
    CLI::Option* keyFileOption = nullptr;
    CLI::Option* repositoryOption = nullptr;  // -r/--repository, also set from TEVO_REPOSITORY
    std::string colour = "auto";              // --color
    bool noPager = false;                     // --no-pager
};

// Defines the tool's name, description, global options and commands on
// `app`; parsing the command line then fills `invocation` and `globals`.
// The hidden option --generate=man|bash|zsh prints the manual page, the
// bash completion or the zsh completion made from these definitions, and
// ends the parse with CLI::Success.
void DefineCommandLine(CLI::App& app, Invocation& invocation, GlobalOptions& globals);

// Puts the parsed global options into effect: the repository of
// `invocation` (the one given, else the one found as RepositoryLocation.h
// says; throws Failure for a configuration file it cannot take), the key
// options (Keys.h), the colour choice (platform/Console.h) and the pager
// (platform/Pager.h).
void ApplyGlobalOptions(GlobalOptions& globals, Invocation& invocation);

}  // namespace tevo::tool

#endif
