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
#include "Commands.h"
#include "Failure.h"

int main(int argc, char** argv) {
    namespace tool = tevo::tool;
    tool::UseByteStandardStreams();

    CLI::App app;
    tool::Invocation invocation;
    tool::GlobalOptions globals;
    tool::DefineCommandLine(app, invocation, globals);

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> arguments = tool::CommandLineArguments(argc, argv);
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        // Without this, an unknown command would only be told as a missing one.
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty() &&
            !app.remaining().empty()) {
            std::cerr << "tevo-repo: unknown command '" << app.remaining().front()
                      << "'\nRun with --help for more information.\n";
            return tool::kExitUsage;
        }
        const int code = app.exit(e);
        return code == 0 ? tool::kExitOk : tool::kExitUsage;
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
