// Table.h - rows of cells under a header, laid out for where they go: fitted
// to a terminal's width, or as tab-separated records for a pipe or file.
#ifndef TEVO_TOOL_TEXT_TABLE_H
#define TEVO_TOOL_TEXT_TABLE_H

#include <string>
#include <vector>

#include "text/Layout.h"

namespace tevo::tool {

struct TableColumn {
    std::string header;
    bool alignRight;
    bool cuttable;  // the first column is never cut
};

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

}  // namespace tevo::tool

#endif
