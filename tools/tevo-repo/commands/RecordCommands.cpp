// tevo-repo add, modify, delete: error records from the command line or from
// a JSON file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordLookup.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

namespace {

// The fields of an error record given on the command line; the fields not
// given are unset. With `jsonFile` set, the record comes from that file ("-"
// is standard input) and no other field may be given.
struct ErrorFields {
    // Optional rather than plain, so that a field given as an empty text differs from one not
    // given: Overlay writes the first into the record and passes over the second.
    std::optional<std::string> code, title, model, description;
    std::optional<std::int32_t> kind, modelType;
    // Three states: unset leaves the stored steps alone, an empty list removes them, and a list
    // with entries replaces them all.
    std::optional<std::vector<std::string>> steps;
    std::optional<std::string> jsonFile;

    // True when nothing but the code is given: no field to change.
    bool OnlyCode() const { return !jsonFile && !title && !model && !description && !kind && !modelType && !steps; }
};

// The options of `add` and `modify`, as typed on the command line.
struct ErrorOptions {
    // Kind and model type stay text here; Fields turns them into numbers, and only when their
    // option was given.
    std::string code, title, model, description, kind, modelType, jsonFile;
    std::vector<std::string> steps;
    bool noSteps = false;
    // Null until Register runs. noStepsOption stays null for `add`, so Fields tests it before use;
    // the other pointers it uses unchecked.
    CLI::Option *codeOption = nullptr, *titleOption = nullptr, *modelOption = nullptr, *descriptionOption = nullptr,
                *kindOption = nullptr, *modelTypeOption = nullptr, *stepOption = nullptr, *jsonOption = nullptr,
                *noStepsOption = nullptr;

    // `modify` has --no-steps too; a new record has no steps without --step.
    void Register(CLI::App& command, bool modify) {
        // The options are bound to the members of this object, so it must stay at its address
        // until the command line is parsed and Fields has been called; the setup function holds it
        // in a shared_ptr for that.
        codeOption = command.add_option("--code", code, "Error code")->type_name("CODE");
        titleOption = command.add_option("--title", title, "Title")->type_name("TEXT");
        modelOption = command.add_option("--model", model, "Model name")->type_name("TEXT");
        descriptionOption = command.add_option("--description", description, "Description")->type_name("TEXT");
        kindOption = command.add_option("--kind", kind, "Error kind: a name or a number")->type_name("KIND");
        modelTypeOption = command.add_option("--model-type", modelType, "Model type (an integer)")->type_name("N");
        // One value per --step, so that the option does not swallow the words after it, while
        // TakeAll gathers the repeats: --step A --step B gives the steps A, B in that order.
        stepOption = command.add_option("--step", steps, "A resolution step; repeat, in order")
                         ->type_name("TEXT")
                         ->expected(1)
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        jsonOption = command.add_option("--json", jsonFile, "The whole record from a JSON file")->type_name("FILE");
        if (modify) noStepsOption = command.add_flag("--no-steps", noSteps, "Remove all resolution steps");
    }

