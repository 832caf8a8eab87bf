/*
 * Turns error records and functions into text, either as a block of labelled fields or as rows for
 * a table. The block forms send each field through AppendField, which escapes the value, splits it
 * into lines and sets further lines beneath the first. The listing forms build rows and pass them
 * to FormatTable with a column list, so the cells of a row must keep the order of those columns. A
 * layout width of zero means the output is not a terminal, and texts then keep their own line
 * ends.
 */
#include "text/RecordFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "text/Escaping.h"
#include "text/KindNames.h"
#include "text/Table.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// The width of the labels of FormatError and FormatFunction.
constexpr std::size_t kLabelWidth = 13;

// `text` in lines of at most `width` columns on a terminal; as its own lines
// elsewhere.
std::vector<std::string> Lines(std::string_view text, std::size_t width, const Layout& layout) {
    if (layout.width > 0) return Wrap(text, width, layout.characterWidth);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // Without a further newline find gives npos, which min brings down to the text's size and
        // so ends the loop. An empty text gives one empty line, and "a\n" gives "a" and an empty
        // line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

// The room left for a text beside a lead of `lead` columns.
std::size_t Beside(const Layout& layout, std::size_t lead) {
    constexpr std::size_t kNarrowest = 10;
    // The comparison comes before the subtraction so that the unsigned result cannot wrap round.
    // With a lead of 13, a width of 80 leaves 67, while 23 or less gives 10, and lines may then
    // run past the edge.
    return layout.width > lead + kNarrowest ? layout.width - lead : kNarrowest;
}

// "Label:      value", the value beneath itself on further lines.
void AppendField(std::string& out, const std::string& label, const std::string& value, const Layout& layout) {
    // Escaping comes before splitting, so that lines are measured in the form in which they are
    // printed.
    const std::vector<std::string> lines = Lines(Printable(value), Beside(layout, kLabelWidth), layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += RightTrimmed(std::string(kLabelWidth, ' ') + lines[i]) + "\n";
            continue;
        }
        // The 1 is for the colon: "Code" gets 8 blanks and "Description" one. The padding is
        // worked out from the plain label, so whatever Bold adds does not shift the value.
        const std::string padding(kLabelWidth - std::min(kLabelWidth, label.size() + 1), ' ');
        out += RightTrimmed(Bold(label + ":", layout) + padding + lines[i]) + "\n";
    }
}

}  // namespace

std::string FormatError(const _TEVOREPOSITORY_INFO& record, const Layout& layout) {
    const auto kind = static_cast<std::int32_t>(record.eErrorKind);
    // KindName giving back the bare number is taken to mean that the kind has no name; the number
    // is then shown once instead of being repeated in brackets.
    const std::string kindText = KindName(kind) == std::to_string(kind)
                                     ? std::to_string(kind)
                                     : KindName(kind) + " (" + std::to_string(kind) + ")";
    std::string out;
    AppendField(out, "Code", record.strErrorCode, layout);
    AppendField(out, "Title", record.strTitle, layout);
    AppendField(out, "Model", record.strModelName, layout);
    AppendField(out, "Kind", kindText, layout);
    AppendField(out, "Model type", std::to_string(record.nModelType), layout);
    AppendField(out, "Description", record.strDescription, layout);
    if (record.vecResolve.empty()) {
        AppendField(out, "Resolution", "none", layout);
        return out;
    }
    out += Bold("Resolution:", layout) + "\n";
    // The count of steps is also the highest number, so its digits set the indent for all steps.
    // With 12 steps the indent is 6, and step 3 gets three blanks before "3. ", which lines its
    // text up with that of step 12.
    const std::size_t digits = std::to_string(record.vecResolve.size()).size();
    const std::size_t indent = 2 + digits + 2;  // "  12. "
    for (std::size_t i = 0; i < record.vecResolve.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string lead = std::string(2 + digits - number.size(), ' ') + number + ". ";
        const std::vector<std::string> lines = Lines(Printable(record.vecResolve[i]), Beside(layout, indent), layout);
        for (std::size_t k = 0; k < lines.size(); ++k)
            out += RightTrimmed((k == 0 ? lead : std::string(indent, ' ')) + lines[k]) + "\n";
    }
    return out;
}

std::vector<TableColumn> ErrorListingColumns() {
    // The order here must match that of both ErrorListingCells overloads, since cells are matched
    // to columns by position alone.
    return {{"CODE", false, false}, {"KIND", false, true}, {"MODEL", false, true}, {"TITLE", false, true}};
}

std::vector<std::string> ErrorListingRow(const _TEVOREPOSITORY_INFO& record) {
    std::string kind;
    // The cells view both `record` and the local `kind`, so they are copied into strings before
    // `kind` goes away.
    const auto cells = ErrorListingCells(record, kind);
    return {cells.begin(), cells.end()};
}

std::array<std::string_view, 4> ErrorListingCells(const _TEVOREPOSITORY_INFO& record, std::string& kind) {
    // Each call overwrites `kind`, so a caller that reuses one string must be done with the
    // previous row's cells before asking for the next.
    kind = KindName(static_cast<std::int32_t>(record.eErrorKind));
    return {record.strErrorCode, kind, record.strModelName, record.strTitle};
}

std::array<std::string_view, 4> ErrorListingCells(const _TEVOREPOSITORY_LISTED_INFO& record, std::string& kind) {
    kind = KindName(static_cast<std::int32_t>(record.eErrorKind));
    return {record.strErrorCode, kind, record.strModelName, record.strTitle};
}

std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records, const Layout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records.size());
    for (const auto& record : records) rows.push_back(ErrorListingRow(record));
    return FormatTable(ErrorListingColumns(), std::move(rows), layout, kNoRecordsNote);
}

std::string FormatFunction(const _TEVOFUNCTION_INFO& function, const Layout& layout) {
    std::string out;
    AppendField(out, "Name", function.strFunctionName, layout);
    AppendField(out, "Title", function.strTitle, layout);
    AppendField(out, "Type", std::to_string(function.nFunctionType), layout);
    AppendField(out, "Use count", std::to_string(function.nUseCount), layout);
    AppendField(out, "Description", function.strDescription, layout);
    return out;
}

std::vector<TableColumn> FunctionListingColumns() {
    return {{"NAME", false, false}, {"TYPE", true, false}, {"USES", true, false}, {"TITLE", false, true}};
}

std::vector<std::string> FunctionListingRow(const _TEVOFUNCTION_INFO& function) {
    // Same order as FunctionListingColumns; the numbers become decimal text here because a table
    // takes only strings.
    return {function.strFunctionName, std::to_string(function.nFunctionType), std::to_string(function.nUseCount),
            function.strTitle};
}

std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions, const Layout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(functions.size());
    for (const auto& function : functions) rows.push_back(FunctionListingRow(function));
    return FormatTable(FunctionListingColumns(), std::move(rows), layout, kNoFunctionsNote);
}

}  // namespace tevo::tool
