// tevo-repo get CODE, tevo-repo model CODE: one error record, or its model
// name.
#include <memory>
#include <string>

#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "InputOutput.h"
#include "KnowledgeBaseJson.h"
#include "Output.h"
#include "OutputLayout.h"
#include "RecordLookup.h"
#include "Session.h"

namespace tevo::tool {

namespace {

// Shared by both commands as a type only: each setup function makes its own object, so "get" and
// "model" never see each other's values.
struct LookupOptions {
    std::string code;
    bool json = false;
};

// The existence test and the load run in one transaction, so both look at the same state of the
// repository.
int RunGet(const std::string& repository, const LookupOptions& options) {
    Session session(repository);
    Transaction transaction(session, false);
    // The lines after this count on NotFound not returning: they use the record as present. The
    // transaction is handed to it because it is still open here.
    if (!ErrorRecordExists(session.Store(), options.code))
        NotFound(transaction, NoErrorRecord(options.code, session));
    const _TEVOREPOSITORY_INFO record = LoadError(session, options.code);
    // Committed before the record is formatted and emitted, since Emit may wait in a pager for as
    // long as the user reads.
    transaction.Commit();
    Emit(options.json ? ToText(EncodeError(record))
                      : FormatError(record, StandardOutputLayout()));
    return kExitOk;
}

// Takes the same path as RunGet, but asks the repository for the model name alone instead of
// loading the whole record. The missing code is told apart first, so a result that reaches Check
// belongs to a record that was found.
int RunModel(const std::string& repository, const LookupOptions& options) {
    Session session(repository);
    Transaction transaction(session, false);
    if (!ErrorRecordExists(session.Store(), options.code))
        NotFound(transaction, NoErrorRecord(options.code, session));
    std::string model;
    session.Check(session.Repository().GetModelNameofErrorCode(options.code, model));
    transaction.Commit();
    if (options.json) {
        // The ordered kind keeps members as they were inserted, so "code" comes before "model" in
        // the output; the plain json type would sort them by name.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["code"] = EncodeText(options.code);
        object["model"] = EncodeText(model);
        Emit(ToText(object));
    } else {
        // The plain form passes through Printable because it may land on a terminal; the JSON form
        // above encodes the name as stored.
        Emit(Printable(model) + "\n");
    }
    return kExitOk;
}

}  // namespace

void SetupGetCommand(CLI::App& app, Invocation& invocation) {
    // Held by a shared pointer because the parser fills the fields after this function has
    // returned, and the action reads them later still.
    auto options = std::make_shared<LookupOptions>();
    CLI::App* get = app.add_subcommand("get", "Print the whole error record of CODE");
    AddPositional(get, "CODE", options->code, "Error code");
    AddJsonFlag(get, options->json);
    Details(get, "Prints code, title, model, kind, model type, description and the numbered "
                 "resolution steps. Exits 1 when there is no such record.");
    // The callback runs only when "get" was the command given, and it just sets the action.
    // Whoever owns the invocation runs it after parsing, when the repository's path is known.
    get->callback([&invocation, options] {
        invocation.action = [&invocation, options] { return RunGet(invocation.repository, *options); };
    });
}

void SetupModelCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<LookupOptions>();
    CLI::App* model = app.add_subcommand("model", "Print the model name of CODE");
    AddPositional(model, "CODE", options->code, "Error code");
    AddJsonFlag(model, options->json);
    Details(model, "Exits 1 when there is no such record.");
    model->callback([&invocation, options] {
        // RunModel gets the path by way of the invocation held by reference, so that object must
        // still exist when the action is called.
        invocation.action = [&invocation, options] {
            return RunModel(invocation.repository, *options);
        };
    });
}

}  // namespace tevo::tool
