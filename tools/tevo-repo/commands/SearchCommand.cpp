// tevo-repo search TEXT...: the error records that hold every term of a
// query, best first, each with an excerpt of the field where a term matched
// when that is not the code or the title.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordFilter.h"
#include "cli/SearchIndex.h"
#include "cli/Session.h"
#include "cli/StreamedOutput.h"
#include "commands/Commands.h"
#include "formats/JsonArrayWriter.h"
#include "formats/KnowledgeBaseJson.h"
#include "platform/Console.h"
#include "platform/WordStemmer.h"
#include "text/Escaping.h"
#include "text/Layout.h"
#include "text/OutputLayout.h"
#include "text/RankedSearch.h"
#include "text/RecordFormat.h"
#include "text/SearchResults.h"
#include "text/Suggestions.h"
#include "text/Table.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

// The arguments as typed. The option pointers tell an option given from one left out, which the
// texts alone cannot when an empty value is typed.
struct SearchOptions {
    std::vector<std::string> texts;
    bool json = false;
    std::string model;
    CLI::Option* modelOption = nullptr;
    std::string kind;
    CLI::Option* kindOption = nullptr;
};

// Parses the query, widens it with other word forms, then prints the matches in one of three ways:
// a JSON array, a plain table when the layout has no width, or results with excerpts. Each way
// sets `matches`, and zero ends in a failure after the output is finished. The filter is used by
// reference throughout the call.
int RunSearch(const std::string& repository, const SearchOptions& options, const RecordFilter& filter) {
    std::string queryText;
    // Joined before parsing, so a quoted phrase may span arguments: the two arguments "lamp and
    // output" become one phrase of two words. No blank is put in front while the query is still
    // empty.
    for (const std::string& text : options.texts) queryText += (queryText.empty() ? "" : " ") + text;
    SearchQuery query;
    try {
        // Done before the session is opened, so a malformed query is a usage error whatever state
        // the repository is in.
        query = ParseQuery(queryText);
    } catch (const QueryError& error) {
        throw Failure(kExitUsage, std::string("search: ") + error.what());
    }

    Session session(repository, Session::Access::kRead);
    // One read transaction over all the walks a ranked search may take, so
    // that each walk sees the same records.
    Transaction transaction(session, false);
    // A one-word term also finds the other forms of its word and, when the
    // knowledge base does not know it, the words a typo away.
    const SearchVocabulary vocabulary = AddQueryForms(session, query);
    // Declared before the writers that reach it through the sink, so that it outlives them.
    StreamedOutput output;
    // Hands back whether more output is wanted; the writers pass that on from Add, which is how a
    // reader that has gone ends the walk.
    const auto sink = [&output](std::string_view text) { return output.Write(text); };
    std::size_t matches = 0;
    // JSON is not laid out, so standard output is not asked for its layout; the width of 0 this
    // leaves is not looked at, as the JSON branch is tested first.
    const Layout layout = options.json ? Layout{} : StandardOutputLayout();
    // The records that the search index names, or every record; those that
    // the filter keeps.
    const auto walk = [&session, &query, &filter]() -> RecordWalk {
        RecordWalk all = SearchWalk(session, query);
        if (filter.KeepsAll()) return all;
        // The inner walk is captured by value because it is a local that ends with this call; the
        // filter belongs to the caller and outlives the search.
        return [all, &filter](const RecordVisit& visit) {
            // True means go on: a record that the filter drops must not stop the walk, while a
            // false from the visitor does.
            all([&](const _TEVOREPOSITORY_INFO& record) { return !filter.Keeps(record) || visit(record); });
        };
    };
    if (options.json) {
        JsonArrayWriter array(sink);
        // Encodes whole records, so this call leaves out the kListing argument that the other two
        // branches pass.
        matches = ForEachRankedMatch(query, walk(), [&array](const _TEVOREPOSITORY_INFO& record, const SearchMatch&) {
                      return array.Add(EncodeError(record));
                  }).matches;
        // Finished even without a match, unlike the two text forms; the newline is left out when
        // Finish reports false.
        if (array.Finish()) output.Write("\n");
    } else if (layout.width == 0) {
        // Piped: the records as `list` gives them, one per line.
        // Made with the first result: no match prints nothing.
        std::optional<TableWriter> table;
        // Lives outside the row function, so that it outlasts the cells made with it.
        std::string kind;
        // Counts the rows that pass the filter, written or not.
        std::size_t kept = 0;
        bool wanted = true;
        // Serves both paths below. The index listing hands over records unfiltered, so the filter
        // is applied here; on the ranked path walk() has applied it already and the test changes
        // nothing.
        const auto row = [&](const _TEVOREPOSITORY_INFO& record) {
            if (!filter.Keeps(record)) return true;
            ++kept;
            // Past the reader's end only the records kept are counted.
            if (!wanted) return true;
            // Stays unset while there is no result, which is why Finish is guarded below and the
            // note for an empty table is not printed.
            if (!table) table.emplace(ErrorListingColumns(), layout, kNoRecordsNote, sink);
            const auto cells = ErrorListingCells(record, kind);
            wanted = table->Add(cells.data(), cells.size());
            // Once the reader has gone, a search without a filter can stop, since its count comes
            // from elsewhere. With a filter it goes on, as only this function counts the rows
            // kept: if the reader leaves after row 10 and 40 records pass, `kept` still reaches
            // 40.
            return wanted || !filter.KeepsAll();
        };
        // From the index alone where it ranks the query by itself.
        if (const auto listed = ListFromIndex(session, query, row)) {
            // The count from the index is taken before the filter. If it lists 5 records and the
            // filter drops all 5, `kept` is 0 and the search rightly ends as one without a match.
            matches = filter.KeepsAll() ? *listed : kept;
        } else {
            // Taken when the index gives no listing. walk() filters before ranking, so the count
            // returned covers only records that were kept. The budget is spelled out because the
            // argument after it is needed.
            matches = ForEachRankedMatch(
                          query, walk(),
                          [&row](const _TEVOREPOSITORY_INFO& record, const SearchMatch&) { return row(record); },
                          kRankedSearchBudget, RecordsKept::kListing)
                          .matches;
        }
        if (table) table->Finish();
    } else {
        // A layout with a width: besides the record this writer takes the match, from which the
        // excerpt and the highlighting come.
        SearchResultsWriter results(layout.width, ColourOnStandardOutput(), sink);
        matches = ForEachRankedMatch(
                      query, walk(),
                      [&results](const _TEVOREPOSITORY_INFO& record, const SearchMatch& match) {
                          return results.Add(record, match);
                      },
                      kRankedSearchBudget, RecordsKept::kListing)
                      .matches;
        // Skipped without a match, leaving the failure below to tell the outcome.
        if (matches > 0) results.Finish();
    }
    // Before the failure below is thrown, so that what was printed is complete by then.
    output.Finish();
    // Nothing was written; this ends the read transaction now that the walks are over.
    transaction.Commit();
    if (matches == 0) {
        // Uses the vocabulary gathered while the query was widened, so no further walk is needed.
        // An empty suggestion leaves the hint off the message.
        const std::string suggested = SuggestedQuery(query, vocabulary, SearchStemmer());
        // Says that a filter was in force, since the query may well match records outside it.
        const std::string among = filter.KeepsAll() ? "" : " of the --model or --kind given";
        throw Failure(kExitNotFound, "no error record" + among + " in " + session.Name() + " matches " +
                                         Quoted(queryText) +
                                         (suggested.empty() ? std::string() : DidYouMean({suggested})));
    }
    return kExitOk;
}

}  // namespace

