// tevo-repo import FILE: a knowledge base from a JSON or CSV file, in one
// transaction.
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/ImportProgress.h"
#include "cli/InputOutput.h"
#include "cli/RecordLookup.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "commands/ImportCommand.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

namespace {

// What the import does with one record.
enum class Action { kAdd, kReplace, kSkip };

std::string Count(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Where a record was read, for messages.
std::string PlaceOf(const std::vector<std::string>& places, const char* section, std::size_t i) {
    return i < places.size() ? places[i] : std::string(section) + "[" + std::to_string(i) + "]";
}

// The records of `base` that take names given already, and what to do with
// each of the others. Every name that is taken is noted in `conflicts`.
struct Plan {
    std::vector<Action> errors;
    std::vector<Action> functions;
    std::size_t replaced = 0;
    std::size_t skipped = 0;
};

Plan MakePlan(const KnowledgeBase& base, const ImportOptions& options, Session& session, InputProblems& conflicts) {
    CCryptConfigFile& store = session.Store();
    Plan plan;
    const std::string hint = " (--replace replaces records, --skip-existing leaves them)";
    // `same`: a record of the same kind has the name; `other`: one of the
    // other kind has, which neither --replace nor --skip-existing resolves.
    const auto decide = [&](bool same, bool other, const std::string& place, const std::string& name,
                            const char* otherKind, const char* kind) -> Action {
        if (same && (options.replace || options.skipExisting)) {
            ++(options.replace ? plan.replaced : plan.skipped);
            return options.replace ? Action::kReplace : Action::kSkip;
        }
        if (same || other) {
            if (!same && (options.replace || options.skipExisting))
                conflicts.Add(place + ": a " + otherKind + " named " + Quoted(name) + " exists already in " +
                              session.Name() + "; " + kind + " cannot take its name");
            else
                conflicts.Add(place + ": a record named " + Quoted(name) + " exists already in " + session.Name() +
                              hint);
        }
        return Action::kAdd;
    };
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const std::string& code = base.errors[i].strErrorCode;
        plan.errors.push_back(decide(ErrorRecordExists(store, code), FunctionExists(store, code),
                                     PlaceOf(base.errorPlaces, "errors", i), code, "function", "an error record"));
    }
    for (std::size_t i = 0; i < base.functions.size(); ++i) {
        const std::string& name = base.functions[i].strFunctionName;
        plan.functions.push_back(decide(FunctionExists(store, name), ErrorRecordExists(store, name),
                                        PlaceOf(base.functionPlaces, "functions", i), name, "error record",
                                        "a function"));
    }
    return plan;
}

// "3 error records and 2 functions into FILE, replacing 1 existing".
std::string Summary(const Plan& plan, const Session& session) {
    std::size_t errors = 0;
    std::size_t functions = 0;
    for (const Action action : plan.errors) errors += action != Action::kSkip ? 1 : 0;
    for (const Action action : plan.functions) functions += action != Action::kSkip ? 1 : 0;
    std::string text =
        Count(errors, "error record") + " and " + Count(functions, "function") + " into " + session.Name();
    if (plan.replaced > 0) text += ", replacing " + std::to_string(plan.replaced) + " existing";
    return text;
}

}  // namespace

