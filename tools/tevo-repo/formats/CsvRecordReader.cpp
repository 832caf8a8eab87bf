// The CSV reader is our own: of Debian's CSV libraries, the header-only one
// reads line by line and so cannot take a line break inside a quoted cell,
// and the other is a compiled library with no build for the Windows cross
// compiler.
#include "formats/CsvRecordReader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TEVORepository.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/KindNames.h"

namespace tevo::tool {

namespace {

// Turns CSV text into error records while holding one row at a time. RowReader takes bytes from
// the input stream and splits them into a Row, which carries its own quoting faults and the line
// of each cell. The first row has to go through ReadHeader, which maps each cell position to a
// column index: the fixed columns first, then the steps. ReadKnowledgeBaseCsv uses that map to
// place the cells of later rows, checks and converts them, claims the code and passes the record
// to the receiver. Faults are collected with their lines rather than thrown, so reading can go on
// to later rows.
constexpr const auto& kFixedColumns = kCsvFixedColumns;
// These values index kFixedColumns as well as the `fixed` and `lines` vectors below, so their
// order must stay that of the array.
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

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string Lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// A code for a message: its JSON form, safe for a terminal.
std::string Named(const std::string& text) { return EncodeText(text).dump(); }

TextPosition Line(std::size_t line) { return TextPosition{line, 0}; }

// The end of the input counts as a cell end too; without it the loops that skip to a cell's end
// would never stop on a last line with no line break.
bool EndsCell(int c) { return c == ',' || c == '\n' || c == '\r' || c == InputStream::kEnd; }

// Splits the input into rows (RFC 4180, with LF also ending a row), one at a
// time. A quote that never closes ends the reading: that row is unfinished.
class RowReader {
public:
    explicit RowReader(InputStream& input) : m_input(input) {
        // A UTF-8 byte order mark at the start.
        if (m_input.Peek() == 0xEF) {
            // Peek shows a single byte, so the mark is taken byte by byte. Left in place, it would
            // become part of the first column's name and make that column unknown.
            m_input.Get();
            if (m_input.Peek() == 0xBB) {
                m_input.Get();
                if (m_input.Peek() == 0xBF) m_input.Get();
            }
        }
    }

    // The next row into `row`; false at the end of the input.
    bool Next(Row& row) {
        // Callers pass the same Row again and again, so cells and faults of the previous row must
        // be cleared here.
        row = Row();
        if (m_over) return false;
        for (;;) {
            const int c = m_input.Peek();
            if (c == InputStream::kEnd) return false;
            if (c == '\n') {
                m_input.Get();
                // Blank lines yield no row but still count, so the lines named in later faults
                // match the text.
                ++m_line;
                continue;
            }
            if (c == '\r') {
                m_input.Get();
                if (m_input.Peek() == '\n') {
                    m_input.Get();
                    ++m_line;
                    continue;
                }
                // A lone carriage return: a row of one empty cell.
                row.cells.emplace_back();
                row.lines.push_back(m_line);
                row.faults.push_back(
                    {m_line, "cell 1: a carriage return outside quotes must be followed by a line feed"});
                ++m_line;
                return true;
            }
            break;
        }
        for (;;) {
            std::string cell;
            // Taken before the cell is read, because a quoted cell can span lines and m_line then
            // moves on.
            const std::size_t cellLine = m_line;
            const std::string where = "cell " + std::to_string(row.cells.size() + 1);
            if (m_input.Peek() == '"') {
                m_input.Get();
                for (;;) {
                    const int c = m_input.Get();
                    if (c == InputStream::kEnd) {
                        row.faults.push_back({cellLine, where + ": the quote that opens here is never closed"});
                        // The open cell is not added, so `cells` and `lines` may both be empty
                        // here. Callers must test `unfinished` before they use lines.front().
                        row.unfinished = true;
                        m_over = true;
                        return true;
                    }
                    if (c == '"') {
                        if (m_input.Peek() == '"') {
                            m_input.Get();
                            // A doubled quote stands for one quote: "a""b" in the text gives the
                            // cell a"b.
                            cell.push_back('"');
                            continue;
                        }
                        break;
                    }
                    // Only the line feed counts, so a CR LF inside quotes is one line; both bytes
                    // stay in the cell.
                    if (c == '\n') ++m_line;
                    cell.push_back(static_cast<char>(c));
                }
                if (!EndsCell(m_input.Peek())) {
                    // The stray text is skipped up to the next cell end, so the cells after it
                    // keep their columns.
                    row.faults.push_back({m_line, where + ": expected a comma or a line end after the closing quote"});
                    while (!EndsCell(m_input.Peek())) m_input.Get();
                }
            } else {
                // Limits the report to one fault per cell, however many quotes it holds.
                bool quoteNoted = false;
                while (!EndsCell(m_input.Peek())) {
                    const int c = m_input.Get();
                    if (c == '"' && !quoteNoted) {
                        row.faults.push_back({m_line, where + ": a quote inside a cell that does not start with "
                                                              "one (quote the whole cell and double the quote)"});
                        quoteNoted = true;
                    }
                    cell.push_back(static_cast<char>(c));
                }
            }
            row.cells.push_back(std::move(cell));
            row.lines.push_back(cellLine);
            // Both branches above stop at a cell end, so this is a comma, a line end or the end of
            // the input. A comma always starts another cell: "a," gives two cells, the second
            // empty, even at the end of the input.
            const int end = m_input.Get();
            if (end == ',') continue;
            if (end == '\r') {
                if (m_input.Peek() == '\n')
                    m_input.Get();
                else
                    row.faults.push_back(
                        {m_line, where + ": a carriage return outside quotes must be followed by a line feed"});
            }
            ++m_line;
            return true;
        }
    }

private:
    InputStream& m_input;
    std::size_t m_line = 1;
    bool m_over = false;
};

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
        // The limit is tested before each digit is added, so the number cannot pass 10000009 and
        // the multiplication cannot overflow.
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
                // With six fixed columns, step1 becomes column 6 and step3 column 8.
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
        // Added for unknown and repeated columns too, so that `columns` stays parallel to the
        // row's cells.
        header.columns.push_back(column);
    }
    std::string missing;
    for (std::size_t c = 0; c < kFixedColumns.size(); ++c)
        if (seen.count(c) == 0) missing += std::string(missing.empty() ? "" : ", ") + kFixedColumns[c];
    if (!missing.empty())
        problems.Add("the header lacks the column(s) " + missing + " (expected " + kColumnList + ")",
                     Line(row.lines.empty() ? 1 : row.lines.front()));
    // Steps must run without a gap: a header with step1 and step3 but no step2 gets one fault, for
    // step2.
    for (std::size_t step = 1; step < header.steps; ++step)
        if (seen.count(kFixedColumns.size() + step - 1) == 0)
            problems.Add("the header: step" + std::to_string(header.steps) + " is given but step" +
                             std::to_string(step) + " is not",
                         Line(row.lines.front()));
    return header;
}

