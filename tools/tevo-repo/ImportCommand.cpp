// tevo-repo import FILE: a knowledge base from a JSON file, in one
// transaction.
#include <memory>
#include <string>

#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "ImportCommand.h"
#include "ImportProgress.h"
#include "InputOutput.h"
#include "KnowledgeBaseJson.h"
#include "RecordLookup.h"
#include "Session.h"

namespace tevo::tool {

// Works in three stages: decode the whole file, write every record inside one transaction, then
// commit and report. A failure in one of the first two leaves by an exception before the commit.
int RunImport(const std::string& repository, const ImportOptions& options) {
    const std::string& file = options.file;
    const bool replace = options.replace;
    // The file is read and decoded in full before the session is opened, so malformed input is
    // refused without touching the repository.
    const nlohmann::json document = ReadJson(file);
    KnowledgeBase base;
    try {
        base = DecodeKnowledgeBase(document);
    } catch (const InputError& e) {
        // The decoder's error knows the place in the document but not the file, so the name is put
        // in front here and the fault becomes a usage failure.
        throw Failure(kExitUsage, InputName(file) + ": " + e.what());
    }

    Session session(repository);
    CTEVORepository& repo = session.Repository();
    CCryptConfigFile& store = session.Store();
    Transaction transaction(session, true);
    // The total covers both lists because both loops below call Step once for each record; a loop
    // that skipped it would leave the bar short of 100%.
    ImportProgress progress(base.errors.size() + base.functions.size());
    // Reports a clash with its place, such as "errors[3]", counted from 0 as in the JSON array.
    // The hint about --replace is left out when the option was given already.
    const auto exists = [&](const std::string& place, const std::string& name) {
        ExistsAlready(transaction, InputName(file) + ": " + place + ": a record named " +
                                       Quoted(name) + " exists already in " + session.Name() +
                                       (replace ? "" : " (--replace replaces records)"));
    };
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const _TEVOREPOSITORY_INFO& record = base.errors[i];
        // With --replace the choice is made record by record: one that is in the store is
        // modified, one that is not is still added. Without it the && skips the lookup and each
        // record is added.
        const long result = replace && ErrorRecordExists(store, record.strErrorCode)
                                ? repo.ModifyRepository(record)
                                : repo.AddRepository(record);
        // A result of -1 means that the record exists already. It is picked out before Check so
        // that the user gets the record's name and place rather than a general store failure.
        if (result == -1) exists("errors[" + std::to_string(i) + "]", record.strErrorCode);
        session.Check(result);
        progress.Step();
    }
    for (std::size_t i = 0; i < base.functions.size(); ++i) {
        const _TEVOFUNCTION_INFO& function = base.functions[i];
        // Same choice as for the error records; the functions go into the transaction that already
        // holds those, so a clash here undoes them as well.
        const long result = replace && FunctionExists(store, function.strFunctionName)
                                ? repo.ModifyFunction(function)
                                : repo.AddFunction(function);
        if (result == -1) exists("functions[" + std::to_string(i) + "]", function.strFunctionName);
        session.Check(result);
        // The catalogue keeps the use count as the value of the function's
        // index key; the repository's writers never store it.
        session.Check(store.WriteInteger(TEVOKEY_FUNCTION, function.strFunctionName,
                                         function.nUseCount));
        progress.Step();
    }
    // The only commit, after both loops: either the whole file is in the repository or none of it.
    transaction.Commit();
    // Adds the plural "s" for every number but 1: "0 functions", "1 function", "2 functions".
    const auto count = [](std::size_t n, const char* noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    // Written only after the commit, so the counts tell of records that are really stored.
    Emit("imported " + count(base.errors.size(), "error record") + " and " +
         count(base.functions.size(), "function") + " into " + session.Name() + "\n");
    return kExitOk;
}

void SetupImportCommand(CLI::App& app, Invocation& invocation) {
    // The parser fills this object after the function has returned, so the callbacks share it
    // instead of pointing to a local.
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import = app.add_subcommand("import", "Add a knowledge base from a JSON file");
    AddPositional(import, "FILE", options->file, "The JSON file ('-' for standard input)");
    import->add_flag("--replace", options->replace, "Replace the records that exist already");
    Details(import,
            "Adds the error records and the functions with their use counts, all in one "
            "transaction: bad input is reported with its place (line, record, field) and "
            "changes nothing. A record that exists already is refused (exit 3) unless "
            "--replace is given. A large import shows its progress when standard error is "
            "a terminal. The file holds {\"format\": \"tevo-knowledge-base\", \"version\": 1, "
            "\"errors\": [...], \"functions\": [...]}, as export writes it; a text that is not "
            "UTF-8 is given as {\"hex\": \"...\"}.");
    import->callback([&invocation, options] {
        // Only stored here; the import starts when the invocation's action is called after
        // parsing.
        invocation.action = [&invocation, options] {
            return RunImport(invocation.repository, *options);
        };
    });
}

}  // namespace tevo::tool
