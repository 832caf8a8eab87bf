#include "cli/CommandLineDefinition.h"

#include <iostream>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/CommandOptions.h"
#include "cli/CompletionScripts.h"
#include "cli/HelpFormatter.h"
#include "cli/ManPage.h"
#include "cli/RepositoryLocation.h"
#include "platform/Console.h"
#include "platform/Pager.h"

namespace tevo::tool {

namespace {

// What the top-level help says beneath the options, before the footer that
// holds for every command.
constexpr const char* kOutputDetails =
    "On a terminal, text is fitted to its width (COLUMNS, when set to a positive "
    "number, stands for it), long output is shown through the pager ($PAGER, else "
    "less -FRX; --no-pager prints directly), and --color=auto colours it unless "
    "NO_COLOR is set or TERM is dumb; this help fills at most 100 columns. Written to a pipe or a file, nothing is "
    "wrapped or cut and "
    "listings are one tab-separated record per line beneath a header line.";

}  // namespace

void DefineCommandLine(CLI::App& app, Invocation& invocation, GlobalOptions& globals) {
    app.name("tevo-repo");
    // Before the commands are added: each takes its parent's formatter.
    app.formatter(std::make_shared<HelpFormatter>());
    app.description(
        "Looks up, edits, imports and exports the troubleshooting knowledge base\n"
        "(error records and a function catalogue) kept in a repository file.");
    app.set_version_flag("--version", std::string("tevo-repo ") + TEVO_REPO_VERSION, "Print the version and exit");
    Details(&app, kOutputDetails);
    app.require_subcommand(1);
    app.fallthrough();
    // The same command line on every platform: an argument that starts with
    // '/' is a path, never a Windows-style option.
    app.allow_windows_style_options(false);

    globals.repositoryOption =
        app.add_option("-r,--repository", invocation.repository, "The repository file or server URI (see below)")
            ->envname("TEVO_REPOSITORY")
            ->type_name("FILE");

    globals.keyFileOption =
        app.add_option("--key-file", globals.keyFile, "The repository file's key: the first line of FILE")
            ->type_name("FILE");
    CLI::Option* askKeyOption =
        app.add_flag("--ask-key", globals.keys.ask, "Ask for the repository file's key on the terminal");
    globals.keyFileOption->excludes(askKeyOption);

    app.add_option("--color", globals.colour, "When to colour: auto (a terminal), always, never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_flag("--no-pager", globals.noPager, "Print directly, never through a pager");

    SetupGetCommand(app, invocation);
    SetupModelCommand(app, invocation);
    SetupListCommand(app, invocation);
    SetupSearchCommand(app, invocation);
    SetupRecordCommands(app, invocation);
    SetupEditCommand(app, invocation);
    SetupFunctionCommands(app, invocation);
    SetupImportCommand(app, invocation);
    SetupExportCommand(app, invocation);
    SetupDumpCommand(app, invocation);
    SetupRekeyCommand(app, invocation);
    SetupCopyCommand(app, invocation);
    SetupHelpCommand(app, invocation);
    SetupCompleteCommand(app, invocation);

    // For the build: the documents made from the definitions above. Hidden
    // (no group), and it ends the parse before a command is required.
    app.add_option_function<std::string>(
           "--generate",
           [&app](const std::string& document) {
               if (document == "man") {
                   std::cout << ManPage(app, TEVO_REPO_VERSION);
               } else if (document == "bash") {
                   std::cout << BashCompletion(app);
               } else {
                   std::cout << ZshCompletion(app);
               }
               std::cout.flush();
               if (!std::cout) throw CLI::ParseError("cannot write to standard output", 4);
               throw CLI::Success();
           },
           "Print the manual page or a shell completion")
        ->type_name("DOCUMENT")
        ->check(CLI::IsMember({"man", "bash", "zsh"}))
        ->group("");
}

void ApplyGlobalOptions(GlobalOptions& globals, Invocation& invocation) {
    // CLI11 counts a value taken from TEVO_REPOSITORY as given.
    const RepositoryChoice choice = ChooseRepository(
        globals.repositoryOption->count() > 0 ? std::optional<std::string>(invocation.repository) : std::nullopt);
    invocation.repository = choice.path;
    NoteRepositoryChoice(choice);
    if (globals.keyFileOption->count() > 0) globals.keys.keyFile = globals.keyFile;
    SetKeyOptions(globals.keys);
    SetColourChoice(globals.colour == "always"  ? ColourChoice::kAlways
                    : globals.colour == "never" ? ColourChoice::kNever
                                                : ColourChoice::kAuto);
    SetPagerEnabled(!globals.noPager);
}

}  // namespace tevo::tool
