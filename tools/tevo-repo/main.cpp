// tevo-repo: looks up, edits, imports and exports the troubleshooting
// knowledge base kept in a repository file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "Commands.h"
#include "Keys.h"
#include "Output.h"

namespace {

using tevo::tool::Failure;

constexpr const char* kDefaultRepository = "tevo-repository.db";

constexpr const char* kFooter =
    "The repository file is the one given with -r/--repository, else the one named by\n"
    "the environment variable TEVO_REPOSITORY, else tevo-repository.db in the current\n"
    "directory. A missing file is an empty repository; the first change creates it.\n"
    "An encrypted file's key comes from --key-file FILE (its first line), --ask-key\n"
    "(typed on the terminal), or the file named by TEVO_REPOSITORY_KEY_FILE; never\n"
    "from the command line. A key given to a missing file creates it encrypted.\n"
    "\n"
    "Exit codes: 0 done, 1 not found, 2 usage (bad arguments or bad input data),\n"
    "3 exists already, 4 store failure (the repository file or another file could\n"
    "not be read or written), 5 the key does not open the repository file.";

std::int32_t ParseInt32(const std::string& text, const std::string& option) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw Failure(tevo::tool::kExitUsage,
                      option + ": '" + text + "' is not an integer within 32 bits");
    return static_cast<std::int32_t>(value);
}

std::int32_t ParseKindOption(const std::string& text) {
    const std::optional<std::int32_t> kind = tevo::tool::ParseKind(text);
    if (!kind)
        throw Failure(tevo::tool::kExitUsage,
                      "--kind: '" + text +
                          "' is neither a kind name (unspecified, hardware, software, "
                          "communication, operation, maintenance) nor an integer within 32 bits");
    return *kind;
}

template <typename T>
std::optional<T> IfGiven(const CLI::Option* option, const T& value) {
    return option->count() > 0 ? std::optional<T>(value) : std::nullopt;
}

// A record comes whole from --json or from the field options, never from both.
void RefuseMixed(const CLI::Option* json, std::initializer_list<const CLI::Option*> fields) {
    if (json->count() == 0) return;
    for (const CLI::Option* field : fields)
        if (field->count() > 0)
            throw Failure(tevo::tool::kExitUsage,
                          "--json and " + field->get_name() + " cannot be given together");
}

// Help text beneath a command's options: its details, wrapped to the
// terminal, and what holds for every command.
void Details(CLI::App* command, const std::string& details) {
    std::string text;
    for (const std::string& line : tevo::tool::Wrap(details, tevo::tool::kLineWidth))
        text += line + "\n";
    command->footer(text + "\n" + kFooter);
}

// The options of `add` and `modify`, as typed on the command line.
struct ErrorOptions {
    std::string code, title, model, description, kind, modelType, jsonFile;
    std::vector<std::string> steps;
    CLI::Option *codeOption, *titleOption, *modelOption, *descriptionOption, *kindOption,
        *modelTypeOption, *stepOption, *jsonOption;

    void Register(CLI::App& command) {
        codeOption = command.add_option("--code", code, "Error code")->type_name("CODE");
        titleOption = command.add_option("--title", title, "Title")->type_name("TEXT");
        modelOption = command.add_option("--model", model, "Model name")->type_name("TEXT");
        descriptionOption =
            command.add_option("--description", description, "Description")->type_name("TEXT");
        kindOption =
            command.add_option("--kind", kind, "Error kind: a name or a number")->type_name("KIND");
        modelTypeOption =
            command.add_option("--model-type", modelType, "Model type (an integer)")
                ->type_name("N");
        stepOption = command.add_option("--step", steps, "A resolution step; repeat, in order")
                         ->type_name("TEXT")
                         ->expected(1)
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        jsonOption =
            command.add_option("--json", jsonFile, "The whole record from a JSON file")
                ->type_name("FILE");
    }

