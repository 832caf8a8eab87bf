// tevo-repo search TEXT...: the error records that hold every term of a
// query, best first, each with an excerpt of the field where a term matched
// when that is not the code or the title.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "formats/KnowledgeBaseJson.h"
#include "platform/CharacterWidth.h"
#include "platform/Console.h"
#include "text/DisplayWidth.h"
#include "text/Escaping.h"
#include "text/KindNames.h"
#include "text/Layout.h"
#include "text/OutputLayout.h"
#include "text/RecordFormat.h"
#include "text/TextSearch.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// SGR: bold red for a match, then back to normal.
constexpr const char* kHighlight = "\x1b[1;31m";
constexpr const char* kNormal = "\x1b[0m";
constexpr const char* kEllipsis = "\xe2\x80\xa6";  // "…"
// Columns of an excerpt at most, counting its marks of a cut.
constexpr std::size_t kExcerptColumns = 66;

struct SearchOptions {
    std::vector<std::string> texts;
    bool json = false;
};

using Marks = std::vector<std::pair<std::size_t, std::size_t>>;  // byte ranges to highlight

// One character as the terminal gets it: through Printable, a line end as
// a blank, so that an excerpt or a cell stays on one line.
std::string Shown(std::string_view character) {
    std::string shown = Printable(character);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    return shown;
}

std::size_t ShownWidth(std::string_view character) { return DisplayWidth(Shown(character), CharacterWidth); }

std::size_t ShownWidthOf(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharacterLength(text, i);
        columns += ShownWidth(text.substr(i, length));
        i += length;
    }
    return columns;
}

// text[begin, end) for the terminal, the parts within `marks` highlighted
// when `colour`.
std::string Render(std::string_view text, std::size_t begin, std::size_t end, const Marks& marks, bool colour) {
    std::string out;
    bool lit = false;
    for (std::size_t i = begin; i < end;) {
        const bool marked = std::any_of(marks.begin(), marks.end(),
                                        [&](const auto& mark) { return mark.first <= i && i < mark.second; });
        if (colour && marked != lit) {
            out += marked ? kHighlight : kNormal;
            lit = marked;
        }
        const std::size_t length = CharacterLength(text, i);
        out += Shown(text.substr(i, length));
        i += length;
    }
    if (lit) out += kNormal;
    return out;
}

// A cell of `width` columns: the text, cut with "…" when it is wider, padded
// with blanks when `pad`.
std::string Cell(std::string_view text, const Marks& marks, std::size_t width, bool colour, bool pad) {
    std::size_t end = text.size();
    std::size_t used = ShownWidthOf(text);
    bool cut = false;
    if (used > width) {
        cut = true;
        end = 0;
        used = 0;
        while (end < text.size()) {
            const std::size_t length = CharacterLength(text, end);
            const std::size_t columns = ShownWidth(text.substr(end, length));
            if (used + columns + 1 > width) break;
            used += columns;
            end += length;
        }
        ++used;
    }
    std::string out = Render(text, 0, end, marks, colour);
    if (cut) out += kEllipsis;
    if (pad && used < width) out.append(width - used, ' ');
    return out;
}

Marks MarksIn(const SearchMatch& match, const FieldRef& ref) {
    Marks marks;
    for (const MatchSpan& span : match.spans)
        if (span.ref == ref) marks.emplace_back(span.begin, span.end);
    return marks;
}

