// tevo-repo export [FILE]: the whole knowledge base as JSON, or its error
// records as CSV.
#include <memory>
#include <string>

#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "InputOutput.h"
#include "KnowledgeBaseJson.h"
#include "Session.h"

namespace tevo::tool {

namespace {

// Writes to `file`, or to standard output when it is empty or "-", in the
// format `format` names ("json", "csv"; empty: from the file's name); an
// existing file only with `force`.
int RunExport(const std::string& repository, const std::string& file, const std::string& format,
              bool force) {
    Session session(repository, Session::Access::kRead);
    KnowledgeBase base;
    Transaction transaction(session, false);
    session.Check(session.Repository().GetRepositoryInfo(base.errors));
    session.Check(session.Repository().GetFunctionInfo(base.functions));
    transaction.Commit();
    const std::string text = EncodeForFile(base, ChooseFormat(format, file), file);
    if (file.empty() || file == "-")
        Emit(text);
    else
        WriteFileReplacing(file, text, force);
    return kExitOk;
}

}  // namespace

void SetupExportCommand(CLI::App& app, Invocation& invocation) {
    auto file = std::make_shared<std::string>();
    auto format = std::make_shared<std::string>();
    auto force = std::make_shared<bool>(false);
    CLI::App* exportCommand = app.add_subcommand("export", "Write the knowledge base as JSON or CSV");
    exportCommand->add_option("FILE", *file, "The file to write ('-' for standard output)")
        ->type_name("");
    exportCommand->add_option("--format", *format, "json or csv (default: from FILE's name)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"json", "csv"}, CLI::ignore_case));
    exportCommand->add_flag("--force", *force, "Replace FILE when it exists");
    Details(exportCommand,
            "Writes to FILE, or to standard output without one. Importing the result into an "
            "empty repository and exporting again gives the same bytes. An existing FILE is "
            "replaced only with --force (else exit 3); FILE appears whole or not at all. JSON "
            "unless --format csv is given or FILE's name ends in .csv (any case); standard "
            "output is JSON. CSV (RFC 4180, UTF-8, CRLF line ends) holds the error records "
            "only, one row under a header code, title, model, description, kind (its name), "
            "model_type, step1, step2, ...; functions are left out (with a note on standard "
            "error). A record that CSV cannot hold (a text that is not UTF-8, a last step "
            "that is empty) is refused with exit 2, writing nothing; export it as JSON.");
    exportCommand->callback([&invocation, file, format, force] {
        invocation.action = [&invocation, file, format, force] {
            return RunExport(invocation.repository, *file, *format, *force);
        };
    });
}

}  // namespace tevo::tool
