// The CSV reader is our own: of Debian's CSV libraries, the header-only one
// reads line by line and so cannot take a line break inside a quoted cell,
// and the other is a compiled library with no build for the Windows cross
// compiler.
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
#include "text/KindNames.h"

namespace tevo::tool {

namespace {

constexpr std::array<const char*, 6> kFixedColumns = {"code", "title", "model", "description", "kind", "model_type"};
enum Column : std::size_t { kCode, kTitle, kModel, kDescription, kKind, kModelType };

constexpr const char* kColumnList = "code, title, model, description, kind, model_type, step1, step2, ...";

// One row as read: its cells, the line each cell starts on, and what was
// wrong with its quoting (each fault with its line).
struct Row {
    std::vector<std::string> cells;
    std::vector<std::size_t> lines;
    std::vector<std::pair<std::size_t, std::string>> faults;
    bool unfinished = false;  // a quote in it never closes: the text ends inside it
};

std::string Lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// A code for a message: its JSON form, safe for a terminal.
std::string Named(const std::string& text) { return EncodeText(text).dump(); }

TextPosition Line(std::size_t line) { return TextPosition{line, 0}; }

// Splits `text` into rows (RFC 4180, with LF also ending a row). A quote
// that never closes ends the reading: the last row is unfinished.
std::vector<Row> ReadRows(const std::string& text) {
    std::vector<Row> rows;
    std::size_t i = 0;
    std::size_t line = 1;
    const std::size_t n = text.size();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < n) {
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            i += text[i] == '\n' ? 1 : 2;
            ++line;
            continue;
        }
        Row row;
        for (;;) {
            std::string cell;
            const std::size_t cellLine = line;
            const std::size_t cellNumber = row.cells.size() + 1;
            const std::string where = "cell " + std::to_string(cellNumber);
            if (i < n && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= n) {
                        row.faults.push_back({cellLine, where + ": the quote that opens here is never closed"});
                        row.unfinished = true;
                        rows.push_back(std::move(row));
                        return rows;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            cell.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n') ++line;
                    cell.push_back(text[i++]);
                }
                if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    row.faults.push_back({line, where + ": expected a comma or a line end after the closing quote"});
                    while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') ++i;
                }
            } else {
                bool quoteNoted = false;
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"' && !quoteNoted) {
                        row.faults.push_back({line, where + ": a quote inside a cell that does not start with "
                                                            "one (quote the whole cell and double the quote)"});
                        quoteNoted = true;
                    }
                    cell.push_back(text[i++]);
                }
            }
            row.cells.push_back(std::move(cell));
            row.lines.push_back(cellLine);
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && text[i] == '\r') {
                if (i + 1 < n && text[i + 1] == '\n') {
                    ++i;
                } else {
                    row.faults.push_back({line, where + ": a carriage return outside quotes must "
                                                        "be followed by a line feed"});
                }
            }
            if (i < n) ++i;  // the line end
            ++line;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The columns of the header row: for each cell, the fixed column or step
// (index past the fixed ones) it is.
struct Header {
    std::vector<std::optional<std::size_t>> columns;  // per cell; nullopt: unknown
    std::size_t steps = 0;
    std::vector<std::string> names;  // per cell, as written
};

// The step number of a column named "stepN" (N from 1, no leading zero), or 0.
std::size_t StepNumber(const std::string& name) {
    if (name.size() < 5 || name.compare(0, 4, "step") != 0 || name[4] == '0') return 0;
    std::size_t number = 0;
    for (std::size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 1000000) return 0;
        number = number * 10 + static_cast<std::size_t>(name[i] - '0');
    }
    return number;
}

