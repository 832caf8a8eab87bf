// tevo-repo export [--format json|csv|html] [--force] [FILE|DIR]: the whole
// knowledge base as JSON, its error records as CSV, or a static web site in a
// folder.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/CommandOptions.h"
#include "cli/CsvExportFile.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/ReplacingFile.h"
#include "cli/Session.h"
#include "cli/StreamedOutput.h"
#include "commands/Commands.h"
#include "formats/FolderOutput.h"
#include "formats/HtmlSiteWriter.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/KnowledgeBaseJson.h"
#include "formats/KnowledgeBaseJsonWriter.h"
#include "platform/Interruption.h"

namespace tevo::tool {

namespace {

// The note on standard error that names the records with cells that a
// spreadsheet would run as formulas: the first codes, as import tells its
// first faults, and how many more.
class FormulaNote {
public:
    explicit FormulaNote(std::string name) : m_name(std::move(name)) {}
    void Add(const std::string& code) {
        if (m_count++ < kShown) m_codes += (m_count > 1 ? ", " : "") + Quoted(code);
    }
    void Print() const {
        if (m_count == 0) return;
        std::string codes = m_codes;
        if (m_count > kShown) codes += " and " + std::to_string(m_count - kShown) + " more";
        std::cerr << "tevo-repo: " << m_name << ": " << m_count << (m_count == 1 ? " record has" : " records have")
                  << " a cell beginning with = + - or @, which a spreadsheet may run as a formula: " << codes
                  << "; --escape-formulas writes such cells with a ' before them\n";
    }

private:
    static constexpr std::size_t kShown = 50;
    std::string m_name;
    std::string m_codes;
    std::size_t m_count = 0;
};

// Counts the functions, which CSV leaves out, and says so when there are
// any; `going` may stop the count.
// What the walk found that CSV cannot hold, as the export's failure naming
// FILE `name`; nothing when it found nothing.
void ThrowCsvFaults(const CsvExportCheck& check, const std::string& name) {
    try {
        check.ThrowIfAny();
    } catch (const InputError& e) {
        throw InputFailure(name, e);
    }
}

void NoteFunctionsLeftOut(Session& session, const std::function<bool()>& going) {
    std::size_t functions = 0;
    session.Check(session.Repository().ForEachFunctionInfo([&](const _TEVOFUNCTION_INFO&) {
        ++functions;
        return going();
    }));
    if (functions > 0)
        std::cerr << "tevo-repo: " << functions << (functions == 1 ? " function is" : " functions are")
                  << " not part of a CSV export; use JSON to keep them\n";
}

// A CSV export into a file: the records are read once, each checked and its
// row written as it comes (CsvExportFile.h); what CSV cannot hold is refused
// once all are read, and FILE is then left as it was.
void ExportCsvToFile(Session& session, Transaction& transaction, const std::string& file, bool force,
                     CsvFormulas formulas, const DeferredInterruption& interruption) {
    const std::string name = Quoted(file);
    const auto going = [&interruption] { return !interruption.Interrupted(); };
    CsvExportFile csv(file, force, formulas);
    CsvExportCheck check;
    FormulaNote note(name);
    session.Check(session.Repository().ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
        check.Check(record);
        bool formula = false;
        csv.Add(record, formula);
        if (formula) note.Add(record.strErrorCode);
        return going();
    }));
    StopWhenInterrupted(interruption);
    ThrowCsvFaults(check, name);
    note.Print();
    NoteFunctionsLeftOut(session, going);
    StopWhenInterrupted(interruption);
    transaction.Commit();
    csv.Commit();
}

struct ExportOptions {
    std::string file;
    std::string format;  // json, csv or html; empty: from the file's name
    bool force = false;
    bool escapeFormulas = false;  // CSV: a ' before cells that begin as formulas do
};

