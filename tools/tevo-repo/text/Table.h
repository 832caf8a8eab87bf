// Table.h - rows of cells under a header, laid out for where they go: fitted
// to a terminal's width, or as tab-separated records for a pipe or file.
#ifndef TEVO_TOOL_TEXT_TABLE_H
#define TEVO_TOOL_TEXT_TABLE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Layout.h"

namespace tevo::tool {

struct TableColumn {
    std::string header;
    bool alignRight;
    bool cuttable;  // the first column is never cut
};

// The widths of `columns` on a line of `width` columns, as FormatTable fits
// them: `widest` holds the widest cell of each column (the header counts
// too), `narrowest` the width below which no column is cut (its header's).
// The first column takes at most a third of the width (at least its
// header's); while the line (cells two blanks apart) is wider, the last
// column loses a column down to 20 or its narrowest, then the widest other
// cuttable one down to its narrowest.
std::vector<std::size_t> FitColumnWidths(const std::vector<TableColumn>& columns, std::vector<std::size_t> widest,
                                         const std::vector<std::size_t>& narrowest, std::size_t width);

// A header and one line per row (each row one cell per column).
//
// On a terminal the columns are fitted to its width: while the lines would
// be wider, the last column loses a column down to 20 (or its header's
// width), then the widest cuttable column down to its header's width, a cut
// cell ending in "…". The first column takes at most a third of the width;
// a first cell wider than that goes on lines of its own, the rest of its row
// on the next line, so that names are never cut. A newline inside a cell is
// shown as a blank. No rows: the header and the line `emptyNote`.
//
// Otherwise one row per line and nothing cut: the cells separated by a tab,
// without padding, beneath the header line. Inside a cell a tab is written
// as \t, a newline as \n, a carriage return as \r and a backslash as a
// double backslash (other control bytes as \xHH, as Printable does), so
// that a line is always one row. No rows: the header line alone.
std::string FormatTable(const std::vector<TableColumn>& columns, std::vector<std::vector<std::string>> rows,
                        const Layout& layout, const char* emptyNote);

// FormatTable for rows that come one at a time, from a walk of any length:
// each line goes to the sink as soon as it can. On a terminal the widths are
// fitted to the first kWidthSample rows (held until then), so a table of no
// more rows comes out as FormatTable's; a later cell that is wider is cut,
// or, in the first column, put on lines of its own.
class TableWriter {
public:
    // Takes text to print; returns false when nobody reads it any more.
    using Sink = std::function<bool(std::string_view)>;
    static constexpr std::size_t kWidthSample = 1000;

    TableWriter(std::vector<TableColumn> columns, const Layout& layout, const char* emptyNote, Sink sink);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Adds a row (one cell per column). Returns false once the sink has
    // refused text, when the caller may stop.
    bool Add(std::vector<std::string> row);
    // Add for a row of `count` cells given as views, which a tab-separated
    // table writes without copying them.
    bool Add(const std::string_view* cells, std::size_t count);
    // Writes what is held: the rows held for fitting, or the header and the
    // empty note of a table without rows.
    void Finish();

private:
    void Fit();
    std::string Cell(const std::string& text, std::size_t column) const;
    std::string Line(const std::vector<std::string>& cells, bool firstInline) const;
    std::string FittedRow(const std::vector<std::string>& row) const;

    std::vector<TableColumn> m_columns;
    Layout m_layout;
    const char* m_emptyNote;
    Sink m_sink;
    bool m_open = true;
    std::size_t m_rows = 0;
    std::vector<std::vector<std::string>> m_held;
    std::vector<std::size_t> m_widths;  // of the columns, once fitted
    std::string m_line;                 // the tab-separated line being made
    bool m_fitted = false;
};

}  // namespace tevo::tool

#endif