Header ReadHeader(const Row& row, InputProblems& problems) {
    Header header;
    std::map<std::size_t, std::size_t> seen;  // column -> cell, to find duplicates
    for (std::size_t cell = 0; cell < row.cells.size(); ++cell) {
        const std::string name = Lower(row.cells[cell]);
        header.names.push_back(row.cells[cell]);
        std::optional<std::size_t> column;
        for (std::size_t c = 0; c < kFixedColumns.size(); ++c)
            if (name == kFixedColumns[c]) column = c;
        if (!column) {
            if (const std::size_t step = StepNumber(name)) {
                column = kFixedColumns.size() + step - 1;
                header.steps = std::max(header.steps, step);
            }
        }
        if (!column) {
            problems.Add("the header: unknown column " + Named(row.cells[cell]) + " (expected " + kColumnList + ")",
                         Line(row.lines[cell]));
        } else if (!seen.emplace(*column, cell).second) {
            problems.Add("the header: the column " + Named(row.cells[cell]) + " is given twice", Line(row.lines[cell]));
            column.reset();
        }
        header.columns.push_back(column);
    }
    std::string missing;
    for (std::size_t c = 0; c < kFixedColumns.size(); ++c)
        if (seen.count(c) == 0) missing += std::string(missing.empty() ? "" : ", ") + kFixedColumns[c];
    if (!missing.empty())
        problems.Add("the header lacks the column(s) " + missing + " (expected " + kColumnList + ")",
                     Line(row.lines.empty() ? 1 : row.lines.front()));
    for (std::size_t step = 1; step < header.steps; ++step)
        if (seen.count(kFixedColumns.size() + step - 1) == 0)
            problems.Add("the header: step" + std::to_string(header.steps) + " is given but step" +
                             std::to_string(step) + " is not",
                         Line(row.lines.front()));
    return header;
}

std::optional<std::int32_t> ParseInteger(const std::string& text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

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

KnowledgeBase DecodeKnowledgeBaseCsv(const std::string& text, CsvFormulas formulas) {
    InputProblems problems;
    const std::vector<Row> rows = ReadRows(text);
    const auto quoting = [&problems](const Row& row) {
        for (const auto& [line, fault] : row.faults) problems.Add(fault, Line(line));
    };
    if (rows.empty()) {
        problems.Add(std::string("no header row (expected ") + kColumnList + ")", Line(1));
        problems.ThrowIfAny();
    }
    // Without a sound header no row can be read.
    quoting(rows.front());
    if (rows.front().unfinished) problems.ThrowIfAny();
    const Header header = ReadHeader(rows.front(), problems);
    problems.ThrowIfAny();

    KnowledgeBase base;
    std::map<std::string, std::size_t> taken;  // code -> line
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        quoting(row);
        if (row.unfinished) continue;
        const std::size_t line = row.lines.front();
        if (row.cells.size() > header.columns.size()) {
            problems.Add(std::to_string(row.cells.size()) + " cells, more than the header's " +
                             std::to_string(header.columns.size()),
                         Line(line));
            continue;
        }
        const std::size_t before = problems.Count();
        std::vector<std::string> fixed(kFixedColumns.size());
        std::vector<std::string> steps(header.steps);
        std::vector<std::size_t> lines(kFixedColumns.size(), line);
        for (std::size_t cell = 0; cell < row.cells.size(); ++cell) {
            const std::size_t column = *header.columns[cell];
            if (!IsValidUtf8(row.cells[cell]))
                problems.Add(
                    "field " + Named(header.names[cell]) + ": the text is not UTF-8 (a CSV file is read as UTF-8)",
                    Line(row.lines[cell]));
            if (column < kFixedColumns.size()) {
                fixed[column] = row.cells[cell];
                lines[column] = row.lines[cell];
            } else {
                steps[column - kFixedColumns.size()] = row.cells[cell];
            }
        }
        const auto fault = [&](Column column, const std::string& what) {
            problems.Add(std::string("field \"") + kFixedColumns[column] + "\": " + what, Line(lines[column]));
        };
        if (formulas == CsvFormulas::kEscaped) {
            for (const Column column : {kCode, kTitle, kModel, kDescription}) fixed[column] = Unescaped(fixed[column]);
            for (std::string& step : steps) step = Unescaped(step);
        }
        _TEVOREPOSITORY_INFO record;
        record.strErrorCode = fixed[kCode];
        record.strTitle = fixed[kTitle];
        record.strModelName = fixed[kModel];
        record.strDescription = fixed[kDescription];
        if (!fixed[kKind].empty()) {
            if (const std::optional<std::int32_t> kind = ParseKind(fixed[kKind]))
                record.eErrorKind = static_cast<tagErrorType>(*kind);
            else
                fault(kKind, Named(fixed[kKind]) +
                                 " is neither a kind name (unspecified, hardware, software, "
                                 "communication, operation, maintenance) nor an integer within "
                                 "32 bits");
        }
        if (!fixed[kModelType].empty()) {
            if (const std::optional<std::int32_t> type = ParseInteger(fixed[kModelType]))
                record.nModelType = *type;
            else
                fault(kModelType, Named(fixed[kModelType]) + " is not an integer within 32 bits");
        }
        while (!steps.empty() && steps.back().empty()) steps.pop_back();
        record.vecResolve = std::move(steps);
        if (record.strErrorCode.empty()) {
            fault(kCode, "the code is empty");
        } else if (TEVOIsReservedName(record.strErrorCode)) {
            fault(kCode, Named(record.strErrorCode) + " is the name of an index section");
        } else {
            const auto [it, fresh] = taken.emplace(record.strErrorCode, line);
            if (!fresh)
                fault(kCode, Named(record.strErrorCode) + " is used already on line " + std::to_string(it->second));
        }
        if (problems.Count() != before) continue;
        base.errors.push_back(std::move(record));
        base.errorPlaces.push_back("line " + std::to_string(line));
    }
    problems.ThrowIfAny();
    return base;
}

