// CommandLineErrors.h - how the tool reports a command line it cannot take:
// as every other failure ("tevo-repo: ..."), with the nearest command or
// option as a hint.
#ifndef TEVO_TOOL_CLI_COMMANDLINEERRORS_H
#define TEVO_TOOL_CLI_COMMANDLINEERRORS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tevo::tool {

// Reports `error`, met while `app` parsed `arguments` (as typed, without the
// program name): --help and --version print what they print and return 0;
// anything else is told on standard error, naming the command it concerns
// and the argument it could not take, with "did you mean" for a mistyped
// command or option and where to find help; returns 2.
int ReportCommandLineError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments);

// The command that the parse reached: `app`, or the deepest subcommand
// chosen.
CLI::App* ChosenCommand(CLI::App& app);

// "tevo-repo function list" for a command (its names from the top down).
std::string CommandPath(const CLI::App* command);

}  // namespace tevo::tool

#endif
