// tevo-repo function list|get|add|modify|delete|use|unuse: the function
// catalogue and its use counts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordLookup.h"
#include "cli/Session.h"
#include "cli/StreamedOutput.h"
#include "commands/Commands.h"
#include "formats/JsonArrayWriter.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/OutputLayout.h"
#include "text/RecordFormat.h"

namespace tevo::tool {

namespace {

// The fields of a function given on the command line; as for error records,
// `jsonFile` excludes the others.
struct FunctionFields {
    // An unset optional means that the option was not given, which differs from an empty text:
    // Overlay leaves the field alone for the first and overwrites it with "" for the second.
    std::optional<std::string> name, title, description;
    std::optional<std::int32_t> type;
    std::optional<std::string> jsonFile;

    // True when nothing but the name is given: no field to change.
    bool OnlyName() const { return !jsonFile && !title && !description && !type; }
};

// The options of `function add` and `function modify`.
struct FunctionOptions {
    // The type is kept as text here and becomes a number only in Fields, so that a bad value is
    // reported under the name --type.
    std::string name, title, description, type, jsonFile;
    // Null until Register has run. Fields reads the options through these pointers, so Register
    // must come first.
    CLI::Option *nameOption = nullptr, *titleOption = nullptr, *descriptionOption = nullptr, *typeOption = nullptr,
                *jsonOption = nullptr;

    // CLI11 keeps references to the strings above and fills them when the command line is parsed.
    // The object must therefore stay alive and in place until the action has run, which is why the
    // setup code holds it in a shared_ptr.
    void Register(CLI::App& command) {
        nameOption = command.add_option("--name", name, "Function name")->type_name("NAME");
        titleOption = command.add_option("--title", title, "Title")->type_name("TEXT");
        descriptionOption = command.add_option("--description", description, "Description")->type_name("TEXT");
        typeOption = command.add_option("--type", type, "Function type (an integer)")->type_name("N");
        jsonOption = command.add_option("--json", jsonFile, "The whole function from a JSON file")->type_name("FILE");
    }

