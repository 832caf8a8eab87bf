// tevo-repo: looks up, edits, imports and exports the troubleshooting
// knowledge base kept in a repository file. Each command is set up and run
// in a file of its own (Commands.h); this file holds the options that every
// command shares and runs the command chosen.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "Keys.h"

namespace {
constexpr const char* kDefaultRepository = "tevo-repository.db";
}  // namespace

int main(int argc, char** argv) {
    namespace tool = tevo::tool;
    tool::UseByteStandardStreams();

    CLI::App app{"Looks up, edits, imports and exports the troubleshooting knowledge base\n"
                 "(error records and a function catalogue) kept in a repository file.",
                 "tevo-repo"};
    app.set_version_flag("--version", std::string("tevo-repo ") + TEVO_REPO_VERSION,
                         "Print the version and exit");
    app.footer(tool::kHelpFooter);
    app.require_subcommand(1);
    app.fallthrough();
    // The same command line on every platform: an argument that starts with
    // '/' is a path, never a Windows-style option.
    app.allow_windows_style_options(false);

    tool::Invocation invocation;
    invocation.repository = kDefaultRepository;
    app.add_option("-r,--repository", invocation.repository, "The repository file (see below)")
        ->envname("TEVO_REPOSITORY")
        ->type_name("FILE")
        ->capture_default_str();

    tool::KeyOptions keyOptions;
    std::string keyFile;
    CLI::Option* keyFileOption =
        app.add_option("--key-file", keyFile, "The repository file's key: the first line of FILE")
            ->type_name("FILE");
    CLI::Option* askKeyOption =
        app.add_flag("--ask-key", keyOptions.ask, "Ask for the repository file's key on the terminal");
    keyFileOption->excludes(askKeyOption);

    tool::SetupGetCommand(app, invocation);
    tool::SetupModelCommand(app, invocation);
    tool::SetupListCommand(app, invocation);
    tool::SetupSearchCommand(app, invocation);
    tool::SetupRecordCommands(app, invocation);
    tool::SetupEditCommand(app, invocation);
    tool::SetupFunctionCommands(app, invocation);
    tool::SetupImportCommand(app, invocation);
    tool::SetupExportCommand(app, invocation);
    tool::SetupDumpCommand(app, invocation);
    tool::SetupRekeyCommand(app, invocation);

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

    if (keyFileOption->count() > 0) keyOptions.keyFile = keyFile;
    tool::SetKeyOptions(keyOptions);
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
