// tevo-repo export [FILE]: the whole knowledge base as JSON.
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

// Writes to `file`, or to standard output when it is empty or "-"; an
// existing file only with `force`.
int RunExport(const std::string& repository, const std::string& file, bool force) {
    Session session(repository, Session::Access::kRead);
    KnowledgeBase base;
    Transaction transaction(session, false);
    session.Check(session.Repository().GetRepositoryInfo(base.errors));
    session.Check(session.Repository().GetFunctionInfo(base.functions));
    transaction.Commit();
    const std::string text = ToText(EncodeKnowledgeBase(base));
    if (file.empty() || file == "-")
        Emit(text);
    else
        WriteFileReplacing(file, text, force);
    return kExitOk;
}

}  // namespace

void SetupExportCommand(CLI::App& app, Invocation& invocation) {
    auto file = std::make_shared<std::string>();
    auto force = std::make_shared<bool>(false);
    CLI::App* exportCommand = app.add_subcommand("export", "Write the knowledge base as JSON");
    exportCommand->add_option("FILE", *file, "The file to write ('-' for standard output)")
        ->type_name("");
    exportCommand->add_flag("--force", *force, "Replace FILE when it exists");
    Details(exportCommand, "Writes to FILE, or to standard output without one. Importing the "
                           "result into an empty repository and exporting again gives the "
                           "same bytes. An existing FILE is replaced only with --force (else "
                           "exit 3); FILE appears whole or not at all.");
    exportCommand->callback([&invocation, file, force] {
        invocation.action = [&invocation, file, force] {
            return RunExport(invocation.repository, *file, *force);
        };
    });
}

}  // namespace tevo::tool