std::optional<std::int32_t> ParseInteger(const std::string& text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    // Refuses an empty text and a lone "-". At most 12 characters are taken, so the sum below fits
    // 64 bits; the longest plain value, -2147483648, needs 11.
    if (i == text.size() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    // Checked after the sign is applied, since -2147483648 is in range while 2147483648 is not.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

void ReadKnowledgeBaseCsv(InputStream& input, CsvFormulas formulas, RecordReceiver& receiver, InputProblems& faults) {
    InputProblems& problems = faults;
    RowReader rows(input);
    const auto quoting = [&problems](const Row& row) {
        for (const auto& [line, fault] : row.faults) problems.Add(fault, Line(line));
    };
    Row row;
    if (!rows.Next(row)) {
        problems.Add(std::string("no header row (expected ") + kColumnList + ")", Line(1));
        return;
    }
    // Without a sound header no row can be read.
    const std::size_t atHeader = problems.Count();
    quoting(row);
    if (row.unfinished) return;
    const Header header = ReadHeader(row, problems);
    if (problems.Count() != atHeader) return;

    while (rows.Next(row)) {
        quoting(row);
        // Nothing follows an unfinished row: the next call to Next returns false and ends the
        // loop.
        if (row.unfinished) continue;
        const std::size_t line = row.lines.front();
        // A longer row would index past header.columns. A shorter one is accepted, and the columns
        // it lacks stay empty.
        if (row.cells.size() > header.columns.size()) {
            problems.Add(std::to_string(row.cells.size()) + " cells, more than the header's " +
                             std::to_string(header.columns.size()),
                         Line(line));
            continue;
        }
        const std::size_t before = problems.Count();
        std::vector<std::string> fixed(kFixedColumns.size());
        std::vector<std::string> steps(header.steps);
        // Starts as the row's line, so a fault in a column the row is too short to hold still has
        // a place.
        std::vector<std::size_t> lines(kFixedColumns.size(), line);
        for (std::size_t cell = 0; cell < row.cells.size(); ++cell) {
            // Holds a value for every cell, because a header with an unknown or repeated column
            // has already ended the reading.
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
            // Done before the code is checked and claimed, so duplicates are found on the decoded
            // text. The kind and model_type cells are parsed as written.
            for (const Column column : {kCode, kTitle, kModel, kDescription})
                fixed[column] = UnescapedFormula(fixed[column]);
            for (std::string& step : steps) step = UnescapedFormula(step);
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
        // Only empty steps at the end were dropped: the cells "a", "", "b", "" leave three steps,
        // the second empty, so later steps keep their numbers.
        record.vecResolve = std::move(steps);
        if (record.strErrorCode.empty()) {
            fault(kCode, "the code is empty");
        } else if (TEVOIsReservedName(record.strErrorCode)) {
            fault(kCode, Named(record.strErrorCode) + " is the name of an index section");
        } else {
            // The code is claimed even when another field of the row is at fault, so a later row
            // that repeats it is still reported.
            const std::optional<std::string> earlier =
                receiver.Claim(record.strErrorCode, "line " + std::to_string(line));
            if (earlier) fault(kCode, Named(record.strErrorCode) + " is used already on " + *earlier);
        }
        if (problems.Count() != before) continue;
        receiver.Error(record, "", TextPosition{line, 0});
    }
}

}  // namespace tevo::tool
