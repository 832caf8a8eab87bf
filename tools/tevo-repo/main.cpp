// tevo-repo: looks up, edits, imports and exports the troubleshooting
// knowledge base kept in a repository file. Each command is set up and run
// in a file of its own (commands/Commands.h), the whole command line is
// defined in cli/CommandLineDefinition.cpp; this file parses it and runs the
// command chosen.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ServerUri.h"
#include "cli/CommandLineDefinition.h"
#include "cli/CommandLineErrors.h"
#include "cli/Failure.h"
#include "commands/Commands.h"
#include "platform/CommandLine.h"
#include "platform/Console.h"

namespace {

// Warns once when an argument holds a server URI with a password in it
// (also as -rURI or --repository=URI): other users of the machine can read
// a command line. The store is not refused; the user is told where the
// password belongs instead.
void WarnOfPasswordsInArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        for (const char* prefix : {"", "-r", "--repository="}) {
            const std::string text(prefix);
            if (argument.compare(0, text.size(), text) != 0) continue;
            const std::string uri = argument.substr(text.size());
            if (!ConfigIsServerUri(uri) || ConfigRedactedUri(uri) == uri) continue;
            std::cerr << "tevo-repo: warning: a password in a URI on the command line can be read by other "
                         "users of this machine (ps); put it in ~/.pgpass, in the file that PGPASSFILE names, "
                         "or in a service file (PGSERVICEFILE) instead\n";
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace tool = tevo::tool;
    tool::UseByteStandardStreams();
    tool::UseConsoleTextOutput();

    CLI::App app;
    tool::Invocation invocation;
    tool::GlobalOptions globals;
    tool::DefineCommandLine(app, invocation, globals);

    const std::vector<std::string> arguments = tool::CommandLineArguments(argc, argv);
    WarnOfPasswordsInArguments(arguments);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return tool::ReportCommandLineError(app, e, arguments);
    }

    try {
        tool::ApplyGlobalOptions(globals, invocation);
        return invocation.action ? invocation.action() : tool::kExitUsage;
    } catch (const tool::Failure& failure) {
        std::cerr << "tevo-repo: " << failure.what() << "\n";
        return failure.ExitCodeValue();
    } catch (const std::exception& e) {
        std::cerr << "tevo-repo: " << e.what() << "\n";
        return tool::kExitStoreFailure;
    }
}