int RunImport(const std::string& repository, const ImportOptions& options) {
    if (options.replace && options.skipExisting)
        throw Failure(kExitUsage, "--replace and --skip-existing cannot be given together");
    const bool csv = ChooseFormat(options.format, options.file) == FileFormat::kCsv;
    if (options.escapeFormulas && !csv)
        throw Failure(kExitUsage, "--escape-formulas is for CSV (--format csv, or a FILE ending in .csv)");
    const std::string name = InputName(options.file);
    const std::string text = ReadInput(options.file);
    KnowledgeBase base;
    try {
        base =
            csv ? DecodeKnowledgeBaseCsv(text, options.escapeFormulas ? CsvFormulas::kEscaped : CsvFormulas::kAsWritten)
                : DecodeKnowledgeBaseJson(text);
    } catch (const InputError& e) {
        throw InputFailure(name, e, name + ": " + Count(e.Problems().Count(), "error") + "; nothing was imported");
    }

    Session session(repository);
    CTEVORepository& repo = session.Repository();
    CCryptConfigFile& store = session.Store();
    // A dry run only reads, which leaves a missing repository file missing.
    Transaction transaction(session, !options.dryRun);
    InputProblems conflicts;
    const Plan plan = MakePlan(base, options, session, conflicts);
    if (!conflicts.Empty()) {
        std::vector<std::string> lines = ProblemLines(name, InputError(conflicts));
        if (conflicts.Count() > 1)
            lines.push_back(name + ": " + std::to_string(conflicts.Count()) +
                            " records exist already; nothing was imported");
        ExistsAlready(transaction, MessageLines(lines));
    }
    if (options.dryRun) {
        transaction.Abandon();
        std::string report = "would import " + Summary(plan, session);
        if (plan.skipped > 0) report += "; would skip " + std::to_string(plan.skipped) + " existing";
        Emit(report + " (dry run: nothing written)\n");
        return kExitOk;
    }

    ImportProgress progress(base.errors.size() + base.functions.size());
    const auto refused = [&](const std::string& place, const std::string& record) {
        progress.Finish();
        ExistsAlready(transaction, name + ": " + place + ": a record named " + Quoted(record) + " exists already in " +
                                       session.Name());
    };
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const _TEVOREPOSITORY_INFO& record = base.errors[i];
        if (plan.errors[i] != Action::kSkip) {
            const long result =
                plan.errors[i] == Action::kReplace ? repo.ModifyRepository(record) : repo.AddRepository(record);
            if (result == -1) refused(PlaceOf(base.errorPlaces, "errors", i), record.strErrorCode);
            session.Check(result);
        }
        progress.Step();
    }
    for (std::size_t i = 0; i < base.functions.size(); ++i) {
        const _TEVOFUNCTION_INFO& function = base.functions[i];
        if (plan.functions[i] != Action::kSkip) {
            const long result =
                plan.functions[i] == Action::kReplace ? repo.ModifyFunction(function) : repo.AddFunction(function);
            if (result == -1) refused(PlaceOf(base.functionPlaces, "functions", i), function.strFunctionName);
            session.Check(result);
            // The catalogue keeps the use count as the value of the function's
            // index key; the repository's writers never store it.
            session.Check(store.WriteInteger(TEVOKEY_FUNCTION, function.strFunctionName, function.nUseCount));
        }
        progress.Step();
    }
    progress.Finish();
    transaction.Commit();
    std::string report = "imported " + Summary(plan, session);
    if (plan.skipped > 0) report += "; skipped " + std::to_string(plan.skipped) + " existing";
    Emit(report + "\n");
    return kExitOk;
}

void SetupImportCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import = app.add_subcommand("import", "Add a knowledge base from a JSON or CSV file");
    AddPositional(import, "FILE", options->file, "The JSON or CSV file ('-' for standard input)");
    // Both of these given is refused by RunImport, with the usage exit code.
    import->add_flag("--replace", options->replace, "Replace the records that exist already");
    import->add_flag("--skip-existing", options->skipExisting, "Leave the records that exist already as they are");
    import->add_flag("--dry-run", options->dryRun, "Check and report, write nothing");
    import->add_option("--format", options->format, "json or csv (default: from FILE's name)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"json", "csv"}, CLI::ignore_case));
    import->add_flag("--escape-formulas", options->escapeFormulas, "CSV: unescape what export --escape-formulas wrote");
    Details(import,
            "Adds the error records and the functions with their use counts, all in one "
            "transaction. Every fault of the input is reported in one pass (the first 50, then "
            "how many more), each with its place: line and column, record and field; a JSON "
            "syntax error is one fault, as reading cannot go on past it; a name given twice "
            "in one object is a fault at each repeat. Then every record "
            "that exists already is reported (exit 3) unless --replace (replace them) or "
            "--skip-existing (leave them as they are; the summary counts them) is given. "
            "Any fault writes nothing. --dry-run checks all of this and says what the "
            "import would do, writing nothing, not even a missing repository file; it "
            "exits as the import would. A large import shows its progress, rate and time "
            "left when standard error is a terminal.\n"
            "\n"
            "FILE is JSON unless --format csv is given or its name ends in .csv (any case); "
            "'-' is JSON. JSON: {\"format\": \"tevo-knowledge-base\", \"version\": 1, "
            "\"errors\": [...], \"functions\": [...]}, as export writes it; a kind is a "
            "number or a name (unspecified, hardware, software, communication, operation, "
            "maintenance, any case); a text that is not UTF-8 is given as {\"hex\": \"...\"}. "
            "CSV (RFC 4180, UTF-8, error records only): a header row code, title, model, "
            "description, kind, model_type, step1, step2, ... (any order, any case; the "
            "step columns as many as needed), then one row per record; a row may end early, "
            "empty cells at the end of the steps are no steps; empty lines are skipped. "
            "--escape-formulas reads a CSV file that export --escape-formulas wrote: one ' is "
            "taken off each text cell that begins with one or more ' and then = + - or @.");
    SetAction(import, invocation, [&invocation, options] { return RunImport(invocation.repository, *options); });
}

}  // namespace tevo::tool