    tevo::tool::ErrorFields Fields() const {
        RefuseMixed(jsonOption, {codeOption, titleOption, modelOption, descriptionOption,
                                 kindOption, modelTypeOption, stepOption});
        tevo::tool::ErrorFields fields;
        fields.code = IfGiven(codeOption, code);
        fields.title = IfGiven(titleOption, title);
        fields.model = IfGiven(modelOption, model);
        fields.description = IfGiven(descriptionOption, description);
        if (kindOption->count() > 0) fields.kind = ParseKindOption(kind);
        if (modelTypeOption->count() > 0) fields.modelType = ParseInt32(modelType, "--model-type");
        fields.steps = IfGiven(stepOption, steps);
        fields.jsonFile = IfGiven(jsonOption, jsonFile);
        return fields;
    }
};

// The options of `function add` and `function modify`.
struct FunctionOptions {
    std::string name, title, description, type, jsonFile;
    CLI::Option *nameOption, *titleOption, *descriptionOption, *typeOption, *jsonOption;

    void Register(CLI::App& command) {
        nameOption = command.add_option("--name", name, "Function name")->type_name("NAME");
        titleOption = command.add_option("--title", title, "Title")->type_name("TEXT");
        descriptionOption =
            command.add_option("--description", description, "Description")->type_name("TEXT");
        typeOption =
            command.add_option("--type", type, "Function type (an integer)")->type_name("N");
        jsonOption =
            command.add_option("--json", jsonFile, "The whole function from a JSON file")
                ->type_name("FILE");
    }

    tevo::tool::FunctionFields Fields() const {
        RefuseMixed(jsonOption, {nameOption, titleOption, descriptionOption, typeOption});
        tevo::tool::FunctionFields fields;
        fields.name = IfGiven(nameOption, name);
        fields.title = IfGiven(titleOption, title);
        fields.description = IfGiven(descriptionOption, description);
        if (typeOption->count() > 0) fields.type = ParseInt32(type, "--type");
        fields.jsonFile = IfGiven(jsonOption, jsonFile);
        return fields;
    }
};

}  // namespace

