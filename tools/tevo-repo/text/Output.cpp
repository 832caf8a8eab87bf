/*
 * Renders records and functions as plain text: a single one as labelled fields, several as a
 * listing. The layout steers both: at width 0 a listing is tab-separated and values keep their own
 * line breaks, otherwise tables are fitted and values wrapped to the terminal. Stored text is made
 * printable before it is measured, so that its escapes count in the widths. Measuring, cutting and
 * wrapping share one UTF-8 decoder and the layout's width function, so they agree on where a
 * character ends and what it takes. The sequences for bold stay out of the width calculations, as
 * they take no columns.
 */
#include "text/Output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tevo::tool {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The named error kinds, indexed by their value.
constexpr std::array<const char*, 6> kKindNames = {
    "unspecified", "hardware", "software", "communication", "operation", "maintenance"};

// The columns that the last column of a listing keeps before the others are
// cut.
constexpr std::size_t kLastColumnRoom = 20;

// The width of the labels of FormatError and FormatFunction.
constexpr std::size_t kLabelWidth = 13;

void AppendHexByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

// A continuation byte has the bits 10xxxxxx, so the mask keeps only the top two.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kPlain = "\x1b[0m";
constexpr const char* kEllipsis = "\u2026";

// The code point that starts at `at` and the bytes it takes; a byte of
// ill-formed UTF-8 counts as U+FFFD, the replacement character, one byte long.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
    const std::size_t length = Utf8SequenceLength(text, at);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 0) return {U'\uFFFD', 1};
    if (length == 1) return {byte(0), 1};
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t code = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
    return {code, length};
}

// The longest start of `text` that takes at most `columns` columns, with the
// marks that combine with its last character. At least one character when
// `atLeastOne`, so that a character wider than the room still moves on.
std::string_view Prefix(std::string_view text, std::size_t columns,
                        CharacterWidthFunction characterWidth, bool atLeastOne = false) {
    std::size_t i = 0;
    std::size_t used = 0;
    while (i < text.size()) {
        const auto [code, length] = DecodeAt(text, i);
        const std::size_t width = characterWidth(code);
        // A character of width 0 passes this test even when the room is used up, which is how
        // combining marks stay with their base character.
        if (used + width > columns && !(atLeastOne && i == 0)) break;
        used += width;
        i += length;
    }
    return text.substr(0, i);
}

std::string RightTrimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The width is in columns, not bytes, so that cells with characters beyond ASCII still line up. A
// text that is already wider comes back uncut.
std::string Padded(std::string text, std::size_t width, CharacterWidthFunction characterWidth) {
    const std::size_t have = DisplayWidth(text, characterWidth);
    if (have < width) text.append(width - have, ' ');
    return text;
}

// `text` cut to `width` columns, with "…" marking a cut.
std::string Truncated(const std::string& text, std::size_t width,
                      CharacterWidthFunction characterWidth) {
    if (DisplayWidth(text, characterWidth) <= width) return text;
    // Without this return, width - 1 below would wrap around to a huge number and nothing would be
    // cut.
    if (width == 0) return std::string();
    // One column is set aside for the ellipsis: "Overheating" cut to 6 columns gives "Overh…".
    return std::string(Prefix(text, width - 1, characterWidth)) + kEllipsis;
}

std::string Bold(const std::string& text, const Layout& layout) {
    return layout.colour && !text.empty() ? kBold + text + kPlain : text;
}

// `text` in lines of at most `width` columns on a terminal; as its own lines
// elsewhere.
std::vector<std::string> Lines(std::string_view text, std::size_t width, const Layout& layout) {
    if (layout.width > 0) return Wrap(text, width, layout.characterWidth);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // At the last line find gives npos, which min turns into the end of the text. An empty
        // text gives one empty line, and a newline at the end gives an empty line after it, so
        // callers get at least one line.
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
    // Comparing before subtracting keeps the unsigned difference from wrapping around. With a lead
    // of 13, a terminal of 80 columns leaves 67; one of 20 leaves the minimum of 10, and lines
    // then run past the edge.
    return layout.width > lead + kNarrowest ? layout.width - lead : kNarrowest;
}