// The options are shared with the action, which runs after this function has returned and reads
// the values the parser stored in them.
void SetupSearchCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* search = app.add_subcommand("search", "List the error records matching every term");
    // Required, so a search without any text is refused by the parser and RunSearch gets at least
    // one argument.
    search->add_option("TEXT", options->texts, "Words and \"quoted phrases\" to look for")->required()->type_name("");
    options->modelOption =
        search->add_option("--model", options->model, "Only the records of this model")->type_name("MODEL");
    options->kindOption =
        search->add_option("--kind", options->kind, "Only the records of this kind")->type_name("KIND");
    AddJsonFlag(search, options->json);
    Details(search,
            "The TEXT arguments, joined by blanks, form the query. Blanks separate its terms; a "
            "\"quoted phrase\" is one term (quote it for the shell too: '\"lamp output\"'); a "
            "quote that is not closed is a usage error. A word is a run of letters, marks and "
            "digits; punctuation, symbols and bytes that are not UTF-8 separate words, so a term "
            "like tv200-e101 is a phrase of the words tv200 and e101 (Chinese, Japanese and "
            "Thai text is cut into words by dictionary, except on Windows). A term matches where "
            "its words stand in a row in one field (code, title, model, description or a "
            "resolution step), whatever punctuation lies between them: each word but the last "
            "equals a word there, and the last begins one (lamp finds Lamp and lamps, not clamp; "
            "e101 and tv200-e1 find TV200-E101). Case, accents and compatibility forms are ignored "
            "(Unicode case folding, then NFKD without its nonspacing marks, on the text and the "
            "query alike): cafe finds CAFÉ, uberhitzung finds Überhitzung, straße finds STRASSE "
            "(the Windows build compares lower case, where ß and ss differ). A term of one word "
            "also finds the other forms of its word (lamps finds Lamp) by the stemmer of the "
            "language that TEVO_SEARCH_LANGUAGE names (a Snowball algorithm name; english when "
            "unset; not on Windows); a word of 5 letters or more that the knowledge base does not "
            "know also finds its nearest words one edit away (two from 9 letters on: intensty finds "
            "intensity); a number alone also finds a code's word that ends in it (101 finds "
            "TV200-E101); a phrase's words match as typed. Every "
            "term must match. Records rank by the sum of their terms' best matches: a match in "
            "the code or title counts 4, elsewhere 1, times 8 when the last word is matched "
            "whole, 4 for the start of a word, 2 for another form of the word, 1 for a typo; a term "
            "that is the whole code counts 64; two or more terms whose words stand "
            "in a row in one field, in the order given, add that match's count once more. "
            "Records that rank alike keep the order of the listing. Each result shows on a line "
            "of its own an excerpt of the field where the first term matched that matched "
            "neither in the code nor in the title; on a terminal matches are highlighted. --json "
            "prints the matching records, best first. --model keeps the records whose model name begins "
            "with the words of MODEL, each whole, case and accents aside (TV-200 keeps 'TV-200 "
            "Benchtop Analyzer', not 'TV-2000'); --kind those of one kind (a name or a number, as "
            "for list). Exits 1 when no record matches, suggesting "
            "the query with its unknown words replaced by the knowledge base's nearest. A repository "
            "file's search index, FILE.search beside it (encrypted under the file's key), lets a "
            "search read only the records that may match (a piped search of one-word terms is ranked "
            "and listed from the index alone); the first search after a write makes it anew.");
    // The filter is built when the action runs, as the option counts are not known earlier. With
    // neither option given it stays as constructed and keeps all records. It lives until RunSearch
    // returns, which the references held there rely on.
    SetAction(search, invocation, [&invocation, options] {
        RecordFilter filter;
        if (options->modelOption->count() > 0) filter.SetModel(options->model);
        if (options->kindOption->count() > 0) filter.SetKind(ParseKindOption(options->kind));
        return RunSearch(invocation.repository, *options, filter);
    });
}

}  // namespace tevo::tool
