#include "cli/CommandLineErrors.h"

#include <algorithm>
#include <iostream>

#include "cli/CommandLineWords.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "text/Suggestions.h"

namespace tevo::tool {

namespace {

// The names of the commands below `command`, help not counted.
std::vector<std::string> SubcommandNames(const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The long and short option names that `command` takes, with their dashes:
// its own and, since options fall through, those of the commands above it.
std::vector<std::string> OptionNames(const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::App* at = command; at != nullptr; at = at->get_parent()) {
        for (const CLI::Option* option : at->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
    }
    return names;
}

// The arguments no command took, in the order they were typed.
std::vector<std::string> Leftovers(CLI::App& app, const std::vector<std::string>& arguments) {
    std::vector<std::string> left;
    for (const CLI::App* at = ChosenCommand(app); at != nullptr; at = at->get_parent())
        for (const std::string& argument : at->remaining()) left.push_back(argument);
    std::vector<std::string> ordered;
    for (const std::string& argument : arguments) {
        const auto found = std::find(left.begin(), left.end(), argument);
        if (found == left.end()) continue;
        ordered.push_back(argument);
        left.erase(found);
    }
    return ordered;
}

}  // namespace

CLI::App* ChosenCommand(CLI::App& app) {
    CLI::App* command = &app;
    for (;;) {
        const std::vector<CLI::App*> chosen = command->get_subcommands();
        if (chosen.empty()) return command;
        command = chosen.front();
    }
}

std::string CommandPath(const CLI::App* command) {
    std::string path;
    for (const CLI::App* at = command; at != nullptr; at = at->get_parent())
        path = at->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

int ReportCommandLineError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        app.exit(error);  // --help, --version
        return kExitOk;
    }
    const CLI::App* command = ChosenCommand(app);
    const std::string path = CommandPath(command);
    // The command's own words ("function list"), empty for the tool itself.
    const std::string words = command == &app ? "" : path.substr(app.get_name().size() + 1);
    const std::string context = words.empty() ? "" : words + ": ";
    const std::vector<std::string> leftovers = Leftovers(app, arguments);
    const bool wantsCommand = command->get_require_subcommand_min() > 0 && command->get_subcommands().empty();
    const auto option = std::find_if(leftovers.begin(), leftovers.end(),
                                     [](const std::string& a) { return a.size() > 1 && a[0] == '-'; });
    std::string message;
    if (option != leftovers.end()) {
        const std::string name = option->substr(0, option->find('='));
        message = context + "unknown option " + Quoted(name) + DidYouMean(NearestNames(name, OptionNames(command)));
    } else if (wantsCommand && !leftovers.empty()) {
        const std::string prefix = words.empty() ? "" : words + " ";
        std::vector<std::string> names;
        for (const std::string& name : NearestNames(leftovers.front(), SubcommandNames(command)))
            names.push_back(prefix + name);
        message = "unknown command " + Quoted(prefix + leftovers.front()) + DidYouMean(names);
    } else if (wantsCommand && std::string(error.what()).find("subcommand") != std::string::npos) {
        message = context + "give a command: ";
        const std::vector<std::string> names = SubcommandNames(command);
        for (std::size_t i = 0; i < names.size(); ++i) message += (i ? ", " : "") + names[i];
    } else if (!leftovers.empty()) {
        message = context + "unexpected argument " + Quoted(leftovers.front());
    } else {
        message = context + InToolWords(error.what());
    }
    std::cerr << "tevo-repo: " << message << "\n"
              << "Run '" << path << " --help' for more information.\n";
    return kExitUsage;
}

}  // namespace tevo::tool
