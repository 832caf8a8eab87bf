// tevo-repo import FILE: a knowledge base from a JSON or CSV file, in one
// transaction, read as a stream: each record is written as it is read, so
// that the memory the import takes does not grow with the input.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/ImportProgress.h"
#include "cli/InputOutput.h"
#include "cli/NameClashes.h"
#include "cli/RecordLookup.h"
#include "cli/SeenNames.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "commands/ImportCommand.h"
#include "formats/CsvRecordReader.h"
#include "formats/InputStream.h"
#include "formats/JsonRecordReader.h"
#include "formats/RecordReceiver.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

// What the import does with one record.
enum class Action { kAdd, kReplace, kSkip };

std::string Count(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// The bytes of `file` from where it stands to its end; 0 when that is not
// known (a pipe).
std::uint64_t SizeLeft(std::FILE* file) {
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    if (std::fseek(file, at, SEEK_SET) != 0) return 0;
    return end > at ? static_cast<std::uint64_t>(end - at) : 0;
}

// Takes the records as the reader hands them on: decides for each whether
// it is added, replaces the record of its name or is skipped, and writes it
// at once. Writing stops at the first fault or record that exists already
// (the import is then rolled back); the reading goes on to tell every fault.
// The transaction only reads until the first record is to be written, so
// that an import that fails before that leaves a missing repository file
// missing; a dry run never writes.
class Importer : public RecordReceiver {
public:
    Importer(Session& session, const ImportOptions& options, const InputProblems& faults, InputStream& input,
             ImportProgress& progress)
        : m_session(session), m_options(options), m_faults(faults), m_input(input), m_progress(progress) {
        m_read.emplace(session, false);
    }

    std::optional<std::string> Claim(const std::string& name, const std::string& place) override {
        return m_seen.Claim(name, place);
    }

    void Error(_TEVOREPOSITORY_INFO& record, const std::string& place, const TextPosition& at) override {
        m_progress.Step(m_input.Offset());
        if (!m_faults.Empty()) return;  // nothing is imported; the input is read on for its faults
        if (MayWrite()) BeginWriting();
        CCryptConfigFile& store = m_session.Store();
        const std::string& code = record.strErrorCode;
        const Action action = Decide(ErrorRecordExists(store, code), FunctionExists(store, code), at, code, false);
        if (action == Action::kSkip) return;
        ++m_errors;
        if (!MayWrite()) return;
        CTEVORepository& repo = m_session.Repository();
        const long result = action == Action::kReplace ? repo.ModifyRepository(record) : repo.AddRepository(record);
        if (result == -1) Refused(place, at, code);
        m_session.Check(result);
    }

    void Function(_TEVOFUNCTION_INFO& function, const std::string& place, const TextPosition& at) override {
        m_progress.Step(m_input.Offset());
        if (!m_faults.Empty()) return;
        if (MayWrite()) BeginWriting();
        CCryptConfigFile& store = m_session.Store();
        const std::string& name = function.strFunctionName;
        const Action action = Decide(FunctionExists(store, name), ErrorRecordExists(store, name), at, name, true);
        if (action == Action::kSkip) return;
        ++m_functions;
        if (!MayWrite()) return;
        CTEVORepository& repo = m_session.Repository();
        const long result = action == Action::kReplace ? repo.ModifyFunction(function) : repo.AddFunction(function);
        if (result == -1) Refused(place, at, name);
        m_session.Check(result);
        // The catalogue keeps the use count as the value of the function's
        // index key; the repository's writers never store it.
        m_session.Check(store.WriteInteger(TEVOKEY_FUNCTION, name, function.nUseCount));
    }

    // The transaction open now.
    Transaction& Open() { return m_write ? *m_write : *m_read; }
    bool Wrote() const { return m_write.has_value(); }
    const NameClashes& Conflicts() const { return m_conflicts; }

    // "3 error records and 2 functions into FILE, replacing 1 existing".
    std::string Summary() const {
        std::string text =
            Count(m_errors, "error record") + " and " + Count(m_functions, "function") + " into " + m_session.Name();
        if (m_replaced > 0) text += ", replacing " + std::to_string(m_replaced) + " existing";
        return text;
    }
    std::size_t Skipped() const { return m_skipped; }

private:
    bool MayWrite() const { return !m_options.dryRun && m_conflicts.Empty() && m_faults.Empty(); }

    void BeginWriting() {
        if (m_write) return;
        m_read->Abandon();
        m_read.reset();
        m_write.emplace(m_session, true);
    }

    // `same`: a record of the same kind has the name; `other`: one of the
    // other kind has, which neither --replace nor --skip-existing resolves.
    // Every name that is taken is noted in the conflicts, by kind of
    // clash, so that each kind is told on one line.
    Action Decide(bool same, bool other, const TextPosition& at, const std::string& name, bool function) {
        if (same && (m_options.replace || m_options.skipExisting)) {
            ++(m_options.replace ? m_replaced : m_skipped);
            return m_options.replace ? Action::kReplace : Action::kSkip;
        }
        const std::string in = " in " + m_session.Name();
        if (same) {
            m_conflicts.Add({function ? "a function exists already" + in : "an error record exists already" + in,
                             (function ? "functions exist already" : "error records exist already") + in,
                             "(--replace replaces them, --skip-existing leaves them)"},
                            name, at);
        } else if (other) {
            m_conflicts.Add({function ? "a function has the name of an error record" + in
                                      : "an error record has the name of a function" + in,
                             (function ? "functions have the names of error records"
                                       : "error records have the names "
                                         "of functions") +
                                 in,
                             "(a name is an error record's or a function's, never both)"},
                            name, at);
        }
        return Action::kAdd;
    }

    [[noreturn]] void Refused(const std::string& place, const TextPosition& at, const std::string& record) {
        m_progress.Finish();
        ExistsAlready(Open(), FaultPrefix(FaultFileName(m_options.file), at) + (place.empty() ? "" : place + ": ") +
                                  "a record named " + Quoted(record) + " exists already in " + m_session.Name());
    }

    Session& m_session;
    const ImportOptions& m_options;
    const InputProblems& m_faults;
    InputStream& m_input;
    ImportProgress& m_progress;
    SeenNames m_seen;
    std::optional<Transaction> m_read;
    std::optional<Transaction> m_write;
    NameClashes m_conflicts;
    std::size_t m_errors = 0;  // added or replaced
    std::size_t m_functions = 0;
    std::size_t m_replaced = 0;
    std::size_t m_skipped = 0;
};

}  // namespace

