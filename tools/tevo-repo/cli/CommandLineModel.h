// CommandLineModel.h - the defined command line (CommandLineDefinition.h) as
// plain data: commands, their options and arguments, and their texts. The
// manual page and the shell completions are made from it.
#ifndef TEVO_TOOL_CLI_COMMANDLINEMODEL_H
#define TEVO_TOOL_CLI_COMMANDLINEMODEL_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tevo::tool {

struct OptionModel {
    std::vector<std::string> names;    // "-r", "--repository"
    std::string value;                 // the value's name; empty for a flag
    std::vector<std::string> choices;  // the values that its check allows, if a fixed set
    bool fileValue = false;            // the value names a file (FILE)
    bool repeated = false;             // may be given more than once
    std::string description;
    std::string environment;   // the variable that gives the value, if any
    std::string defaultValue;  // as shown by --help, if any
};

struct ArgumentModel {
    std::string name;  // "CODE"
    std::string description;
    bool required = false;
    bool repeated = false;
    bool file = false;  // names a file (FILE)
};

struct CommandModel {
    std::vector<std::string> path;         // {} for the tool, {"function", "list"}
    std::string summary;                   // one line
    std::string details;                   // the help text beneath the options, without
                                           // what holds for every command; paragraphs
                                           // apart by blank lines
    std::vector<OptionModel> options;      // --help first
    std::vector<ArgumentModel> arguments;  // in order
    std::vector<CommandModel> commands;    // its subcommands, in order
};

// The visible commands, options and arguments of `app` and everything
// beneath it; hidden ones (no group) are left out.
CommandModel DescribeCommandLine(const CLI::App& app);

}  // namespace tevo::tool

#endif