// "Label:      value", the value beneath itself on further lines.
void AppendField(std::string& out, const std::string& label, const std::string& value,
                 const Layout& layout) {
    const std::vector<std::string> lines =
        Lines(Printable(value), Beside(layout, kLabelWidth), layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // Trimming turns an empty line within the value into a truly empty line rather than a
            // row of blanks.
            out += RightTrimmed(std::string(kLabelWidth, ' ') + lines[i]) + "\n";
            continue;
        }
        // The padding is worked out from the bare label, since the bold sequences would count as
        // characters: "Kind" and its colon take 5, so 8 blanks follow. The min keeps the
        // subtraction from going below zero for a label longer than the column.
        const std::string padding(kLabelWidth - std::min(kLabelWidth, label.size() + 1), ' ');
        out += RightTrimmed(Bold(label + ":", layout) + padding + lines[i]) + "\n";
    }
}

// A field of a tab-separated record: Printable, with tab, newline, carriage
// return and backslash escaped so that the record stays one line.
std::string TabSeparatedField(std::string_view text) {
    // Escaping has to come before Printable, which would turn a tab into a blank and let a newline
    // split the record. The escapes written here are printable ASCII and pass through it
    // unchanged. As stored backslashes are doubled, a reader can tell them from the \xHH that
    // Printable adds.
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

// FormatRecords uses only the header of a column; FormatTable also pads on the left where
// alignRight is set and narrows a column where cuttable is set.
struct Column {
    std::string header;
    bool alignRight;
    bool cuttable;  // the first column is never cut
};

// The header and one tab-separated line per row.
std::string FormatRecords(const std::vector<Column>& columns,
                          const std::vector<std::vector<std::string>>& rows, const Layout& layout) {
    std::string header;
    for (const auto& column : columns) header += (header.empty() ? "" : "\t") + column.header;
    std::string out = Bold(header, layout) + "\n";
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += (c == 0 ? "" : "\t") + TabSeparatedField(row[c]);
        out += line + "\n";
    }
    return out;
}

// A header and rows of cells fitted to the terminal's width: while the
// lines would be wider, the last column loses a column down to
// kLastColumnRoom, then the widest cuttable column (down to its header's
// width). The first column takes at most a third of the width;
// a first cell wider than that goes on a line of its own, the rest of its
// row on the next line, so that names are never cut. No rows: the header
// and `emptyNote`.
std::string FormatTable(const std::vector<Column>& columns,
                        std::vector<std::vector<std::string>> rows, const Layout& layout,
                        const char* emptyNote) {
    const CharacterWidthFunction characterWidth = layout.characterWidth;
    const std::size_t count = columns.size();
    for (auto& row : rows)
        for (auto& cell : row) {
            // This must precede the measuring below, as an escape is wider than the byte it stands
            // for. Newlines, which Printable keeps, become blanks because a table row has to stay
            // on one line.
            cell = Printable(cell);
            std::replace(cell.begin(), cell.end(), '\n', ' ');
        }
    std::vector<std::size_t> widths(count);
    std::vector<std::size_t> narrowest(count);
    for (std::size_t c = 0; c < count; ++c) {
        narrowest[c] = DisplayWidth(columns[c].header, characterWidth);
        widths[c] = narrowest[c];
        // Each row needs a cell for each column, as cells are read by column index without a
        // check.
        for (const auto& row : rows) widths[c] = std::max(widths[c], DisplayWidth(row[c], characterWidth));
    }
    // On 80 columns the first column gets at most 26, or the width of its header if that is more.
    // Longer first cells do not widen it; they are handled row by row below.
    widths[0] = std::min(widths[0], std::max(narrowest[0], layout.width / 3));
    // Two blanks stand between neighbouring columns. There must be at least one column, or count -
    // 1 would wrap around.
    std::size_t total = 2 * (count - 1);
    for (const std::size_t width : widths) total += width;
    const std::size_t last = count - 1;
    const std::size_t lastRoom = std::max(narrowest[last], kLastColumnRoom);
    // Each pass takes one column of width away, so the loop ends when the lines fit or nothing can
    // shrink. With widths 10, 13, 12 and 60 and 6 blanks between, the total is 101; on 80 columns
    // the last goes from 60 to 39 and the others keep their width.
    while (total > layout.width) {
        // The value count means that no column can shrink. Of equally wide columns the rightmost
        // is chosen, because the comparison is >=.
        std::size_t widest = count;
        for (std::size_t c = 1; c < count; ++c)
            if (columns[c].cuttable && widths[c] > narrowest[c] &&
                (widest == count || widths[c] >= widths[widest]))
                widest = c;
        // The last column goes first while it is above its reserved room. Once there, it competes
        // with the others by width and may still shrink to its header.
        if (columns[last].cuttable && widths[last] > lastRoom) widest = last;
        // With each cuttable column at its header's width, the lines are left wider than the
        // terminal.
        if (widest == count) break;
        --widths[widest];
        --total;
    }

    const auto cell = [&](const std::string& text, std::size_t c) {
        // For the first column this cuts nothing: its width is at least that of its header, and a
        // row's first cell is placed here only when it fits.
        const std::string cut = Truncated(text, widths[c], characterWidth);
        if (!columns[c].alignRight) return Padded(cut, widths[c], characterWidth);
        const std::size_t have = DisplayWidth(cut, characterWidth);
        return std::string(widths[c] - std::min(widths[c], have), ' ') + cut;
    };
    const auto line = [&](const std::vector<std::string>& cells, bool firstInline) {
        // When the first cell has had its own line, blanks fill its place, so that the other cells
        // stay under their headers.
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
            // The long name gets the full width of the terminal and is wrapped there, not cut with
            // an ellipsis.
            for (const std::string& part : Wrap(row[0], layout.width, characterWidth))
                out += part + "\n";
            out += line(row, false) + "\n";
        } else {
            out += line(row, true) + "\n";
        }
    }
    return out;
}