int RunImport(const std::string& repository, const ImportOptions& options) {
    if (options.replace && options.skipExisting)
        throw Failure(kExitUsage, "--replace and --skip-existing cannot be given together");
    const bool csv = ChooseFormat(options.format, options.file) == FileFormat::kCsv;
    if (options.escapeFormulas && !csv)
        throw Failure(kExitUsage, "--escape-formulas is for CSV (--format csv, or a FILE ending in .csv)");
    const std::string name = InputName(options.file);
    // In front of the places of the faults ("FILE:LINE:COLUMN: ...").
    const std::string faultName = FaultFileName(options.file);
    File opened;
    if (options.file != "-") {
        opened = OpenFile(options.file, "rb");
        if (!opened) throw Failure(kExitStoreFailure, "cannot read " + name + ": " + std::strerror(errno));
    }
    std::FILE* file = opened ? opened.get() : stdin;
    InputStream input(file);

    Session session(repository);
    ImportProgress progress(SizeLeft(file));
    InputProblems faults;
    Importer importer(session, options, faults, input, progress);
    if (csv)
        ReadKnowledgeBaseCsv(input, options.escapeFormulas ? CsvFormulas::kEscaped : CsvFormulas::kAsWritten, importer,
                             faults);
    else
        ReadKnowledgeBaseJson(input, importer, faults);
    if (input.Failed()) {
        progress.Finish();
        throw Failure(kExitStoreFailure, "cannot read " + name + ": " + std::strerror(input.Error()));
    }
    if (!faults.Empty()) {
        progress.Finish();
        throw InputFailure(faultName, InputError(faults),
                           faultName + ": " + Count(faults.Count(), "error") + "; nothing was imported");
    }
    const NameClashes& conflicts = importer.Conflicts();
    if (!conflicts.Empty()) {
        progress.Finish();
        std::vector<std::string> lines = conflicts.Lines(faultName);
        if (conflicts.Count() > 1)
            lines.push_back(faultName + ": " + std::to_string(conflicts.Count()) +
                            " records exist already; nothing was imported");
        ExistsAlready(importer.Open(), MessageLines(lines));
    }
    progress.Complete();
    if (options.dryRun) {
        importer.Open().Abandon();
        std::string report = "would import " + importer.Summary();
        if (importer.Skipped() > 0) report += "; would skip " + std::to_string(importer.Skipped()) + " existing";
        Emit(report + " (dry run: nothing written)\n");
        return kExitOk;
    }
    if (importer.Wrote())
        importer.Open().Commit();
    else
        importer.Open().Abandon();
    std::string report = "imported " + importer.Summary();
    if (importer.Skipped() > 0) report += "; skipped " + std::to_string(importer.Skipped()) + " existing";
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
            "how many more), each as FILE:LINE:COLUMN: (FILE as given, <stdin> for '-') and "
            "record and field; a JSON "
            "syntax error is one fault, as reading cannot go on past it; a name given twice "
            "in one object is a fault at each repeat. Then the records "
            "that exist already are reported, one line for each kind with their count and the first "
            "names (exit 3), unless --replace (replace them) or "
            "--skip-existing (leave them as they are; the summary counts them) is given. "
            "The input is read as a stream, each record written as it is read, and any "
            "fault rolls it all back: nothing is imported (a missing repository file may be "
            "left empty). --dry-run checks all of this and says what the "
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