    // Meaningful only after parsing, since it asks each option whether it was given. The actions
    // of add and modify call it for that reason, not the setup code.
    FunctionFields Fields() const {
        // Comes before --type is parsed, so that options which exclude each other are dealt with
        // ahead of a malformed number.
        RefuseMixed(jsonOption, {nameOption, titleOption, descriptionOption, typeOption});
        FunctionFields fields;
        fields.name = IfGiven(nameOption, name);
        fields.title = IfGiven(titleOption, title);
        fields.description = IfGiven(descriptionOption, description);
        // The count guards the parse: without --type the text is still empty and is not to be read
        // as a number.
        if (typeOption->count() > 0) fields.type = ParseInt32(type, "--type");
        fields.jsonFile = IfGiven(jsonOption, jsonFile);
        return fields;
    }
};

// What the commands that take one NAME are given.
struct NameOptions {
    std::string name;
    bool json = false;
};

_TEVOFUNCTION_INFO FunctionFromJson(const std::string& file) {
    // Stands outside the try, so what ReadJson throws goes on unchanged; only faults found while
    // decoding get the file name added below.
    const nlohmann::json document = ReadJson(file);
    try {
        return DecodeFunction(document, "the function");
    } catch (const InputError& e) {
        throw InputFailure(FaultFileName(file), e);
    }
}

// Copies just the fields that are set. The use count is not among them, so a record that is
// overlaid keeps its own.
void Overlay(const FunctionFields& fields, _TEVOFUNCTION_INFO& function) {
    if (fields.name) function.strFunctionName = *fields.name;
    if (fields.title) function.strTitle = *fields.title;
    if (fields.description) function.strDescription = *fields.description;
    if (fields.type) function.nFunctionType = *fields.type;
}

// The file wins when there is one; otherwise --name is required and the other options are laid
// over a new record. The parameter `command` serves only the error text. For modify without a
// file, the result merely carries the name until the stored record is read.
_TEVOFUNCTION_INFO GivenFunction(const FunctionFields& fields, const char* command) {
    if (fields.jsonFile) return FunctionFromJson(*fields.jsonFile);
    if (!fields.name)
        throw Failure(kExitUsage, std::string("function ") + command + ": give --name NAME or --json FILE");
    _TEVOFUNCTION_INFO function;
    Overlay(fields, function);
    return function;
}

int RunList(const std::string& repository, bool json) {
    Session session(repository, Session::Access::kRead);
    StreamedOutput output;
    // Both writers below send their text through this one function, which refers to `output`;
    // `output` must therefore be declared before them and outlive them.
    const auto sink = [&output](std::string_view text) { return output.Write(text); };
    if (json) {
        JsonArrayWriter array(sink);
        // Each function is encoded and written during the walk, so the command never holds the
        // whole catalogue as a list.
        session.Check(session.Repository().ForEachFunctionInfo(
            [&array](const _TEVOFUNCTION_INFO& function) { return array.Add(EncodeFunction(function)); }));
        if (array.Finish()) output.Write("\n");
    } else {
        TableWriter table(FunctionListingColumns(), StandardOutputLayout(), kNoFunctionsNote, sink);
        session.Check(session.Repository().ForEachFunctionInfo(
            [&table](const _TEVOFUNCTION_INFO& function) { return table.Add(FunctionListingRow(function)); }));
        table.Finish();
    }
    // Must follow the Finish of the array or table, which may still write through the sink.
    output.Finish();
    return kExitOk;
}

// Shows the function `given`, else the one stored function that it stands
// for by the forgiving rules (cli/RecordLookup.h), with a note on stderr.
int RunGet(const std::string& repository, const std::string& given, bool json) {
    Session session(repository, Session::Access::kRead);
    // One read transaction covers the lookup, the guess and the read, so the name that was found
    // is still the name that is read.
    Transaction transaction(session, false);
    std::string name = given;
    if (!FunctionExists(session.Store(), name)) {
        const NameGuess guess = GuessFunction(session, given);
        // The test of guess.only comes first because the second half dereferences it. NotFound
        // does not return, so the lines after it can rely on a stored name.
        if (!guess.only || !FunctionExists(session.Store(), *guess.only))
            NotFound(transaction, NoFunction(given, session) + guess.hint);
        NoteShown(*guess.only, given);
        name = *guess.only;
    }
    _TEVOFUNCTION_INFO function;
    session.Check(session.Repository().GetFunctionInfo(name, function));
    transaction.Commit();
    Emit(json ? ToText(EncodeFunction(function)) : FormatFunction(function, StandardOutputLayout()));
    return kExitOk;
}

int RunAdd(const std::string& repository, const FunctionFields& fields) {
    // The input is read and checked before the session is opened, so a missing name or a faulty
    // file ends the command without touching the repository.
    const _TEVOFUNCTION_INFO function = GivenFunction(fields, "add");
    RefuseReserved(function.strFunctionName);
    Session session(repository);
    Transaction transaction(session, true);
    const long result = session.Repository().AddFunction(function);
    // A result of -1 means that the name is taken and has its own exit code, so it is tested
    // before Check sees the result.
    if (result == -1) ExistsAlready(transaction, NamedAlready(session, function.strFunctionName));
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

int RunModify(const std::string& repository, const FunctionFields& fields) {
    _TEVOFUNCTION_INFO function = GivenFunction(fields, "modify");
    // Reached only with a name or a file, as GivenFunction has refused the rest. For example,
    // --name F alone stops here, while --name F --type 2 goes on.
    if (fields.OnlyName())
        throw Failure(kExitUsage,
                      "function modify: nothing to change; give a field (--title, --description or --type) "
                      "or --json FILE");
    RefuseReserved(function.strFunctionName);
    Session session(repository);
    RequireFunction(session, function.strFunctionName);
    Transaction transaction(session, true);
    // Asked again inside the write transaction: the check above ran before it was open, and
    // another process may have deleted the function in between.
    if (!FunctionExists(session.Store(), function.strFunctionName))
        NotFound(transaction, NoFunction(function.strFunctionName, session));
    if (!fields.jsonFile) {
        session.Check(session.Repository().GetFunctionInfo(function.strFunctionName, function));
        // Must follow the read, which replaces everything in `function`. A stored title "A" with
        // type 2, modified with --title B, ends as title "B" with type 2.
        Overlay(fields, function);
    }
    session.Check(session.Repository().ModifyFunction(function));
    transaction.Commit();
    return kExitOk;
}

int RunDelete(const std::string& repository, const std::string& name) {
    Session session(repository);
    RequireFunction(session, name);
    Transaction transaction(session, true);
    // Repeats the check under the write transaction, as in RunModify. Only NAME itself is deleted;
    // a name it might stand for is not taken.
    if (!FunctionExists(session.Store(), name)) NotFound(transaction, NoFunction(name, session));
    session.Check(session.Repository().DeleteFunction(name));
    transaction.Commit();
    return kExitOk;
}

// Counts one use more (`up`) or one less, and prints the new count.
int RunCountUse(const std::string& repository, const std::string& name, bool up, bool json) {
    Session session(repository);
    RequireFunction(session, name);
    Transaction transaction(session, true);
    if (!FunctionExists(session.Store(), name)) NotFound(transaction, NoFunction(name, session));
    session.Check(up ? session.Repository().FunctionUseAdd(name) : session.Repository().FunctionUseSub(name));
    // Read back before the commit, so the number printed is the result of this very change: a
    // count of 4 becomes 5 with use, and 3 with unuse. The count is the value of the function's
    // index key, the same one that import writes.
    const int count = session.Store().ReadInteger(TEVOKEY_FUNCTION, name, 0);
    transaction.Commit();
    if (json) {
        // The ordered kind keeps the fields as inserted, name before use_count.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["name"] = EncodeText(name);
        object["use_count"] = count;
        Emit(ToText(object));
    } else {
        Emit(std::to_string(count) + "\n");
    }
    return kExitOk;
}

// Adds a command that takes one function NAME (and --json when `json`),
// running `run` on it.
template <typename Run>
void AddNameCommand(CLI::App* function, Invocation& invocation, const char* name, const char* summary,
                    const char* details, bool json, Run run) {
    // Parsing happens after this function has returned; the copy of the pointer in the action
    // keeps the options alive until then.
    auto options = std::make_shared<NameOptions>();
    CLI::App* command = function->add_subcommand(name, summary);
    AddPositional(command, "NAME", options->name, "Function name");
    if (json) AddJsonFlag(command, options->json);
    Details(command, details);
    // The invocation is held by reference and its repository is read only when the action runs, so
    // it must outlive the app's parsing.
    SetAction(command, invocation, [&invocation, options, run] { return run(invocation.repository, *options); });
}

}  // namespace

void SetupFunctionCommands(CLI::App& app, Invocation& invocation) {
    CLI::App* function = app.add_subcommand("function", "Work on the function catalogue");
    // Exactly one subcommand is required, so a bare `function` is a usage error.
    function->require_subcommand(1);
    Details(function, "Give one of the subcommands listed above; each has --help.");

    auto listJson = std::make_shared<bool>(false);
    CLI::App* list = function->add_subcommand("list", "List functions: name, type, use count, title");
    AddJsonFlag(list, *listJson);
    Details(list, std::string("One line per function of the catalogue. ") + kListingDetails);
    SetAction(list, invocation, [&invocation, listJson] { return RunList(invocation.repository, *listJson); });

    AddNameCommand(function, invocation, "get", "Print the function NAME",
                   "Prints name, title, type, use count and description. A NAME that is not "
                   "stored but stands for exactly one stored name, as a CODE does for get, shows "
                   "that function, with a note on standard error. Exits 1 when there is no such "
                   "function, or several that NAME may stand for.",
                   true, [](const std::string& repository, const NameOptions& options) {
                       return RunGet(repository, options.name, options.json);
                   });

    auto addOptions = std::make_shared<FunctionOptions>();
    CLI::App* add = function->add_subcommand("add", "Add a function (use count 0)");
    addOptions->Register(*add);
    Details(add,
            "The function comes from the options, or whole from --json FILE ('-' for "
            "standard input): an object with the fields name, title, description and "
            "type. A new function starts with the use count 0. Exits 3 when a record of "
            "that name exists already.");
    // Fields is called inside the action because at setup time no option has been given yet.
    SetAction(add, invocation,
              [&invocation, addOptions] { return RunAdd(invocation.repository, addOptions->Fields()); });

    // Separate from the options of add, as Register would otherwise overwrite the option pointers
    // of the first command.
    auto modifyOptions = std::make_shared<FunctionOptions>();
    CLI::App* modify = function->add_subcommand("modify", "Change a function");
    modifyOptions->Register(*modify);
    Details(modify,
            "With options, each option given replaces its field of the function "
            "--name and the others keep their values. --json FILE replaces title, "
            "description and type. The use count stays. At least one field, or --json, "
            "must be given. Exits 1 when there is no such function (with the names that "
            "--name may stand for; modify never changes one of those).");
    SetAction(modify, invocation,
              [&invocation, modifyOptions] { return RunModify(invocation.repository, modifyOptions->Fields()); });

    // Registered without --json, since a deletion prints nothing.
    AddNameCommand(
        function, invocation, "delete", "Delete the function NAME", "Exits 1 when there is no such function.", false,
        [](const std::string& repository, const NameOptions& options) { return RunDelete(repository, options.name); });
    AddNameCommand(function, invocation, "use", "Count one use of NAME; print the new count",
                   "Exits 1 when there is no such function.", true,
                   [](const std::string& repository, const NameOptions& options) {
                       return RunCountUse(repository, options.name, true, options.json);
                   });
    AddNameCommand(function, invocation, "unuse", "Take back one use of NAME; print the count",
                   "A count of 0 stays 0. Exits 1 when there is no such function.", true,
                   [](const std::string& repository, const NameOptions& options) {
                       return RunCountUse(repository, options.name, false, options.json);
                   });
}

}  // namespace tevo::tool
