#include "formats/KnowledgeBaseCsv.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "TEVORepository.h"
#include "formats/CsvRecordReader.h"
#include "formats/InputStream.h"
#include "formats/KnowledgeBaseCollector.h"
#include "text/KindNames.h"

namespace tevo::tool {

namespace {

constexpr const auto& kFixedColumns = kCsvFixedColumns;
enum Column : std::size_t { kCode, kTitle, kModel, kDescription, kKind, kModelType };

// A code for a message: its JSON form, safe for a terminal.
std::string Named(const std::string& text) { return EncodeText(text).dump(); }

// True for a text that a spreadsheet runs as a formula.
bool IsFormula(const std::string& text) {
    return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

// True for a text that begins with a formula's first character, perhaps
// after quotes: what export --escape-formulas puts a quote before.
bool NeedsEscape(const std::string& text) {
    const std::size_t first = text.find_first_not_of('\'');
    return first != std::string::npos && IsFormula(text.substr(first, 1));
}

std::string Escaped(const std::string& text) { return NeedsEscape(text) ? "'" + text : text; }

std::string Unescaped(const std::string& text) {
    return !text.empty() && text[0] == '\'' && NeedsEscape(text) ? text.substr(1) : text;
}

void AppendCell(std::string& out, const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        out += cell;
        return;
    }
    out.push_back('"');
    for (const char ch : cell) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

void AppendRow(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendCell(out, cells[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string UnescapedFormula(const std::string& cell) { return Unescaped(cell); }

KnowledgeBase DecodeKnowledgeBaseCsv(const std::string& text, CsvFormulas formulas) {
    KnowledgeBase base;
    InputStream input(text);
    InputProblems problems;
    KnowledgeBaseCollector collector(base);
    ReadKnowledgeBaseCsv(input, formulas, collector, problems);
    problems.ThrowIfAny();
    return base;
}

std::string EncodeKnowledgeBaseCsv(const KnowledgeBase& base, CsvFormulas formulas,
                                   std::vector<std::string>* formulaCodes) {
    InputProblems problems;
    std::size_t steps = 0;
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const _TEVOREPOSITORY_INFO& record = base.errors[i];
        const std::string place = "errors[" + std::to_string(i) + "] (" + Named(record.strErrorCode) + ")";
        const auto check = [&](const std::string& text, const std::string& field) {
            if (!IsValidUtf8(text))
                problems.Add(place + ", field " + field +
                             ": the text is not UTF-8, which a CSV file cannot hold; export as "
                             "JSON to keep it");
        };
        check(record.strErrorCode, "\"code\"");
        check(record.strTitle, "\"title\"");
        check(record.strModelName, "\"model\"");
        check(record.strDescription, "\"description\"");
        for (std::size_t s = 0; s < record.vecResolve.size(); ++s)
            check(record.vecResolve[s], "\"steps\"[" + std::to_string(s) + "]");
        if (!record.vecResolve.empty() && record.vecResolve.back().empty())
            problems.Add(place + ", field \"steps\"[" + std::to_string(record.vecResolve.size() - 1) +
                         "]: the last step is empty, which a CSV file cannot tell from no step; "
                         "export as JSON to keep it");
        steps = std::max(steps, record.vecResolve.size());
    }
    problems.ThrowIfAny();

    std::string out;
    std::vector<std::string> cells(kFixedColumns.begin(), kFixedColumns.end());
    for (std::size_t s = 1; s <= steps; ++s) cells.push_back("step" + std::to_string(s));
    AppendRow(out, cells);
    const bool escape = formulas == CsvFormulas::kEscaped;
    const auto text = [escape](const std::string& cell) { return escape ? Escaped(cell) : cell; };
    for (const _TEVOREPOSITORY_INFO& record : base.errors) {
        cells = {text(record.strErrorCode),
                 text(record.strTitle),
                 text(record.strModelName),
                 text(record.strDescription),
                 KindName(static_cast<std::int32_t>(record.eErrorKind)),
                 std::to_string(record.nModelType)};
        for (const std::string& step : record.vecResolve) cells.push_back(text(step));
        bool formula = false;
        for (std::size_t at = 0; at < cells.size(); ++at)  // kind and model_type are numbers or names
            formula = formula || (at != kKind && at != kModelType && IsFormula(cells[at]));
        if (formula && formulaCodes != nullptr) formulaCodes->push_back(record.strErrorCode);
        cells.resize(kFixedColumns.size() + steps);
        AppendRow(out, cells);
    }
    return out;
}

}  // namespace tevo::tool
