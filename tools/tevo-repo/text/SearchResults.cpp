#include "text/SearchResults.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/CharacterWidth.h"
#include "text/DisplayWidth.h"
#include "text/Escaping.h"
#include "text/KindNames.h"
#include "text/RecordFormat.h"
#include "text/Table.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// SGR: bold red for a match, then back to normal.
constexpr const char* kHighlight = "\x1b[1;31m";
constexpr const char* kNormal = "\x1b[0m";
constexpr const char* kEllipsis = "\xe2\x80\xa6";  // "…"
// Columns of an excerpt at most, counting its marks of a cut.
constexpr std::size_t kExcerptColumns = 66;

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

std::string Line(std::string code, const std::string& kind, const std::string& model, const std::string& title) {
    std::string text = std::move(code) + "  " + kind + "  " + model + "  " + title;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "\n";
}

}  // namespace

SearchResultsWriter::SearchResultsWriter(std::size_t width, bool colour, Sink sink)
    : m_width(width), m_colour(colour), m_sink(std::move(sink)) {}

bool SearchResultsWriter::Add(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match) {
    if (!m_open) return false;
    if (!m_fitted) {
        m_held.emplace_back(record, match);
        if (m_held.size() >= kWidthSample) Fit();
        return m_open;
    }
    m_open = m_sink(Lines(record, match));
    return m_open;
}

void SearchResultsWriter::Finish() {
    if (!m_fitted) Fit();
}

// The widths of the columns for the held results, like those of `list`;
// then the header and the held results are written.
void SearchResultsWriter::Fit() {
    m_fitted = true;
    // Fitted as list fits its table: the same columns, the same rules.
    const std::vector<TableColumn> columns = ErrorListingColumns();
    std::vector<std::size_t> widest, narrowest;
    for (const TableColumn& column : columns) narrowest.push_back(DisplayWidth(column.header, CharacterWidth));
    widest = narrowest;
    for (const auto& [record, match] : m_held) {
        widest[0] = std::max(widest[0], ShownWidthOf(record.strErrorCode));
        widest[1] =
            std::max(widest[1], DisplayWidth(KindName(static_cast<std::int32_t>(record.eErrorKind)), CharacterWidth));
        widest[2] = std::max(widest[2], ShownWidthOf(record.strModelName));
        widest[3] = std::max(widest[3], ShownWidthOf(record.strTitle));
    }
    const std::vector<std::size_t> widths = FitColumnWidths(columns, std::move(widest), narrowest, m_width);
    m_codeWidth = widths[0];
    m_kindWidth = widths[1];
    m_modelWidth = widths[2];
    m_titleWidth = widths[3];

    std::string out = Line(Cell("CODE", {}, m_codeWidth, false, true), Cell("KIND", {}, m_kindWidth, false, true),
                           Cell("MODEL", {}, m_modelWidth, false, true), "TITLE");
    for (const auto& [record, match] : m_held) out += Lines(record, match);
    std::vector<std::pair<_TEVOREPOSITORY_INFO, SearchMatch>>().swap(m_held);
    if (m_open) m_open = m_sink(out);
}

// The line of one result, and its excerpt.
std::string SearchResultsWriter::Lines(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match) const {
    std::string out;
    const FieldRef codeRef{SearchField::kCode, 0};
    std::string code;
    if (ShownWidthOf(record.strErrorCode) > m_codeWidth) {
        // A code is never cut: a long one takes lines of its own.
        const std::string shown = Render(record.strErrorCode, 0, record.strErrorCode.size(), {}, false);
        for (const std::string& part : Wrap(shown, m_width, CharacterWidth)) out += part + "\n";
        code = std::string(m_codeWidth, ' ');
    } else {
        code = Cell(record.strErrorCode, MarksIn(match, codeRef), m_codeWidth, m_colour, true);
    }
    out += Line(std::move(code),
                Cell(KindName(static_cast<std::int32_t>(record.eErrorKind)), {}, m_kindWidth, false, true),
                Cell(record.strModelName, MarksIn(match, {SearchField::kModel, 0}), m_modelWidth, m_colour, true),
                Cell(record.strTitle, MarksIn(match, {SearchField::kTitle, 0}), m_titleWidth, m_colour, false));
    if (!match.excerpt) return out;
    const MatchSpan& at = *match.excerpt;
    const std::string_view text = FieldText(record, at.ref);
    const std::string lead = "  " + FieldName(at.ref) + ": ";
    const std::size_t leadWidth = DisplayWidth(lead, CharacterWidth);
    const std::size_t room = std::min(kExcerptColumns, m_width > leadWidth + 8 ? m_width - leadWidth : 8);
    const ExcerptWindow window = ExcerptAround(text, at.begin, at.end, room, &ShownWidth);
    out += lead + (window.cutBefore ? kEllipsis : "") +
           Render(text, window.begin, window.end, MarksIn(match, at.ref), m_colour) +
           (window.cutAfter ? kEllipsis : "") + "\n";
    return out;
}

}  // namespace tevo::tool
