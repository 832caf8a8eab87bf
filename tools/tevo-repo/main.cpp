// tevo-repo: looks up, edits, imports and exports the troubleshooting
// knowledge base kept in a repository file. Each command is set up and run
// in a file of its own (Commands.h), the whole command line is defined in
// CommandLineDefinition.cpp; this file parses it and runs the command chosen.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "CommandLineDefinition.h"
#include "CommandLineErrors.h"
#include "Commands.h"
#include "Failure.h"

int main(int argc, char** argv) {
    namespace tool = tevo::tool;
    tool::UseByteStandardStreams();

    CLI::App app;
    tool::Invocation invocation;
    tool::GlobalOptions globals;
    tool::DefineCommandLine(app, invocation, globals);

    const std::vector<std::string> arguments = tool::CommandLineArguments(argc, argv);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return tool::ReportCommandLineError(app, e, arguments);
    }

    tool::ApplyGlobalOptions(globals);
    try {
        return invocation.action ? invocation.action() : tool::kExitUsage;
    } catch (const tool::Failure& failure) {
        std::cerr << "tevo-repo: " << failure.what() << "\n";
        return failure.ExitCodeValue();
    } catch (const std::exception& e) {
        std::cerr << "tevo-repo: " << e.what() << "\n";
        return tool::kExitStoreFailure;
    }
}