std::string FormatListing(const std::vector<Column>& columns,
                          std::vector<std::vector<std::string>> rows, const Layout& layout,
                          const char* emptyNote) {
    // Records leave out emptyNote, so with no rows a program reading the output finds just the
    // header line.
    if (layout.width == 0) return FormatRecords(columns, rows, layout);
    return FormatTable(columns, std::move(rows), layout, emptyNote);
}

}  // namespace

// Gives the length in bytes, 1 to 4, of the well-formed character at `at`, or 0 if there is none.
// The lead byte sets the number of continuation bytes and the range of the first one; the later
// ones may be anything from 80 to BF. `at` must lie within the text, as its byte is read
// unchecked.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    unsigned char low = 0x80;   // the range of the first continuation byte
    unsigned char high = 0xBF;
    // C0 and C1 are left out, since they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
    } else if (c == 0xE0) {
        extra = 2;
        low = 0xA0;  // no overlong forms
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        extra = 2;
    } else if (c == 0xED) {
        extra = 2;
        high = 0x9F;  // no surrogates
    } else if (c == 0xF0) {
        extra = 3;
        // F0 followed by 80 to 8F would encode a code point below U+10000, which belongs in three
        // bytes or fewer.
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        extra = 3;
    } else if (c == 0xF4) {
        extra = 3;
        high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // This comes before the continuation bytes are read, so that a character cut off at the end of
    // the text is not read past it: E2 80 alone has 2 bytes left and needs 3.
    if (text.size() - at <= extra) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k <= extra; ++k)
        if (!IsContinuation(byte(at + k))) return 0;
    return extra + 1;
}

std::string EscapeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // The backslash is tested before the printable range, which contains it; otherwise it
        // would go out single and look like the start of an escape.
        if (ch == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(ch);
        } else {
            AppendHexByte(out, byte);
        }
    }
    return out;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out.push_back('\n');
            ++i;
            continue;
        }
        if (byte == '\t') {
            out.push_back(' ');
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        // C0 controls, DEL, and the C1 controls U+0080..U+009F (C2 80..C2 9F).
        const bool control = byte < 0x20 || byte == 0x7F ||
                             (length == 2 && byte == 0xC2 &&
                              static_cast<unsigned char>(text[i + 1]) < 0xA0);
        // Stepping one byte past ill-formed input, not more, lets a valid character right after it
        // be kept. A control is escaped over its full length, which is two bytes for C1.
        if (length == 0 || control) {
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k)
                AppendHexByte(out, static_cast<unsigned char>(text[i + k]));
            i += bytes;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Under this function widths become counts of code points, with combining marks counted too.
std::size_t OneColumn(char32_t) { return 1; }

std::size_t DisplayWidth(std::string_view text, CharacterWidthFunction characterWidth) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = DecodeAt(text, i);
        columns += characterWidth(code);
        i += length;
    }
    return columns;
}

