// Commands.h - the commands of tevo-repo. Each Setup function adds one
// command (or a group of them) to the command line and makes its run
// function `invocation.action` once it is the one parsed (SetAction,
// cli/CommandOptions.h); main calls it once the whole command line is
// parsed. A run function works on the repository file
// `invocation.repository`, writes its results to standard output and returns
// the tool's exit code; a fault throws Failure (cli/Failure.h).
#ifndef TEVO_TOOL_COMMANDS_COMMANDS_H
#define TEVO_TOOL_COMMANDS_COMMANDS_H

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace tevo::tool {

// What the parsed command line asks for.
struct Invocation {
    std::string repository;       // -r/--repository, TEVO_REPOSITORY, or the default
    std::function<int()> action;  // the chosen command's run function
};

void SetupGetCommand(CLI::App& app, Invocation& invocation);        // get
void SetupModelCommand(CLI::App& app, Invocation& invocation);      // model
void SetupListCommand(CLI::App& app, Invocation& invocation);       // list
void SetupSearchCommand(CLI::App& app, Invocation& invocation);     // search
void SetupRecordCommands(CLI::App& app, Invocation& invocation);    // add, modify, delete
void SetupEditCommand(CLI::App& app, Invocation& invocation);       // edit
void SetupFunctionCommands(CLI::App& app, Invocation& invocation);  // function ...
void SetupImportCommand(CLI::App& app, Invocation& invocation);     // import
void SetupExportCommand(CLI::App& app, Invocation& invocation);     // export
void SetupDumpCommand(CLI::App& app, Invocation& invocation);       // dump
void SetupRekeyCommand(CLI::App& app, Invocation& invocation);      // rekey
void SetupCopyCommand(CLI::App& app, Invocation& invocation);       // copy FROM TO
void SetupHelpCommand(CLI::App& app, Invocation& invocation);       // help [COMMAND...]
void SetupCompleteCommand(CLI::App& app, Invocation& invocation);   // __complete WHAT PREFIX (hidden)

}  // namespace tevo::tool

#endif