    // Turns the typed options into fields and refuses combinations that contradict each other. It
    // goes by how often each option was seen, so it may be called only after Register and after
    // the command line is parsed.
    ErrorFields Fields() const {
        RefuseMixed(jsonOption,
                    {codeOption, titleOption, modelOption, descriptionOption, kindOption, modelTypeOption, stepOption});
        const bool clearSteps = noStepsOption != nullptr && noStepsOption->count() > 0;
        // Refused in a call of its own because the pointer is null for `add` and could not stand
        // in the list above.
        if (clearSteps) RefuseMixed(jsonOption, {noStepsOption});
        // Both would set the same field, and the empty list assigned further down would silently
        // win over the steps typed.
        if (clearSteps && stepOption->count() > 0)
            throw Failure(kExitUsage, "--no-steps and --step cannot be given together");
        ErrorFields fields;
        fields.code = IfGiven(codeOption, code);
        fields.title = IfGiven(titleOption, title);
        fields.model = IfGiven(modelOption, model);
        fields.description = IfGiven(descriptionOption, description);
        // Parsed only when given; otherwise the empty default text would go to the parser and the
        // field could not stay unset.
        if (kindOption->count() > 0) fields.kind = ParseKindOption(kind);
        if (modelTypeOption->count() > 0) fields.modelType = ParseInt32(modelType, "--model-type");
        fields.steps = IfGiven(stepOption, steps);
        // An empty list and not an unset one: Overlay then clears the steps, and OnlyCode counts
        // it as a change, so `modify --code X --no-steps` is a valid command.
        if (clearSteps) fields.steps = std::vector<std::string>();
        fields.jsonFile = IfGiven(jsonOption, jsonFile);
        return fields;
    }
};

// Only the decoding stands inside the try: a fault in the record's fields is told again with the
// name of the file, while whatever ReadJson throws passes through unchanged.
_TEVOREPOSITORY_INFO ErrorFromJson(const std::string& file) {
    const nlohmann::json document = ReadJson(file);
    try {
        return DecodeError(document, "the record");
    } catch (const InputError& e) {
        throw InputFailure(FaultFileName(file), e);
    }
}

// Copies the set fields over the record and leaves the rest. Over a stored record with title Old
// and model M, fields with only the title New give title New and model M. For a new record the
// base is a default one; jsonFile plays no part here.
void Overlay(const ErrorFields& fields, _TEVOREPOSITORY_INFO& record) {
    if (fields.code) record.strErrorCode = *fields.code;
    if (fields.title) record.strTitle = *fields.title;
    if (fields.model) record.strModelName = *fields.model;
    if (fields.description) record.strDescription = *fields.description;
    // A cast and not a lookup, since a kind may be a number that has no name.
    if (fields.kind) record.eErrorKind = static_cast<tagErrorType>(*fields.kind);
    if (fields.modelType) record.nModelType = *fields.modelType;
    if (fields.steps) record.vecResolve = *fields.steps;
}

// The record a command is given: from --json, or from the options.
_TEVOREPOSITORY_INFO GivenError(const ErrorFields& fields, const char* command) {
    // The file wins without a further check, because Fields has already refused the other options
    // beside --json; the code then comes from the document.
    if (fields.jsonFile) return ErrorFromJson(*fields.jsonFile);
    if (!fields.code) throw Failure(kExitUsage, std::string(command) + ": give --code CODE or --json FILE");
    // For `add` this is the final record, with defaults where nothing was given. For `modify` it
    // only carries the code until RunModify loads the stored record.
    _TEVOREPOSITORY_INFO record;
    Overlay(fields, record);
    return record;
}

// The input is read and its code checked before the session is opened, so a bad record is reported
// without touching the repository.
int RunAdd(const std::string& repository, const ErrorFields& fields) {
    const _TEVOREPOSITORY_INFO record = GivenError(fields, "add");
    RefuseReserved(record.strErrorCode);
    Session session(repository);
    Transaction transaction(session, true);
    const long result = session.Repository().AddRepository(record);
    // A result of -1 means that the code is taken and gets a report of its own, so it is picked
    // out before the general check of the result. Commit comes only after both.
    if (result == -1) ExistsAlready(transaction, NamedAlready(session, record.strErrorCode));
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

// Replaces an existing record. From options, the fields not given keep their
// stored values (--step given at all replaces the steps); from --json, the
// record replaces the old one whole.
int RunModify(const std::string& repository, const ErrorFields& fields) {
    // Comes before the test for a change, so that a command with neither --code nor --json is told
    // about the missing code first.
    _TEVOREPOSITORY_INFO record = GivenError(fields, "modify");
    if (fields.OnlyCode())
        throw Failure(kExitUsage,
                      "modify: nothing to change; give a field (--title, --model, --description, --kind, "
                      "--model-type, --step or --no-steps) or --json FILE");
    RefuseReserved(record.strErrorCode);
    Session session(repository);
    // A missing record is told here, before the write transaction is begun.
    RequireErrorRecord(session, record.strErrorCode);
    Transaction transaction(session, true);
    // Checked again: another process may have deleted it since.
    if (!ErrorRecordExists(session.Store(), record.strErrorCode))
        NotFound(transaction, NoErrorRecord(record.strErrorCode, session));
    // Loaded inside the write transaction, so that the fields not given keep what is stored now
    // and a change made by another process before the lock is not undone. A record from --json is
    // complete and skips this.
    if (!fields.jsonFile) {
        record = LoadError(session, record.strErrorCode);
        Overlay(fields, record);
    }
    // The record was seen to exist within this same transaction, so -1 is reported as a
    // replacement that failed and not as a missing record.
    const long result = session.Repository().ModifyRepository(record);
    if (result == -1)
        ExistsAlready(transaction,
                      "the record " + Quoted(record.strErrorCode) + " in " + session.Name() + " could not be replaced");
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

// Checks twice like RunModify: once before the write transaction, and again inside it, where the
// answer still holds when the record is deleted.
int RunDelete(const std::string& repository, const std::string& code) {
    Session session(repository);
    RequireErrorRecord(session, code);
    Transaction transaction(session, true);
    if (!ErrorRecordExists(session.Store(), code)) NotFound(transaction, NoErrorRecord(code, session));
    // 1 means the index key had no section; the key is gone all the same.
    session.Check(session.Repository().DeleteRepository(code));
    transaction.Commit();
    return kExitOk;
}

}  // namespace

// Each action holds its options through a shared_ptr copied into the lambda, since it runs after
// this function has returned. The invocation is held by reference and must outlive the app; its
// repository path is read when the action runs, not now.
void SetupRecordCommands(CLI::App& app, Invocation& invocation) {
    auto addOptions = std::make_shared<ErrorOptions>();
    CLI::App* add = app.add_subcommand("add", "Add an error record");
    addOptions->Register(*add, false);
    Details(add,
            "The record comes from the options, or whole from --json FILE ('-' for "
            "standard input): an object with the fields code, title, model, description, "
            "kind, model_type and steps. Exits 3 when a record of that name exists "
            "already.");
    // Fields is called inside the action, when the counts of the options are known; its usage
    // failures therefore arise as the command runs.
    SetAction(add, invocation,
              [&invocation, addOptions] { return RunAdd(invocation.repository, addOptions->Fields()); });

    // A second object, not the one of `add`: each holds the pointers to the options of its own
    // subcommand.
    auto modifyOptions = std::make_shared<ErrorOptions>();
    CLI::App* modify = app.add_subcommand("modify", "Change an error record");
    modifyOptions->Register(*modify, true);
    Details(modify,
            "With options, each option given replaces its field of the record --code "
            "and the others keep their values; --step, given at all, replaces all "
            "steps, and --no-steps removes them. --json FILE replaces the whole record. At least one field, or "
            "--json, must be given. Exits 1 when there is no such record (with the codes that --code "
            "may stand for, as get tells them; modify never changes one of those).");
    SetAction(modify, invocation,
              [&invocation, modifyOptions] { return RunModify(invocation.repository, modifyOptions->Fields()); });

    auto code = std::make_shared<std::string>();
    CLI::App* remove = app.add_subcommand("delete", "Delete the error record of CODE");
    AddPositional(remove, "CODE", *code, "Error code");
    Details(remove,
            "Exits 1 when there is no such record (with the codes that CODE may stand for, as get "
            "tells them; delete never deletes one of those).");
    SetAction(remove, invocation, [&invocation, code] { return RunDelete(invocation.repository, *code); });
}

}  // namespace tevo::tool