void CsvExportCheck::Check(const _TEVOREPOSITORY_INFO& record) {
    const std::string place = "errors[" + std::to_string(m_index++) + "] (" + Named(record.strErrorCode) + ")";
    const auto check = [&](const std::string& text, const std::string& field) {
        if (!IsValidUtf8(text))
            m_problems.Add(place + ", field " + field +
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
        m_problems.Add(place + ", field \"steps\"[" + std::to_string(record.vecResolve.size() - 1) +
                       "]: the last step is empty, which a CSV file cannot tell from no step; "
                       "export as JSON to keep it");
    m_steps = std::max(m_steps, record.vecResolve.size());
}

void CsvExportCheck::ThrowIfAny() const { m_problems.ThrowIfAny(); }

KnowledgeBaseCsvWriter::KnowledgeBaseCsvWriter(Sink sink, std::size_t steps, CsvFormulas formulas)
    : m_sink(std::move(sink)), m_steps(steps), m_formulas(formulas) {
    std::vector<std::string> cells(kFixedColumns.begin(), kFixedColumns.end());
    for (std::size_t s = 1; s <= steps; ++s) cells.push_back("step" + std::to_string(s));
    std::string header;
    AppendRow(header, cells);
    m_open = m_sink(header);
}

bool KnowledgeBaseCsvWriter::Add(const _TEVOREPOSITORY_INFO& record, bool& formula) {
    const bool escape = m_formulas == CsvFormulas::kEscaped;
    const auto text = [escape](const std::string& cell) { return escape ? Escaped(cell) : cell; };
    std::vector<std::string> cells = {text(record.strErrorCode),
                                      text(record.strTitle),
                                      text(record.strModelName),
                                      text(record.strDescription),
                                      KindName(static_cast<std::int32_t>(record.eErrorKind)),
                                      std::to_string(record.nModelType)};
    for (const std::string& step : record.vecResolve) cells.push_back(text(step));
    formula = false;
    for (std::size_t at = 0; at < cells.size(); ++at)  // kind and model_type are numbers or names
        formula = formula || (at != kKind && at != kModelType && IsFormula(cells[at]));
    cells.resize(kFixedColumns.size() + m_steps);
    std::string row;
    AppendRow(row, cells);
    return m_open = m_open && m_sink(row);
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