int main(int argc, char** argv) {
    namespace tool = tevo::tool;
    tool::UseByteStandardStreams();

    CLI::App app{"Looks up, edits, imports and exports the troubleshooting knowledge base\n"
                 "(error records and a function catalogue) kept in a repository file.",
                 "tevo-repo"};
    app.set_version_flag("--version", std::string("tevo-repo ") + TEVO_REPO_VERSION,
                         "Print the version and exit");
    app.footer(kFooter);
    app.require_subcommand(1);
    app.fallthrough();
    // The same command line on every platform: an argument that starts with
    // '/' is a path, never a Windows-style option.
    app.allow_windows_style_options(false);

    std::string repository = kDefaultRepository;
    app.add_option("-r,--repository", repository, "The repository file (see below)")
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

    std::function<int()> action;
    bool json = false;
    const char* jsonHelp = "Print JSON instead of text";
    const auto positional = [](CLI::App* command, const char* name, std::string& value,
                               const char* help) {
        command->add_option(name, value, help)->required()->type_name("");
    };

    std::string code;
    CLI::App* get = app.add_subcommand("get", "Print the whole error record of CODE");
    positional(get, "CODE", code, "Error code");
    get->add_flag("--json", json, jsonHelp);
    Details(get, "Prints code, title, model, kind, model type, description and the numbered "
                 "resolution steps. Exits 1 when there is no such record.");
    get->callback([&] { action = [&] { return tool::GetError(repository, code, json); }; });

    CLI::App* model = app.add_subcommand("model", "Print the model name of CODE");
    positional(model, "CODE", code, "Error code");
    model->add_flag("--json", json, jsonHelp);
    Details(model, "Exits 1 when there is no such record.");
    model->callback([&] { action = [&] { return tool::GetModel(repository, code, json); }; });

    std::string kind;
    CLI::App* list = app.add_subcommand("list", "List error records: code, kind, model, title");
    CLI::Option* kindOption =
        list->add_option("--kind", kind, "Only the records of this kind")->type_name("KIND");
    list->add_flag("--json", json, jsonHelp);
    Details(list, "One line per record. A kind is a name or a number: 0 unspecified, "
                  "1 hardware, 2 software, 3 communication, 4 operation, 5 maintenance, or "
                  "any other 32-bit number.");
    list->callback([&] {
        action = [&] {
            std::optional<std::int32_t> only;
            if (kindOption->count() > 0) only = ParseKindOption(kind);
            return tool::ListErrors(repository, only, json);
        };
    });

    std::vector<std::string> words;
    CLI::App* search = app.add_subcommand("search", "List the error records with every word");
    search->add_option("TEXT", words, "Words to look for")->required()->type_name("");
    search->add_flag("--json", json, jsonHelp);
    Details(search, "Looks in code, title, model, description and resolution steps, ignoring "
                    "the case of ASCII letters; every word must occur. Records whose code or "
                    "title hold every word come first, then the others, each group in the "
                    "order of the listing. Exits 1 when no record matches.");
    search->callback([&] { action = [&] { return tool::SearchErrors(repository, words, json); }; });

    ErrorOptions addOptions;
    CLI::App* add = app.add_subcommand("add", "Add an error record");
    addOptions.Register(*add);
    Details(add, "The record comes from the options, or whole from --json FILE ('-' for "
                 "standard input): an object with the fields code, title, model, description, "
                 "kind, model_type and steps. Exits 3 when a record of that name exists "
                 "already.");
    add->callback([&] {
        action = [&] { return tool::AddError(repository, addOptions.Fields()); };
    });

    ErrorOptions modifyOptions;
    CLI::App* modify = app.add_subcommand("modify", "Change an error record");
    modifyOptions.Register(*modify);
    Details(modify, "With options, each option given replaces its field of the record --code "
                    "and the others keep their values; --step, given at all, replaces all "
                    "steps. --json FILE replaces the whole record. Exits 1 when there is no "
                    "such record.");
    modify->callback([&] {
        action = [&] { return tool::ModifyError(repository, modifyOptions.Fields()); };
    });

    CLI::App* remove = app.add_subcommand("delete", "Delete the error record of CODE");
    positional(remove, "CODE", code, "Error code");
    Details(remove, "Exits 1 when there is no such record.");
    remove->callback([&] { action = [&] { return tool::DeleteError(repository, code); }; });

    CLI::App* function = app.add_subcommand("function", "Work on the function catalogue");
    function->require_subcommand(1);
    Details(function, "Give one of the commands below; each has --help.");

    std::string name;
    CLI::App* functionList =
        function->add_subcommand("list", "List functions: name, type, use count, title");
    functionList->add_flag("--json", json, jsonHelp);
    Details(functionList, "One line per function of the catalogue.");
    functionList->callback([&] { action = [&] { return tool::ListFunctions(repository, json); }; });

    CLI::App* functionGet = function->add_subcommand("get", "Print the function NAME");
    positional(functionGet, "NAME", name, "Function name");
    functionGet->add_flag("--json", json, jsonHelp);
    Details(functionGet, "Prints name, title, type, use count and description. Exits 1 when "
                         "there is no such function.");
    functionGet->callback(
        [&] { action = [&] { return tool::GetFunction(repository, name, json); }; });

    FunctionOptions functionAddOptions;
    CLI::App* functionAdd = function->add_subcommand("add", "Add a function (use count 0)");
    functionAddOptions.Register(*functionAdd);
    Details(functionAdd, "The function comes from the options, or whole from --json FILE ('-' "
                         "for standard input): an object with the fields name, title, "
                         "description and type. A new function starts with the use count 0. "
                         "Exits 3 when a record of that name exists already.");
    functionAdd->callback([&] {
        action = [&] { return tool::AddFunction(repository, functionAddOptions.Fields()); };
    });

    FunctionOptions functionModifyOptions;
    CLI::App* functionModify = function->add_subcommand("modify", "Change a function");
    functionModifyOptions.Register(*functionModify);
    Details(functionModify, "With options, each option given replaces its field of the "
                            "function --name and the others keep their values. --json FILE "
                            "replaces title, description and type. The use count stays. Exits "
                            "1 when there is no such function.");
    functionModify->callback([&] {
        action = [&] { return tool::ModifyFunction(repository, functionModifyOptions.Fields()); };
    });

    CLI::App* functionDelete = function->add_subcommand("delete", "Delete the function NAME");
    positional(functionDelete, "NAME", name, "Function name");
    Details(functionDelete, "Exits 1 when there is no such function.");
    functionDelete->callback(
        [&] { action = [&] { return tool::DeleteFunction(repository, name); }; });

    CLI::App* functionUse =
        function->add_subcommand("use", "Count one use of NAME; print the new count");
    positional(functionUse, "NAME", name, "Function name");
    functionUse->add_flag("--json", json, jsonHelp);
    Details(functionUse, "Exits 1 when there is no such function.");
    functionUse->callback(
        [&] { action = [&] { return tool::CountFunctionUse(repository, name, true, json); }; });

    CLI::App* functionUnuse =
        function->add_subcommand("unuse", "Take back one use of NAME; print the count");
    positional(functionUnuse, "NAME", name, "Function name");
    functionUnuse->add_flag("--json", json, jsonHelp);
    Details(functionUnuse, "A count of 0 stays 0. Exits 1 when there is no such function.");
    functionUnuse->callback(
        [&] { action = [&] { return tool::CountFunctionUse(repository, name, false, json); }; });

    std::string file;
    bool replace = false;
    CLI::App* import = app.add_subcommand("import", "Add a knowledge base from a JSON file");
    positional(import, "FILE", file, "The JSON file ('-' for standard input)");
    import->add_flag("--replace", replace, "Replace the records that exist already");
    Details(import,
            "Adds the error records and the functions with their use counts, all in one "
            "transaction: bad input is reported with its place (line, record, field) and "
            "changes nothing. A record that exists already is refused (exit 3) unless "
            "--replace is given. A large import shows its progress when standard error is "
            "a terminal. The file holds {\"format\": \"tevo-knowledge-base\", \"version\": 1, "
            "\"errors\": [...], \"functions\": [...]}, as export writes it; a text that is not "
            "UTF-8 is given as {\"hex\": \"...\"}.");
    import->callback(
        [&] { action = [&] { return tool::ImportKnowledgeBase(repository, file, replace); }; });

    CLI::App* exportCommand =
        app.add_subcommand("export", "Write the knowledge base as JSON");
    exportCommand->add_option("FILE", file, "The file to write ('-' for standard output)")
        ->type_name("");
    Details(exportCommand, "Writes to FILE, or to standard output without one. Importing the "
                           "result into an empty repository and exporting again gives the "
                           "same bytes.");
    exportCommand->callback(
        [&] { action = [&] { return tool::ExportKnowledgeBase(repository, file); }; });

    CLI::App* dump = app.add_subcommand("dump", "Print every section and key of the file");
    Details(dump, "For inspection and diffs: each section as [name], then its keys as "
                  "'key = value' lines, in the order of the file. Bytes outside printable "
                  "ASCII appear as \\xHH, the backslash as \\\\.");
    dump->callback([&] { action = [&] { return tool::DumpRepository(repository); }; });

    tool::RekeyOptions rekeyOptions;
    std::string newKeyFile;
    CLI::App* rekey = app.add_subcommand("rekey", "Put the repository file under another key, or none");
    CLI::Option* newKeyFileOption =
        rekey->add_option("--new-key-file", newKeyFile, "The new key: the first line of FILE")->type_name("FILE");
    rekey->add_flag("--ask-new-key", rekeyOptions.askNewKey, "Ask for the new key on the terminal (twice)");
    rekey->add_flag("--decrypt", rekeyOptions.decrypt, "Write the file without encryption");
    Details(rekey, "Changes the key of an encrypted file, encrypts a plain one, or decrypts one "
                   "(--decrypt); the current key comes from the usual places. The new file is "
                   "written beside the old one, read back and compared, and only then renamed "
                   "into its place, so that an interruption leaves the old file or the new one, "
                   "whole (and perhaps an unfinished FILE.rekey-* beside it, to delete). The file's log must be folded in first: other processes may read on, "
                   "but their writes wait until the new file is in place. Programs that have the "
                   "file open go on with the new file at their next operation, which they then "
                   "need the new key for.");
    rekey->callback([&] {
        if (newKeyFileOption->count() > 0) rekeyOptions.newKeyFile = newKeyFile;
        action = [&] { return tool::RekeyRepository(repository, rekeyOptions); };
    });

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
        return action ? action() : tool::kExitUsage;
    } catch (const Failure& failure) {
        std::cerr << "tevo-repo: " << failure.what() << "\n";
        return failure.ExitCodeValue();
    } catch (const std::exception& e) {
        std::cerr << "tevo-repo: " << e.what() << "\n";
        return tool::kExitStoreFailure;
    }
}