// Fills lines greedily, one newline-separated paragraph at a time. Words are split at blanks and
// joined again by a single one, so indentation and runs of blanks are lost. At width 10 "check the
// lamp" gives "check the" and "lamp", since 9 + 1 + 4 is more than 10.
std::vector<std::string> Wrap(std::string_view text, std::size_t width,
                              CharacterWidthFunction characterWidth) {
    // A width of 0 counts as 1, so that there is room to place something.
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t lineWidth = 0;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            if (paragraph[pos] == ' ') {
                ++pos;
                continue;
            }
            const std::size_t wordEnd = std::min(paragraph.find(' ', pos), paragraph.size());
            std::string_view word = paragraph.substr(pos, wordEnd - pos);
            pos = wordEnd;
            std::size_t wordWidth = DisplayWidth(word, characterWidth);
            if (!line.empty() && lineWidth + 1 + wordWidth <= width) {
                line += ' ';
                line += word;
                lineWidth += 1 + wordWidth;
                continue;
            }
            if (!line.empty()) lines.push_back(std::move(line));
            // After the move the content of the string is unspecified, so it is cleared before it
            // is used again.
            line.clear();
            // A word wider than a whole line is broken by columns: at width 4 "abcdefghij" gives
            // "abcd" and "efgh", and "ij" starts a line that the next word may join. Prefix must
            // return at least one character here, or a character wider than the line would keep
            // the loop going forever.
            while (wordWidth > width) {
                const std::string_view head = Prefix(word, width, characterWidth, true);
                lines.emplace_back(head);
                word.remove_prefix(head.size());
                wordWidth = DisplayWidth(word, characterWidth);
            }
            line = std::string(word);
            lineWidth = wordWidth;
        }
        // This also runs for a paragraph without words, so that blank lines in the text are kept
        // and an empty text gives one empty line.
        lines.push_back(std::move(line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::string KindName(std::int32_t kind) {
    if (kind >= 0 && static_cast<std::size_t>(kind) < kKindNames.size()) return kKindNames[kind];
    return std::to_string(kind);
}

std::optional<std::int32_t> ParseKind(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (lower == kKindNames[i]) return static_cast<std::int32_t>(i);
    // An empty text would otherwise pass the checks below as the number 0, because strtoll stops
    // exactly at its end.
    if (lower.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(lower.c_str(), &end, 10);
    // The whole text must be used up and the value must fit in 32 bits: "12x" and "3000000000" are
    // both refused.
    if (errno != 0 || end != lower.c_str() + lower.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string FormatError(const _TEVOREPOSITORY_INFO& record, const Layout& layout) {
    const auto kind = static_cast<std::int32_t>(record.eErrorKind);
    // A named kind shows its number as well, "hardware (1)"; a kind without a name shows the
    // number once, not as "7 (7)".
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
    // The digits of the highest step number set the indent for the whole list, so that the steps
    // align. With 12 steps the indent is 6, and step 3 gets three blanks before "3. ", which also
    // makes 6.
    const std::size_t digits = std::to_string(record.vecResolve.size()).size();
    const std::size_t indent = 2 + digits + 2;  // "  12. "
    for (std::size_t i = 0; i < record.vecResolve.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string lead = std::string(2 + digits - number.size(), ' ') + number + ". ";
        const std::vector<std::string> lines =
            Lines(Printable(record.vecResolve[i]), Beside(layout, indent), layout);
        for (std::size_t k = 0; k < lines.size(); ++k)
            out += RightTrimmed((k == 0 ? lead : std::string(indent, ' ')) + lines[k]) + "\n";
    }
    return out;
}

std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records,
                               const Layout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records.size());
    // The cells must follow the order of the columns given below, as they are matched by position
    // alone.
    for (const auto& record : records)
        rows.push_back({record.strErrorCode, KindName(static_cast<std::int32_t>(record.eErrorKind)),
                        record.strModelName, record.strTitle});
    return FormatListing({{"CODE", false, false}, {"KIND", false, true}, {"MODEL", false, true},
                          {"TITLE", false, true}},
                         std::move(rows), layout, "no records");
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

std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions,
                                  const Layout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(functions.size());
    for (const auto& function : functions)
        rows.push_back({function.strFunctionName, std::to_string(function.nFunctionType),
                        std::to_string(function.nUseCount), function.strTitle});
    // The two number columns are right-aligned and never cut, since a shortened number would
    // mislead; on a narrow terminal only the title gives way, down to the width of its header.
    return FormatListing({{"NAME", false, false}, {"TYPE", true, false}, {"USES", true, false},
                          {"TITLE", false, true}},
                         std::move(rows), layout, "no functions");
}

}  // namespace tevo::tool
