/*
 * Lays out rows as a table and passes the text to a sink, in one of two ways chosen by the
 * layout's width. At width zero the header and each row go out at once as tab-separated lines.
 * Otherwise rows are held until there are kWidthSample of them or Finish is called; Fit then sets
 * the column widths, writes the header and the held rows, and later rows follow directly in those
 * widths. Finish must therefore be called after the last row. Once the sink returns false, m_open
 * stays false and nothing more is sent.
 */
#include "text/Table.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "text/DisplayWidth.h"
#include "text/Escaping.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// The columns that the last column of a table keeps before the others are
// cut.
constexpr std::size_t kLastColumnRoom = 20;

constexpr const char* kEllipsis = "\u2026";

std::string Padded(std::string text, std::size_t width, CharacterWidthFunction characterWidth) {
    const std::size_t have = DisplayWidth(text, characterWidth);
    if (have < width) text.append(width - have, ' ');
    return text;
}

// `text` cut to `width` columns, with "…" marking a cut.
std::string Truncated(const std::string& text, std::size_t width, CharacterWidthFunction characterWidth) {
    // The zero case must come before `width - 1`, which would wrap round. One column is kept for
    // the mark, so a width of 10 leaves 9 for the text.
    if (DisplayWidth(text, characterWidth) <= width) return text;
    if (width == 0) return std::string();
    return std::string(FittingPrefix(text, width - 1, characterWidth)) + kEllipsis;
}

// Appends a cell of a tab-separated record to `out`: Printable, with tab,
// newline, carriage return and backslash escaped so that the record stays
// one line. Those four are ASCII, so the text between them is Printable on
// its own as it would be within the whole.
void AppendTabSeparatedField(std::string& out, std::string_view text) {
    // Each round copies the run up to the next special character and then writes that character's
    // escape; a run that reaches the end finishes the text.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t special = at;
        while (special < text.size() && text[special] != '\\' && text[special] != '\t' && text[special] != '\n' &&
               text[special] != '\r')
            ++special;
        AppendPrintable(out, text.substr(at, special - at));
        if (special == text.size()) break;
        switch (text[special]) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += "\\r"; break;
        }
        at = special + 1;
    }
}

}  // namespace

TableWriter::TableWriter(std::vector<TableColumn> columns, const Layout& layout, const char* emptyNote, Sink sink)
    : m_columns(std::move(columns)), m_layout(layout), m_emptyNote(emptyNote), m_sink(std::move(sink)) {
    // Tab-separated output needs no widths, so its header is written right away, even when no row
    // follows.
    if (m_layout.width == 0) {
        std::string header;
        for (const auto& column : m_columns) header += (header.empty() ? "" : "\t") + column.header;
        m_open = m_sink(Bold(header, m_layout) + "\n");
    }
}

// Rows still held are dropped here, not written; only Finish writes them.
TableWriter::~TableWriter() = default;

bool TableWriter::Add(std::vector<std::string> row) {
    if (!m_open) return false;
    if (m_layout.width == 0) {
        m_line.clear();
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) m_line.push_back('\t');
            AppendTabSeparatedField(m_line, row[c]);
        }
        m_line.push_back('\n');
        return m_open = m_sink(m_line);
    }
    for (auto& cell : row) {
        // Done before the row is held or measured, so that Fit sees the text as printed and each
        // cell stays on one line.
        cell = Printable(cell);
        std::replace(cell.begin(), cell.end(), '\n', ' ');
    }
    ++m_rows;
    if (m_fitted) return m_open = m_sink(FittedRow(row));
    m_held.push_back(std::move(row));
    if (m_held.size() >= kWidthSample) Fit();
    return m_open;
}

bool TableWriter::Add(const std::string_view* cells, std::size_t count) {
    if (!m_open) return false;
    // On a terminal the row may be held beyond this call, so the views are copied into strings.
    // The tab-separated path below writes straight from the views.
    if (m_layout.width != 0) return Add(std::vector<std::string>(cells, cells + count));
    m_line.clear();
    for (std::size_t c = 0; c < count; ++c) {
        if (c > 0) m_line.push_back('\t');
        AppendTabSeparatedField(m_line, cells[c]);
    }
    m_line.push_back('\n');
    return m_open = m_sink(m_line);
}

void TableWriter::Finish() {
    // Fewer rows than the sample have not been fitted yet. With no rows at all this writes the
    // header alone, and the note follows it.
    if (m_layout.width != 0 && !m_fitted) Fit();
    if (m_open && m_layout.width != 0 && m_rows == 0) m_open = m_sink(std::string(m_emptyNote) + "\n");
}

