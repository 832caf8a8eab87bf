#include "cli/CommandLineModel.h"

#include <CLI/CLI.hpp>

#include "cli/CommandOptions.h"

namespace tevo::tool {

namespace {

constexpr const char* kFile = "FILE";

// The values that a check such as CLI::IsMember allows, from a type name
// such as "WHEN:{auto,always,never}"; none for any other.
std::vector<std::string> Choices(const std::string& typeName) {
    std::vector<std::string> choices;
    const std::size_t open = typeName.find(":{");
    if (open == std::string::npos || typeName.back() != '}') return choices;
    const std::string list = typeName.substr(open + 2, typeName.size() - open - 3);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        choices.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return choices;
}

bool Repeated(const CLI::Option& option) { return option.get_expected_max() > 1; }

// The footer without the text that every command shares, and without the
// blank lines around it.
std::string Details(const std::string& footer) {
    std::string details = footer;
    const std::string shared = kHelpFooter;
    if (details.size() >= shared.size() && details.compare(details.size() - shared.size(), shared.size(), shared) == 0)
        details.erase(details.size() - shared.size());
    while (!details.empty() && (details.back() == '\n' || details.back() == ' ')) details.pop_back();
    return details;
}

CommandModel Describe(const CLI::App& app, std::vector<std::string> path) {
    CommandModel command;
    command.path = std::move(path);
    command.summary = app.get_description();
    command.details = Details(app.get_footer());
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
        if (option->get_positional() && !option->nonpositional()) {
            ArgumentModel argument;
            argument.name = option->get_name(true, false);
            argument.description = option->get_description();
            argument.required = option->get_required();
            argument.repeated = Repeated(*option);
            argument.file = argument.name == kFile;
            command.arguments.push_back(std::move(argument));
            continue;
        }
        OptionModel model;
        for (const std::string& name : option->get_snames()) model.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) model.names.push_back("--" + name);
        if (option->get_type_size() != 0) {
            const std::string typeName = option->get_type_name();
            model.value = typeName.substr(0, typeName.find(':'));
            model.choices = Choices(typeName);
        }
        model.fileValue = model.value == kFile;
        model.repeated = Repeated(*option);
        model.description = option->get_description();
        model.environment = option->get_envname();
        model.defaultValue = option->get_default_str();
        command.options.push_back(std::move(model));
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
        std::vector<std::string> subPath = command.path;
        subPath.push_back(sub->get_name());
        command.commands.push_back(Describe(*sub, std::move(subPath)));
    }
    return command;
}

}  // namespace

CommandModel DescribeCommandLine(const CLI::App& app) { return Describe(app, {}); }

}  // namespace tevo::tool