// JSON or CSV goes to `file`, or to standard output when it is empty or "-"
// (an existing file only with `force`); the site goes into the folder `file`.
int RunExport(const std::string& repository, const ExportOptions& options) {
    std::string format = options.format;
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool html = format == "html";
    if (html && (options.file.empty() || options.file == "-"))
        throw Failure(kExitUsage, "export --format html needs the folder to write (DIR)");
    if (options.escapeFormulas && (html || ChooseFormat(options.format, options.file) != FileFormat::kCsv))
        throw Failure(kExitUsage, "--escape-formulas is for CSV (--format csv, or a FILE ending in .csv)");
    Session session(repository, Session::Access::kRead);
    if (html) {
        // The site is written as the records are read: the writer walks the
        // records twice (HtmlSiteWriter.h), in one read transaction so that
        // both walks see the same knowledge base.
        Transaction transaction(session, false);
        CTEVORepository& walked = session.Repository();
        WriteFolder(options.file, options.force, [&](FolderFiles& out) {
            HtmlSiteWriter site(out);
            session.Check(walked.ForEachRepositoryInfo([&site](const _TEVOREPOSITORY_INFO& record) {
                site.Collect(record);
                return true;
            }));
            session.Check(walked.ForEachRepositoryInfo([&site](const _TEVOREPOSITORY_INFO& record) {
                site.Write(record);
                return true;
            }));
            session.Check(walked.ForEachFunctionInfo([&site](const _TEVOFUNCTION_INFO& function) {
                site.AddFunction(function);
                return true;
            }));
            site.Finish();
        });
        transaction.Commit();
        return kExitOk;
    }
    const bool toOutput = options.file.empty() || options.file == "-";
    const std::string name = toOutput ? "standard output" : Quoted(options.file);
    const FileFormat fileFormat = ChooseFormat(options.format, options.file);
    const CsvFormulas formulas = options.escapeFormulas ? CsvFormulas::kEscaped : CsvFormulas::kAsWritten;
    CTEVORepository& repo = session.Repository();
    // The records and functions of an export come from one state of the
    // file, as do both walks of a CSV export to standard output.
    Transaction transaction(session, false);
    // Declared before the output, so gone after it: a signal that came is
    // handed on once the unfinished file is removed.
    const DeferredInterruption interruption;
    const auto going = [&interruption] { return !interruption.Interrupted(); };
    if (fileFormat == FileFormat::kCsv && !toOutput) {
        ExportCsvToFile(session, transaction, options.file, options.force, formulas, interruption);
        return kExitOk;
    }
    std::size_t steps = 0;
    if (fileFormat == FileFormat::kCsv) {
        // Standard output takes no text back: the records are read twice,
        // first for the header's step columns, and what CSV cannot hold is
        // refused before anything is written.
        CsvExportCheck check;
        session.Check(repo.ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
            check.Check(record);
            return going();
        }));
        StopWhenInterrupted(interruption);
        ThrowCsvFaults(check, name);
        steps = check.Steps();
    }

    std::optional<StreamedOutput> output;
    std::optional<ReplacingFile> file;
    if (toOutput)
        output.emplace();
    else
        file.emplace(options.file, options.force);
    const auto sink = [&](std::string_view text) { return output ? output->Write(text) : file->Write(text); };
    if (fileFormat == FileFormat::kJson) {
        KnowledgeBaseJsonWriter writer(sink);
        session.Check(repo.ForEachRepositoryInfo(
            [&](const _TEVOREPOSITORY_INFO& record) { return writer.AddError(record) && going(); }));
        session.Check(repo.ForEachFunctionInfo(
            [&](const _TEVOFUNCTION_INFO& function) { return writer.AddFunction(function) && going(); }));
        writer.Finish();
    } else {
        KnowledgeBaseCsvWriter writer(sink, steps, formulas);
        FormulaNote note(name);
        session.Check(repo.ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
            bool formula = false;
            const bool more = writer.Add(record, formula);
            if (formula) note.Add(record.strErrorCode);
            return more && going();
        }));
        note.Print();
        NoteFunctionsLeftOut(session, going);
    }
    StopWhenInterrupted(interruption);
    transaction.Commit();
    if (output) output->Finish();
    if (file) file->Commit();
    return kExitOk;
}

}  // namespace

void SetupExportCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* exportCommand = app.add_subcommand("export", "Write the knowledge base as JSON, CSV or HTML");
    exportCommand->add_option("FILE", options->file, "The file ('-': standard output); html: DIR")->type_name("");
    exportCommand->add_option("--format", options->format, "json, csv or html (default: from FILE's name)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"json", "csv", "html"}, CLI::ignore_case));
    exportCommand->add_flag("--force", options->force, "Replace FILE, or a DIR that is not empty");
    exportCommand->add_flag("--escape-formulas", options->escapeFormulas,
                            "CSV: a ' before cells beginning with = + - @");
    Details(exportCommand,
            "Writes to FILE, or to standard output without one. Importing the result into an "
            "empty repository and exporting again gives the same bytes. An existing FILE is "
            "replaced only with --force (else exit 3), keeping its owner, group and permissions "
            "(where they cannot be kept, FILE is left as it was, exit 4); FILE appears whole "
            "or not at all. JSON "
            "unless --format csv is given or FILE's name ends in .csv (any case); standard "
            "output is JSON.\n"
            "\n"
            "CSV (RFC 4180, UTF-8, CRLF line ends) holds the error records only, one row "
            "under a header code, title, model, description, kind (its name), model_type, "
            "step1, step2, ...; functions are left out (with a note on standard error). A "
            "record that CSV cannot hold (a text that is not UTF-8, a last step that is "
            "empty) is refused with exit 2, writing nothing; export it as JSON. A spreadsheet "
            "runs a cell that begins with = + - or @ as a formula: export names the records "
            "that have such cells on standard error, and --escape-formulas writes a ' before "
            "each such text cell (code, title, model, description, steps), and before one "
            "that begins with quotes and then one of them, so that import --escape-formulas "
            "gives back every text as it was.\n"
            "\n"
            "--format html writes a web site into the folder DIR, to read offline in a browser: "
            "index.html shows the first 500 records and links to the other pages of the listing "
            "(list/N.html) by range of codes, with a search box (the rules of search: each word "
            "must start a word of the code, title, model, description or a step, and words of a "
            "\"quoted phrase\" or joined by punctuation must follow each other in one text, each "
            "but the last whole; case does not count; results in the listing's order) and filters "
            "by model and kind; index.html?q=WORDS opens it with a search. The search loads only "
            "the parts of its index (search/) that a query needs. codes/NAME.html shows one "
            "record, functions.html the function catalogue. The records are read twice and "
            "nothing is kept in memory per record. The export refuses a DIR that is not empty "
            "(exit 3) unless --force; the "
            "site is written into a temporary folder beside DIR (with its scratch files) and "
            "renamed into place, so DIR "
            "is never found half-written. An interrupted export (SIGINT, SIGTERM) removes that "
            "folder; one left by an export that was killed is removed, and named, by the next "
            "export into DIR.\n"
            "\n"
            "NAME is the code with each byte outside A-Z a-z 0-9 . - written as _HH (two "
            "uppercase hex digits; '_' itself is _5F), a leading '.' and the first letter of a "
            "Windows device name (CON, NUL, COM1, ...) escaped too, and the empty code as '_'. "
            "A NAME longer than 120 bytes is cut and gets '~' and 16 hex digits of a hash of "
            "the code; codes whose NAMEs differ only in case get ~2, ~3, ... after the first.");
    SetAction(exportCommand, invocation, [&invocation, options] { return RunExport(invocation.repository, *options); });
}

}  // namespace tevo::tool