// The listing of the results on a terminal `width` columns wide, like that
// of `list` (code, kind, model, title), each followed by its excerpt when it
// has one; the matches highlighted when `colour`.
std::string FormatResults(const std::vector<_TEVOREPOSITORY_INFO>& records, const std::vector<SearchMatch>& matches,
                          std::size_t width, bool colour) {
    std::size_t codeWidth = 4;
    std::size_t kindWidth = 4;
    std::size_t modelWidth = 5;
    for (const SearchMatch& match : matches) {
        const auto& record = records[match.record];
        codeWidth = std::max(codeWidth, ShownWidthOf(record.strErrorCode));
        kindWidth =
            std::max(kindWidth, DisplayWidth(KindName(static_cast<std::int32_t>(record.eErrorKind)), CharacterWidth));
        modelWidth = std::max(modelWidth, ShownWidthOf(record.strModelName));
    }
    codeWidth = std::min<std::size_t>(codeWidth, 24);
    kindWidth = std::min<std::size_t>(kindWidth, 13);
    // The model keeps its width while the title keeps 20 columns; it is cut
    // to no fewer than 20 itself.
    const std::size_t besideModel = codeWidth + kindWidth + 6 + 20;
    modelWidth = std::min(modelWidth, std::max<std::size_t>(20, width > besideModel ? width - besideModel : 0));
    // The title takes what is left, at least a few columns.
    const std::size_t fixed = codeWidth + kindWidth + modelWidth + 6;
    const std::size_t titleWidth = width > fixed + 8 ? width - fixed : 8;

    const auto line = [&](std::string code, const std::string& kind, const std::string& model,
                          const std::string& title) {
        std::string text = std::move(code) + "  " + kind + "  " + model + "  " + title;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    std::string out = line(Cell("CODE", {}, codeWidth, false, true), Cell("KIND", {}, kindWidth, false, true),
                           Cell("MODEL", {}, modelWidth, false, true), "TITLE");
    for (const SearchMatch& match : matches) {
        const auto& record = records[match.record];
        const FieldRef codeRef{SearchField::kCode, 0};
        std::string code;
        if (ShownWidthOf(record.strErrorCode) > codeWidth) {
            // A code is never cut: a long one takes lines of its own.
            const std::string shown = Render(record.strErrorCode, 0, record.strErrorCode.size(), {}, false);
            for (const std::string& part : Wrap(shown, width, CharacterWidth)) out += part + "\n";
            code = std::string(codeWidth, ' ');
        } else {
            code = Cell(record.strErrorCode, MarksIn(match, codeRef), codeWidth, colour, true);
        }
        out += line(std::move(code),
                    Cell(KindName(static_cast<std::int32_t>(record.eErrorKind)), {}, kindWidth, false, true),
                    Cell(record.strModelName, MarksIn(match, {SearchField::kModel, 0}), modelWidth, colour, true),
                    Cell(record.strTitle, MarksIn(match, {SearchField::kTitle, 0}), titleWidth, colour, false));
        if (!match.excerpt) continue;
        const MatchSpan& at = *match.excerpt;
        const std::string_view text = FieldText(record, at.ref);
        const std::string lead = "  " + FieldName(at.ref) + ": ";
        const std::size_t leadWidth = DisplayWidth(lead, CharacterWidth);
        const std::size_t room = std::min(kExcerptColumns, width > leadWidth + 8 ? width - leadWidth : 8);
        const ExcerptWindow window = ExcerptAround(text, at.begin, at.end, room, &ShownWidth);
        out += lead + (window.cutBefore ? kEllipsis : "") +
               Render(text, window.begin, window.end, MarksIn(match, at.ref), colour) +
               (window.cutAfter ? kEllipsis : "") + "\n";
    }
    return out;
}

int RunSearch(const std::string& repository, const SearchOptions& options) {
    std::string queryText;
    for (const std::string& text : options.texts) queryText += (queryText.empty() ? "" : " ") + text;
    SearchQuery query;
    try {
        query = ParseQuery(queryText);
    } catch (const QueryError& error) {
        throw Failure(kExitUsage, std::string("search: ") + error.what());
    }

    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    std::vector<_TEVOREPOSITORY_INFO> records;
    session.Check(session.Repository().GetRepositoryInfo(records));
    transaction.Commit();

    const std::vector<SearchMatch> matches = SearchRecords(query, records);
    if (options.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const SearchMatch& match : matches) array.push_back(EncodeError(records[match.record]));
        Emit(ToText(array));
    } else if (!matches.empty()) {
        const Layout layout = StandardOutputLayout();
        if (layout.width == 0) {
            // Piped: the records as `list` gives them, one per line.
            std::vector<_TEVOREPOSITORY_INFO> ranked;
            for (const SearchMatch& match : matches) ranked.push_back(records[match.record]);
            Emit(FormatErrorListing(ranked, layout));
        } else {
            Emit(FormatResults(records, matches, layout.width, ColourOnStandardOutput()));
        }
    }
    if (matches.empty())
        throw Failure(kExitNotFound, "no error record in " + session.Name() + " matches " + Quoted(queryText));
    return kExitOk;
}

}  // namespace

void SetupSearchCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* search = app.add_subcommand("search", "List the error records matching every term");
    search->add_option("TEXT", options->texts, "Words and \"quoted phrases\" to look for")->required()->type_name("");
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
            "e101 and tv200-e1 find TV200-E101). Case is ignored by Unicode case folding (straße "
            "finds STRASSE; the Windows build compares lower case, where ß and ss differ). Every "
            "term must match. Records rank by the sum of their terms' best matches: a match in "
            "the code or title counts 4, elsewhere 1, doubled when the last word is matched "
            "whole; a term that is the whole code counts 16; two or more terms whose words stand "
            "in a row in one field, in the order given, add that match's count once more. "
            "Records that rank alike keep the order of the listing. Each result shows on a line "
            "of its own an excerpt of the field where the first term matched that matched "
            "neither in the code nor in the title; on a terminal matches are highlighted. --json "
            "prints the matching records, best first. Exits 1 when no record matches.");
    SetAction(search, invocation, [&invocation, options] { return RunSearch(invocation.repository, *options); });
}

}  // namespace tevo::tool
