// tevo-repo export [--format json|html] [--force] [FILE|DIR]: the whole
// knowledge base as JSON, or as a static web site in a folder.
#include <memory>
#include <string>

#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "FolderOutput.h"
#include "HtmlSite.h"
#include "InputOutput.h"
#include "KnowledgeBaseJson.h"
#include "Session.h"

namespace tevo::tool {

namespace {

// The parser writes straight into these fields, so an option that is not given keeps the value set
// here; an empty file stands for standard output.
struct ExportOptions {
    std::string file;
    std::string format = "json";
    bool force = false;
};

// JSON goes to `file`, or to standard output when it is empty or "-"; the
// site goes into the folder `file`.
int RunExport(const std::string& repository, const ExportOptions& options) {
    // Refused before the repository is opened: a site is a set of files in a folder, so neither a
    // missing name nor "-" can serve as its target.
    if (options.format == "html" && (options.file.empty() || options.file == "-"))
        throw Failure(kExitUsage, "export --format html needs the folder to write (DIR)");
    Session session(repository, Session::Access::kRead);
    KnowledgeBase base;
    // Both lists are read inside one transaction, opened with false because nothing is written,
    // where RunImport passes true. It is committed before any output is made, so a pager left open
    // by the user or a slow disk does not hold it.
    Transaction transaction(session, false);
    session.Check(session.Repository().GetRepositoryInfo(base.errors));
    session.Check(session.Repository().GetFunctionInfo(base.functions));
    transaction.Commit();
    // Only the site looks at force, which WriteFolder needs to decide about a folder that is not
    // empty. The JSON path below ignores the flag.
    if (options.format == "html") {
        WriteFolder(options.file, BuildHtmlSite(base), options.force);
        return kExitOk;
    }
    const std::string text = ToText(EncodeKnowledgeBase(base));
    // No FILE and "-" mean the same here: "export" and "export -" both go through Emit, while
    // "export kb.json" takes the other branch and WriteOutput.
    if (options.file.empty() || options.file == "-")
        Emit(text);
    else
        WriteOutput(options.file, text);
    return kExitOk;
}

}  // namespace

void SetupExportCommand(CLI::App& app, Invocation& invocation) {
    // The parser keeps references to these fields and the callback runs after this function has
    // returned, so the options live on the heap and the lambdas share their ownership. A local
    // object would be gone by the time the parser writes to it.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* exportCommand =
        app.add_subcommand("export", "Write the knowledge base as JSON or a web site");
    exportCommand->add_option("FILE", options->file, "The file ('-': standard output); html: DIR")
        ->type_name("");
    // The check leaves "json" and "html" as the only values that reach RunExport, which is why it
    // can compare with "html" and treat everything else as JSON. A new format needs a branch there
    // as well as an entry here.
    exportCommand->add_option("--format", options->format, "json (the default) or html")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"json", "html"}));
    exportCommand->add_flag("--force", options->force, "html: replace the folder when it is not empty");
    Details(exportCommand,
            "Writes JSON to FILE, or to standard output without one. Importing the result into an "
            "empty repository and exporting again gives the same bytes.\n"
            "\n"
            "--format html writes a web site into the folder DIR, to read offline in a browser: "
            "index.html lists every record, with a search box (each word must start a word of "
            "the code, title, model, description or steps; \"quoted words\" must follow each "
            "other; case does not count) and filters by model and kind; index.html?q=WORDS opens "
            "it with a search. codes/NAME.html shows one record, functions.html the function "
            "catalogue. The export refuses a DIR that is not empty (exit 3) unless --force; the "
            "site is written into a temporary folder beside DIR and renamed into place, so DIR "
            "is never found half-written.\n"
            "\n"
            "NAME is the code with each byte outside A-Z a-z 0-9 . - written as _HH (two "
            "uppercase hex digits; '_' itself is _5F), a leading '.' and the first letter of a "
            "Windows device name (CON, NUL, COM1, ...) escaped too, and the empty code as '_'. "
            "A NAME longer than 120 bytes is cut and gets '~' and 16 hex digits of a hash of "
            "the code; codes whose NAMEs differ only in case get ~2, ~3, ... after the first.");
    // Parsing only stores the action; the export runs when the action is called. The repository's
    // path is read from the invocation at that moment, not copied now, and the invocation is held
    // by reference, so it must outlive the parser's callbacks and the action.
    exportCommand->callback([&invocation, options] {
        invocation.action = [&invocation, options] { return RunExport(invocation.repository, *options); };
    });
}

}  // namespace tevo::tool
