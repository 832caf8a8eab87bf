// tevo-repo get CODE, tevo-repo model CODE: one error record, or its model
// name.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfigFile.h"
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
#include "text/Suggestions.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

struct LookupOptions {
    std::string code;
    bool json = false;
};

// Keys of the error index read at a time for the hint: each page of a large
// index costs a pass over it, so pages are large (a few MiB of codes).
constexpr std::size_t kIndexPage = std::size_t{1} << 18;

// NotFound for a code that is not stored, with a hint: the stored codes
// nearest to it, or, when none is near (the argument is no code at all), the
// first records that a search for it finds.
[[noreturn]] void NoSuchCode(Session& session, Transaction& transaction, const std::string& code) {
    // The stored codes are looked at a page at a time, and the records
    // searched as they come, so that the hint takes the same memory for any
    // number of records. The codes come from the search index when it is up
    // to date (a read of the codes alone), else from the repository's
    // index. A failed read of the repository shows when the transaction
    // ends, in NotFound.
    NearestNameFinder nearest(code);
    if (!ForEachIndexedCode(session, [&nearest](const std::string& stored) { nearest.Offer(stored); })) {
        nearest = NearestNameFinder(code);
        ConfigSectionCursor cursor;
        std::vector<std::string> codes;
        while (!cursor.end) {
            codes.clear();
            if (session.Store().ReadSectionPage(TEVOKEY_REPOSITORY, cursor, kIndexPage, codes) != CONFIG_OK) break;
            for (const std::string& stored : codes) nearest.Offer(stored);
        }
    }
    std::string hint = DidYouMean(nearest.Names());
    if (hint.empty()) {
        std::optional<SearchQuery> query;
        try {
            query = ParseQuery(code);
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
            hint += "\n  and " + std::to_string(top.matches - kShown) + " more: tevo-repo search " + Quoted(code);
    }
    NotFound(transaction, NoErrorRecord(code, session) + hint);
}

int RunGet(const std::string& repository, const LookupOptions& options) {
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    if (!ErrorRecordExists(session.Store(), options.code)) NoSuchCode(session, transaction, options.code);
    const _TEVOREPOSITORY_INFO record = LoadError(session, options.code);
    transaction.Commit();
    Emit(options.json ? ToText(EncodeError(record)) : FormatError(record, StandardOutputLayout()));
    return kExitOk;
}

int RunModel(const std::string& repository, const LookupOptions& options) {
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    if (!ErrorRecordExists(session.Store(), options.code)) NoSuchCode(session, transaction, options.code);
    std::string model;
    session.Check(session.Repository().GetModelNameofErrorCode(options.code, model));
    transaction.Commit();
    if (options.json) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["code"] = EncodeText(options.code);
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
            "resolution steps. Exits 1 when there is no such record.");
    SetAction(get, invocation, [&invocation, options] { return RunGet(invocation.repository, *options); });
}

void SetupModelCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<LookupOptions>();
    CLI::App* model = app.add_subcommand("model", "Print the model name of CODE");
    AddPositional(model, "CODE", options->code, "Error code");
    AddJsonFlag(model, options->json);
    Details(model, "Exits 1 when there is no such record.");
    SetAction(model, invocation, [&invocation, options] { return RunModel(invocation.repository, *options); });
}

}  // namespace tevo::tool
