#include "formats/KnowledgeBaseCsv.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

std::string Unescaped(const std::string& text) {
    return !text.empty() && text[0] == '\'' && NeedsEscape(text) ? text.substr(1) : text;
}

// A word whose bytes are all `byte`.
constexpr std::uint64_t Repeated(unsigned char byte) { return 0x0101010101010101u * byte; }

// Not zero when a byte of `word` is zero (exact, for any word).
constexpr std::uint64_t HasZeroByte(std::uint64_t word) { return (word - Repeated(0x01)) & ~word & Repeated(0x80); }

// True when `cell` holds a character that CSV must quote: a comma, a quote,
// a carriage return or a line feed. Most cells need no quotes, so each is
// read to its end: eight bytes at a time, each of the four compared with
// all eight at once, which is most of the cost of a CSV row otherwise.
bool NeedsQuotes(std::string_view cell) {
    std::size_t at = 0;
    for (; cell.size() - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, cell.data() + at, sizeof word);
        if ((HasZeroByte(word ^ Repeated(',')) | HasZeroByte(word ^ Repeated('"')) |
             HasZeroByte(word ^ Repeated('\r')) | HasZeroByte(word ^ Repeated('\n'))) != 0)
            return true;
    }
    return std::any_of(cell.begin() + at, cell.end(),
                       [](char ch) { return ch == ',' || ch == '"' || ch == '\r' || ch == '\n'; });
}

void AppendCell(std::string& out, std::string_view cell) {
    if (!NeedsQuotes(cell)) {
        out.append(cell);
        return;
    }
    // Quoted: the text between its quotes as it is, each quote doubled.
    out.push_back('"');
    for (std::size_t quote; (quote = cell.find('"')) != std::string_view::npos; cell.remove_prefix(quote + 1))
        out.append(cell.substr(0, quote + 1)).push_back('"');
    out.append(cell);
    out.push_back('"');
}

// Appends a text cell, with a ' before it when `escape` and it begins as a
// formula does; true when it begins as a formula does (before the escape).
bool AppendTextCell(std::string& out, const std::string& text, bool escape) {
    if (escape && NeedsEscape(text)) {
        AppendCell(out, "'" + text);
        return false;
    }
    AppendCell(out, text);
    return IsFormula(text);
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

void CsvExportCheck::Check(const _TEVOREPOSITORY_INFO& record) {
    const std::size_t index = m_index++;
    // Named only for a problem: most records have none.
    const auto place = [&] { return "errors[" + std::to_string(index) + "] (" + Named(record.strErrorCode) + ")"; };
    const auto check = [&](const std::string& text, const char* field) {
        if (!IsValidUtf8(text))
            m_problems.Add(place() + ", field " + field +
                           ": the text is not UTF-8, which a CSV file cannot hold; export as "
                           "JSON to keep it");
    };
    check(record.strErrorCode, "\"code\"");
    check(record.strTitle, "\"title\"");
    check(record.strModelName, "\"model\"");
    check(record.strDescription, "\"description\"");
    for (std::size_t s = 0; s < record.vecResolve.size(); ++s) {
        if (!IsValidUtf8(record.vecResolve[s]))
            check(record.vecResolve[s], ("\"steps\"[" + std::to_string(s) + "]").c_str());
    }
    if (!record.vecResolve.empty() && record.vecResolve.back().empty())
        m_problems.Add(place() + ", field \"steps\"[" + std::to_string(record.vecResolve.size() - 1) +
                       "]: the last step is empty, which a CSV file cannot tell from no step; "
                       "export as JSON to keep it");
    m_steps = std::max(m_steps, record.vecResolve.size());
}

void CsvExportCheck::ThrowIfAny() const { m_problems.ThrowIfAny(); }

std::string KnowledgeBaseCsvHeader(std::size_t steps) {
    std::vector<std::string> cells(kFixedColumns.begin(), kFixedColumns.end());
    for (std::size_t s = 1; s <= steps; ++s) cells.push_back("step" + std::to_string(s));
    std::string header;
    AppendRow(header, cells);
    return header;
}

KnowledgeBaseCsvWriter::KnowledgeBaseCsvWriter(Sink sink, std::size_t steps, CsvFormulas formulas)
    : m_sink(std::move(sink)), m_steps(steps), m_formulas(formulas), m_growing(false) {
    m_open = m_sink(KnowledgeBaseCsvHeader(steps));
}

KnowledgeBaseCsvWriter::KnowledgeBaseCsvWriter(Sink sink, CsvFormulas formulas)
    : m_sink(std::move(sink)), m_steps(0), m_formulas(formulas), m_growing(true), m_open(true) {}

KnowledgeBaseCsvWriter KnowledgeBaseCsvWriter::Rows(Sink sink, CsvFormulas formulas) {
    return KnowledgeBaseCsvWriter(std::move(sink), formulas);
}

bool KnowledgeBaseCsvWriter::Add(const _TEVOREPOSITORY_INFO& record, bool& formula) {
    // The cells go straight into the row, in the order of kFixedColumns;
    // kind and model_type are numbers or names, never formulas.
    const bool escape = m_formulas == CsvFormulas::kEscaped;
    std::string& row = m_row;
    row.clear();
    formula = AppendTextCell(row, record.strErrorCode, escape);
    for (const std::string* text : {&record.strTitle, &record.strModelName, &record.strDescription}) {
        row.push_back(',');
        formula = AppendTextCell(row, *text, escape) || formula;
    }
    row.push_back(',');
    AppendCell(row, KindName(static_cast<std::int32_t>(record.eErrorKind)));
    row.push_back(',');
    row += std::to_string(record.nModelType);
    // The step columns of the header, empty after the record's last step;
    // steps beyond them (none, when the header was made for these records)
    // are left out, but still tell of a formula.
    const std::vector<std::string>& steps = record.vecResolve;
    if (m_growing) m_steps = std::max(m_steps, steps.size());
    for (std::size_t s = 0; s < m_steps; ++s) {
        row.push_back(',');
        if (s < steps.size()) formula = AppendTextCell(row, steps[s], escape) || formula;
    }
    for (std::size_t s = m_steps; s < steps.size(); ++s) formula = formula || (!escape && IsFormula(steps[s]));
    row += "\r\n";
    return m_open = m_open && m_sink(row);
}

void CsvRowWidener::Widen(std::string_view rows, std::string& out) {
    // A row ends at a CR outside quotes: a CR inside a text is always in a
    // quoted cell, and a doubled quote inside one turns the state twice.
    std::size_t from = 0;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const char ch = rows[at];
        if (ch == '"') {
            m_quoted = !m_quoted;
        } else if (ch == '\r' && !m_quoted) {
            out.append(rows.substr(from, at - from));
            out += m_cells;
            from = at;
        }
    }
    out.append(rows.substr(from));
}

std::string EncodeKnowledgeBaseCsv(const KnowledgeBase& base, CsvFormulas formulas,
                                   std::vector<std::string>* formulaCodes) {
    CsvExportCheck check;
    for (const _TEVOREPOSITORY_INFO& record : base.errors) check.Check(record);
    check.ThrowIfAny();
    std::string out;
    KnowledgeBaseCsvWriter writer(
        [&out](std::string_view text) {
            out.append(text);
            return true;
        },
        check.Steps(), formulas);
    for (const _TEVOREPOSITORY_INFO& record : base.errors) {
        bool formula = false;
        writer.Add(record, formula);
        if (formula && formulaCodes != nullptr) formulaCodes->push_back(record.strErrorCode);
    }
    return out;
}

}  // namespace tevo::tool