// SearchResultsWriter::Fit uses this too, so a change here also moves the columns of search
// results. It needs at least one column, and one entry per column in both width lists.
std::vector<std::size_t> FitColumnWidths(const std::vector<TableColumn>& columns, std::vector<std::size_t> widths,
                                         const std::vector<std::size_t>& narrowest, std::size_t width) {
    const std::size_t count = columns.size();
    // The first column is never cut, only limited to a third of the width or its header if wider:
    // at width 80 it gets at most 26. FittedRow deals with longer cells.
    widths[0] = std::min(widths[0], std::max(narrowest[0], width / 3));
    std::size_t total = 2 * (count - 1);
    for (const std::size_t each : widths) total += each;
    const std::size_t last = count - 1;
    const std::size_t lastRoom = std::max(narrowest[last], kLastColumnRoom);
    // Takes away one column at a time, from the last column first while it is above its room.
    // Widths of 10, 10, 20 and 60 with 6 for gaps make 106: at width 80 the last drops to 34; at
    // 50 it drops to 20, then the last two shrink in turn to 12 each.
    while (total > width) {
        std::size_t widest = count;
        for (std::size_t c = 1; c < count; ++c)
            if (columns[c].cuttable && widths[c] > narrowest[c] && (widest == count || widths[c] >= widths[widest]))
                widest = c;
        if (columns[last].cuttable && widths[last] > lastRoom) widest = last;
        // Nothing more can be narrowed, so the table stays wider than the terminal; without this
        // the loop would not end.
        if (widest == count) break;
        --widths[widest];
        --total;
    }
    return widths;
}

void TableWriter::Fit() {
    const CharacterWidthFunction characterWidth = m_layout.characterWidth;
    const std::size_t count = m_columns.size();
    std::vector<std::size_t> widths(count);
    std::vector<std::size_t> narrowest(count);
    for (std::size_t c = 0; c < count; ++c) {
        // The header's width is both the starting width and the lower limit, so headers are not
        // cut.
        narrowest[c] = DisplayWidth(m_columns[c].header, characterWidth);
        widths[c] = narrowest[c];
        for (const auto& row : m_held) widths[c] = std::max(widths[c], DisplayWidth(row[c], characterWidth));
    }
    m_widths = FitColumnWidths(m_columns, std::move(widths), narrowest, m_layout.width);
    m_fitted = true;

    std::vector<std::string> header;
    for (const auto& column : m_columns) header.push_back(column.header);
    m_open = m_sink(Bold(Line(header, true), m_layout) + "\n");
    for (const auto& row : m_held) {
        if (!m_open) break;
        m_open = m_sink(FittedRow(row));
    }
    m_held.clear();
    // No row is held again after fitting, so the memory is given back.
    m_held.shrink_to_fit();
}

std::string TableWriter::Cell(const std::string& text, std::size_t c) const {
    const CharacterWidthFunction characterWidth = m_layout.characterWidth;
    const std::size_t width = m_widths[c];
    const std::string cut = Truncated(text, width, characterWidth);
    if (!m_columns[c].alignRight) return Padded(cut, width, characterWidth);
    const std::size_t have = DisplayWidth(cut, characterWidth);
    // The min keeps the subtraction from wrapping round. "42" in a width of 5 gets three blanks
    // before it.
    return std::string(width - std::min(width, have), ' ') + cut;
}

std::string TableWriter::Line(const std::vector<std::string>& cells, bool firstInline) const {
    // The blanks keep the other cells in their columns when the first cell has already been
    // written above.
    std::string text = firstInline ? Cell(cells[0], 0) : std::string(m_widths[0], ' ');
    for (std::size_t c = 1; c < m_columns.size(); ++c) text += "  " + Cell(cells[c], c);
    return RightTrimmed(text);
}

std::string TableWriter::FittedRow(const std::vector<std::string>& row) const {
    if (DisplayWidth(row[0], m_layout.characterWidth) <= m_widths[0]) return Line(row, true) + "\n";
    std::string out;
    // A first cell too wide for its column is written whole on lines of its own, wrapped to the
    // full terminal width, and the other cells go on the line below.
    for (const std::string& part : Wrap(row[0], m_layout.width, m_layout.characterWidth)) out += part + "\n";
    return out + Line(row, false) + "\n";
}

std::string FormatTable(const std::vector<TableColumn>& columns, std::vector<std::vector<std::string>> rows,
                        const Layout& layout, const char* emptyNote) {
    std::string out;
    TableWriter writer(columns, layout, emptyNote, [&out](std::string_view text) {
        out.append(text);
        return true;
    });
    for (auto& row : rows) writer.Add(std::move(row));
    writer.Finish();
    return out;
}

}  // namespace tevo::tool
