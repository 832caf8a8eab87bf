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
    if (DisplayWidth(text, characterWidth) <= width) return text;
    if (width == 0) return std::string();
    return std::string(FittingPrefix(text, width - 1, characterWidth)) + kEllipsis;
}

// A cell of a tab-separated record: Printable, with tab, newline, carriage
// return and backslash escaped so that the record stays one line.
std::string TabSeparatedField(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped.push_back(ch); break;
        }
    }
    return Printable(escaped);
}

// The header and one tab-separated line per row.
std::string TabSeparatedTable(const std::vector<TableColumn>& columns,
                              const std::vector<std::vector<std::string>>& rows, const Layout& layout) {
    std::string header;
    for (const auto& column : columns) header += (header.empty() ? "" : "\t") + column.header;
    std::string out = Bold(header, layout) + "\n";
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) line += (c == 0 ? "" : "\t") + TabSeparatedField(row[c]);
        out += line + "\n";
    }
    return out;
}

// The header and the rows fitted to the terminal's width (FormatTable).
std::string FittedTable(const std::vector<TableColumn>& columns, std::vector<std::vector<std::string>> rows,
                        const Layout& layout, const char* emptyNote) {
    const CharacterWidthFunction characterWidth = layout.characterWidth;
    const std::size_t count = columns.size();
    for (auto& row : rows)
        for (auto& cell : row) {
            cell = Printable(cell);
            std::replace(cell.begin(), cell.end(), '\n', ' ');
        }
    std::vector<std::size_t> widths(count);
    std::vector<std::size_t> narrowest(count);
    for (std::size_t c = 0; c < count; ++c) {
        narrowest[c] = DisplayWidth(columns[c].header, characterWidth);
        widths[c] = narrowest[c];
        for (const auto& row : rows) widths[c] = std::max(widths[c], DisplayWidth(row[c], characterWidth));
    }
    widths[0] = std::min(widths[0], std::max(narrowest[0], layout.width / 3));
    std::size_t total = 2 * (count - 1);
    for (const std::size_t width : widths) total += width;
    const std::size_t last = count - 1;
    const std::size_t lastRoom = std::max(narrowest[last], kLastColumnRoom);
    while (total > layout.width) {
        std::size_t widest = count;
        for (std::size_t c = 1; c < count; ++c)
            if (columns[c].cuttable && widths[c] > narrowest[c] && (widest == count || widths[c] >= widths[widest]))
                widest = c;
        if (columns[last].cuttable && widths[last] > lastRoom) widest = last;
        if (widest == count) break;
        --widths[widest];
        --total;
    }

    const auto cell = [&](const std::string& text, std::size_t c) {
        const std::string cut = Truncated(text, widths[c], characterWidth);
        if (!columns[c].alignRight) return Padded(cut, widths[c], characterWidth);
        const std::size_t have = DisplayWidth(cut, characterWidth);
        return std::string(widths[c] - std::min(widths[c], have), ' ') + cut;
    };
    const auto line = [&](const std::vector<std::string>& cells, bool firstInline) {
        std::string text = firstInline ? cell(cells[0], 0) : std::string(widths[0], ' ');
        for (std::size_t c = 1; c < count; ++c) text += "  " + cell(cells[c], c);
        return RightTrimmed(text);
    };

    std::vector<std::string> header;
    for (const auto& column : columns) header.push_back(column.header);
    std::string out = Bold(line(header, true), layout) + "\n";
    if (rows.empty()) out += std::string(emptyNote) + "\n";
    for (const auto& row : rows) {
        if (DisplayWidth(row[0], characterWidth) > widths[0]) {
            for (const std::string& part : Wrap(row[0], layout.width, characterWidth)) out += part + "\n";
            out += line(row, false) + "\n";
        } else {
            out += line(row, true) + "\n";
        }
    }
    return out;
}

}  // namespace

std::string FormatTable(const std::vector<TableColumn>& columns, std::vector<std::vector<std::string>> rows,
                        const Layout& layout, const char* emptyNote) {
    if (layout.width == 0) return TabSeparatedTable(columns, rows, layout);
    return FittedTable(columns, std::move(rows), layout, emptyNote);
}

}  // namespace tevo::tool
