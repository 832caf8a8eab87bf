// tevo-repo get CODE, tevo-repo model CODE: one error record, or its model
// name.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "TEVORepository.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordLookup.h"
#include "cli/SearchIndex.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/Escaping.h"
#include "text/OutputLayout.h"
#include "text/RankedSearch.h"
#include "text/RecordFormat.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

struct LookupOptions {
    std::string code;
    bool json = false;
};

// The stored code that `given` names, inside a read transaction: `given`
// itself when it is stored, else the one code that it stands for by the
// forgiving rules (cli/RecordLookup.h), shown with a note on stderr. Throws
// exit 1 when there is none or several: with the codes it may stand for, the
// nearest codes, or, when none is near (the argument is no code at all), the
// first records that a search for it finds.
std::string StoredCode(Session& session, Transaction& transaction, const std::string& given) {
    if (ErrorRecordExists(session.Store(), given)) return given;
    const NameGuess guess = GuessCode(session, given);
    if (guess.only && ErrorRecordExists(session.Store(), *guess.only)) {
        NoteShown(*guess.only, given);
        return *guess.only;
    }
    std::string hint = guess.hint;
    if (hint.empty()) {
        std::optional<SearchQuery> query;
        try {
            query = ParseQuery(given);
        } catch (const QueryError&) {
            // Only punctuation: nothing to search for.
        }
        constexpr std::size_t kShown = 5;
        TopMatches top;
        if (query) {
            top = FindTopMatches(*query, SearchWalk(session, *query), kShown);
        }
        if (top.matches > 0) hint = "; a search for it finds:";
        for (const auto& [record, match] : top.best)
            hint += "\n  " + Printable(record.strErrorCode) + "  " + Printable(record.strTitle);
        if (top.matches > kShown)
            hint += "\n  and " + std::to_string(top.matches - kShown) + " more: tevo-repo search " + Quoted(given);
    }
    NotFound(transaction, NoErrorRecord(given, session) + hint);
}

int RunGet(const std::string& repository, const LookupOptions& options) {
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    const std::string code = StoredCode(session, transaction, options.code);
    const _TEVOREPOSITORY_INFO record = LoadError(session, code);
    transaction.Commit();
    Emit(options.json ? ToText(EncodeError(record)) : FormatError(record, StandardOutputLayout()));
    return kExitOk;
}

int RunModel(const std::string& repository, const LookupOptions& options) {
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    const std::string code = StoredCode(session, transaction, options.code);
    std::string model;
    session.Check(session.Repository().GetModelNameofErrorCode(code, model));
    transaction.Commit();
    if (options.json) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["code"] = EncodeText(code);
        object["model"] = EncodeText(model);
        Emit(ToText(object));
    } else {
        Emit(Printable(model) + "\n");
    }
    return kExitOk;
}

}  // namespace

void SetupGetCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<LookupOptions>();
    CLI::App* get = app.add_subcommand("get", "Print the whole error record of CODE");
    AddPositional(get, "CODE", options->code, "Error code");
    AddJsonFlag(get, options->json);
    Details(get,
            "Prints code, title, model, kind, model type, description and the numbered "
            "resolution steps. A CODE that is not stored but stands for exactly one stored code "
            "(the same but for case and punctuation, or the number or part at its end: 'e101' "
            "for 'TV200-E101') shows that record, with a note on standard error. Exits 1 when "
            "there is no such record, or several that CODE may stand for.");
    SetAction(get, invocation, [&invocation, options] { return RunGet(invocation.repository, *options); });
}

void SetupModelCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<LookupOptions>();
    CLI::App* model = app.add_subcommand("model", "Print the model name of CODE");
    AddPositional(model, "CODE", options->code, "Error code");
    AddJsonFlag(model, options->json);
    Details(model, "CODE is looked up as by get. Exits 1 when there is no such record.");
    SetAction(model, invocation, [&invocation, options] { return RunModel(invocation.repository, *options); });
}

}  // namespace tevo::tool
