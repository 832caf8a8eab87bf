// tevo-repo help [COMMAND...]: the help of the tool or of one command, as
// --help prints it.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandLineErrors.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "commands/Commands.h"
#include "text/Suggestions.h"

namespace tevo::tool {

namespace {

int RunHelp(CLI::App& app, const std::vector<std::string>& words) {
    CLI::App* command = &app;
    std::string path;
    for (const std::string& word : words) {
        CLI::App* next = nullptr;
        std::vector<std::string> names;
        for (CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == word) next = sub;
            names.push_back(sub->get_name());
        }
        if (next == nullptr) {
            std::vector<std::string> near;
            for (const std::string& name : NearestNames(word, names)) near.push_back(path + name);
            throw Failure(kExitUsage, "help: unknown command " + Quoted(path + word) + DidYouMean(near));
        }
        command = next;
        path += word + " ";
    }
    // Through the formatter: App::help() would describe the command chosen
    // on this command line, which is `help` itself.
    Emit(command->get_formatter()->make_help(command, CommandPath(command), CLI::AppFormatMode::Normal));
    return kExitOk;
}

}  // namespace

void SetupHelpCommand(CLI::App& app, Invocation& invocation) {
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* help = app.add_subcommand("help", "Print the help of the tool or of a command");
    help->add_option("COMMAND", *words, "The command, e.g. 'get' or 'function use'")->type_name("");
    Details(help, "The same as COMMAND --help.");
    SetAction(help, invocation, [&app, words] { return RunHelp(app, *words); });
}

}  // namespace tevo::tool
