// tevo-repo list [--kind KIND] [--model MODEL]: the error records, one line each.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TEVORepository.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordFilter.h"
#include "cli/Session.h"
#include "cli/StreamedOutput.h"
#include "commands/Commands.h"
#include "formats/JsonArrayWriter.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/OutputLayout.h"
#include "text/RecordFormat.h"

namespace tevo::tool {

namespace {

struct ListOptions {
    std::string kind;
    CLI::Option* kindOption = nullptr;
    std::string model;
    CLI::Option* modelOption = nullptr;
    bool json = false;
};

// The listing's table of the records that `walk` hands to the function it
// is given (whole records, or the listing's fields of them), written to
// `output` as they come until the reader has gone.
template <typename Walk>
void PrintTable(StreamedOutput& output, Walk walk) {
    TableWriter table(ErrorListingColumns(), StandardOutputLayout(), kNoRecordsNote,
                      [&output](std::string_view text) { return output.Write(text); });
    std::string kind;
    walk([&table, &kind](const auto& record) {
        const auto cells = ErrorListingCells(record, kind);
        return table.Add(cells.data(), cells.size());
    });
    table.Finish();
}

// The records that `walk` hands to the function it is given, printed as
// they come (as one JSON array, or as the listing's table) until the reader
// has gone.
template <typename Walk>
void PrintRecords(bool json, Walk walk) {
    StreamedOutput output;
    if (json) {
        JsonArrayWriter array([&output](std::string_view text) { return output.Write(text); });
        walk([&array](const _TEVOREPOSITORY_INFO& record) { return array.Add(EncodeError(record)); });
        if (array.Finish()) output.Write("\n");
    } else {
        PrintTable(output, walk);
    }
    output.Finish();
}

int RunList(const std::string& repository, std::optional<std::int32_t> kind, const RecordFilter& models, bool json) {
    Session session(repository, Session::Access::kRead);
    CTEVORepository& repo = session.Repository();
    if (!kind && !json && models.KeepsAll()) {
        // The table shows four fields: the walk reads only those. A filter
        // by model reads whole records, below.
        StreamedOutput output;
        PrintTable(output, [&](const auto& print) { session.Check(repo.ForEachRepositoryListing(print)); });
        output.Finish();
        return kExitOk;
    }
    if (!kind) {
        PrintRecords(json, [&](const auto& print) {
            if (models.KeepsAll()) {
                session.Check(repo.ForEachRepositoryInfo(print));
                return;
            }
            session.Check(repo.ForEachRepositoryInfo(
                [&](const _TEVOREPOSITORY_INFO& record) { return !models.Keeps(record) || print(record); }));
        });
        return kExitOk;
    }
    // The walk of one kind visits every section of the file; the index
    // sections and the functions are not error records. Their reads join the
    // walk's transaction.
    CCryptConfigFile& store = session.Store();
    const auto isRecord = [&store](const std::string& code) {
        return !TEVOIsReservedName(code) && !store.ValueExists(TEVOKEY_FUNCTION, code) &&
               !store.ValueExists(code, TEVOKEY_FUNCTIONTYPE);
    };
    PrintRecords(json, [&](const auto& print) {
        session.Check(
            repo.ForEachRepositoryInfo(static_cast<tagErrorType>(*kind), [&](const _TEVOREPOSITORY_INFO& record) {
                return !models.Keeps(record) || !isRecord(record.strErrorCode) || print(record);
            }));
    });
    return kExitOk;
}

}  // namespace

void SetupListCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand("list", "List error records: code, kind, model, title");
    options->kindOption = list->add_option("--kind", options->kind, "Only the records of this kind")->type_name("KIND");
    options->modelOption =
        list->add_option("--model", options->model, "Only the records of this model")->type_name("MODEL");
    AddJsonFlag(list, options->json);
    Details(list, std::string("One line per record. A kind is a name or a number: 0 unspecified, "
                              "1 hardware, 2 software, 3 communication, 4 operation, 5 "
                              "maintenance, or any other 32-bit number. --model keeps the records whose "
                              "model name begins with the words of MODEL, each whole, case and accents "
                              "aside (TV-200 keeps 'TV-200 Benchtop Analyzer', not 'TV-2000'). ") +
                      kListingDetails);
    SetAction(list, invocation, [&invocation, options] {
        std::optional<std::int32_t> only;
        if (options->kindOption->count() > 0) only = ParseKindOption(options->kind);
        RecordFilter models;
        if (options->modelOption->count() > 0) models.SetModel(options->model);
        return RunList(invocation.repository, only, models, options->json);
    });
}

}  // namespace tevo::tool
