// KnowledgeBaseCsv.h - the CSV form of a knowledge base's error records, for
// spreadsheet users: one row per record under a header row
//
//   code,title,model,description,kind,model_type,step1,step2,...
//
// with as many step columns as the record with the most steps needs.
//
// Writing: quoting as RFC 4180 has it (a cell holding a comma, a quote, a CR
// or an LF is quoted, a quote in it doubled), every row ends with CRLF, a
// line break inside a text is written as it is inside the quotes; kinds as
// their names where they have one (KindName in text/KindNames.h), else as
// numbers.
// The functions are not part of it. Reading the result and writing it again
// gives the same bytes.
//
// Reading: UTF-8 text, an optional UTF-8 byte order mark, rows ending with
// CRLF or LF, empty lines skipped. The columns may come in any order and any
// case; code, title, model, description, kind and model_type must be there,
// step1..stepN may; a row may have fewer cells than the header (the rest are
// empty) but not more. A kind is a name or a number, an empty kind or
// model_type is 0. The steps of a row are its step cells with the empty
// cells at the end dropped: an empty cell after the last step means "no
// more steps", so a last step that is an empty text cannot be written.
//
// Formulas: a spreadsheet runs a cell that begins with = + - or @ as a
// formula. With CsvFormulas::kEscaped, writing puts a ' before every text
// cell (code, title, model, description, steps) that begins with one of
// them, or with quotes and then one of them, and reading takes one ' off
// every text cell that begins with one or more quotes and then one of them;
// so reading what was written gives back every text byte for byte, also one
// that began with a quote. Kind and model_type cells are numbers or names
// and are never escaped.
#ifndef TEVO_TOOL_FORMATS_KNOWLEDGEBASECSV_H
#define TEVO_TOOL_FORMATS_KNOWLEDGEBASECSV_H

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/InputProblems.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

// How text cells that begin as a spreadsheet formula does are written and
// read: as they are, or escaped with a leading ' (above).
enum class CsvFormulas { kAsWritten, kEscaped };

// The columns that every CSV form of a knowledge base has, in the order in
// which export writes them; the step columns follow.
inline constexpr std::array<const char*, 6> kCsvFixedColumns = {"code",        "title", "model",
                                                                "description", "kind",  "model_type"};

// A text cell as CsvFormulas::kEscaped reads it: one ' taken off a cell that
// begins with one or more ' and then = + - or @; any other cell as it is.
std::string UnescapedFormula(const std::string& cell);

// The error records of the CSV text `text` (functions: none), each record's
// place its line, read by ReadKnowledgeBaseCsv (CsvRecordReader.h). Throws InputError with every fault, each with its
// line and the column's name: a quote that never closes (which ends the reading), a row with more cells than the
// header, a missing or unknown column, a bad kind or model_type, an empty code, a code that occurs twice or is an index
// section's name, a cell that is not UTF-8.
KnowledgeBase DecodeKnowledgeBaseCsv(const std::string& text, CsvFormulas formulas = CsvFormulas::kAsWritten);

// The CSV text of `base`'s error records. Throws InputError naming each
// record and field that CSV cannot hold: a text that is not UTF-8, a last
// step that is empty. When `formulaCodes` is given, it receives the codes of
// the records, in their order, that the text holds a cell of that a
// spreadsheet would run as a formula (none with kEscaped).
std::string EncodeKnowledgeBaseCsv(const KnowledgeBase& base, CsvFormulas formulas = CsvFormulas::kAsWritten,
                                   std::vector<std::string>* formulaCodes = nullptr);

// What the CSV form needs to know of all records before it writes the
// first, for an export that walks a knowledge base of any size: how many
// step columns, and whether every record can be written. Shown each record
// in order.
class CsvExportCheck {
public:
    void Check(const _TEVOREPOSITORY_INFO& record);
    // Throws InputError, as EncodeKnowledgeBaseCsv does, with every record
    // and field that CSV cannot hold.
    void ThrowIfAny() const;
    std::size_t Steps() const { return m_steps; }

private:
    InputProblems m_problems;
    std::size_t m_steps = 0;
    std::size_t m_index = 0;
};

// The header row for `steps` step columns, with its CRLF.
std::string KnowledgeBaseCsvHeader(std::size_t steps);

// EncodeKnowledgeBaseCsv a row at a time: the header for `steps` step
// columns when made, then a row per record, each given to `sink` (which
// returns false when nobody takes any more text).
class KnowledgeBaseCsvWriter {
public:
    using Sink = std::function<bool(std::string_view)>;
    KnowledgeBaseCsvWriter(Sink sink, std::size_t steps, CsvFormulas formulas);

    // A writer of rows only, for an export that reads each record once and
    // so learns the number of step columns as it goes: each row has as many
    // step cells as the most steps of the records added so far (Steps()),
    // so a row may have fewer than a later one. The header, made last, is
    // KnowledgeBaseCsvHeader(Steps()); CsvRowWidener gives the short rows
    // the cells they lack.
    static KnowledgeBaseCsvWriter Rows(Sink sink, CsvFormulas formulas);

    // Writes the record's row; `formula` tells whether a text cell of it
    // begins as a spreadsheet formula does. False once the sink refused text.
    bool Add(const _TEVOREPOSITORY_INFO& record, bool& formula);

    // How many step cells each row has now.
    std::size_t Steps() const { return m_steps; }

private:
    KnowledgeBaseCsvWriter(Sink sink, CsvFormulas formulas);

    Sink m_sink;
    std::size_t m_steps;
    CsvFormulas m_formulas;
    bool m_growing;  // Steps() grows to each record's steps
    bool m_open;
    std::string m_row;  // the row being made
};

// Rows that KnowledgeBaseCsvWriter wrote with fewer step cells than their
// header has columns, given in pieces of any size (a piece may end inside a
// row or a quoted cell): each row gets `cells` more empty cells, which is
// what the writer would have written for that header.
class CsvRowWidener {
public:
    explicit CsvRowWidener(std::size_t cells) : m_cells(cells, ',') {}
    // Appends `rows`, each widened, to `out`.
    void Widen(std::string_view rows, std::string& out);

private:
    std::string m_cells;    // the commas that each row end gets
    bool m_quoted = false;  // inside a quoted cell at the end of the last piece
};

}  // namespace tevo::tool

#endif
