/*
 * Lays out records and functions as plain text for reading: labelled blocks for a single one,
 * tables for lists, fitted to kLineWidth. Stored texts pass through Printable first, which makes
 * control characters and malformed bytes visible. Only then do Wrap, Truncated and Padded measure
 * them, since their column counts rely on valid UTF-8. Utf8SequenceLength decides what is
 * well-formed, here and for IsValidUtf8. KindName and ParseKind translate kinds through one shared
 * table.
 */
#include "Output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tevo::tool {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The named error kinds, indexed by their value.
constexpr std::array<const char*, 6> kKindNames = {
    "unspecified", "hardware", "software", "communication", "operation", "maintenance"};

// The width of the labels of FormatError and FormatFunction.
constexpr std::size_t kLabelWidth = 13;

// Writes two digits even for small values, so the byte 7 becomes \x07.
void AppendHexByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

// Continuation bytes have the top bits 10. ASCII and lead bytes do not, so counting the bytes that
// fail this test counts code points.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first `columns` code points of `text`.
std::string_view Prefix(std::string_view text, std::size_t columns) {
    std::size_t i = 0;
    std::size_t seen = 0;
    while (i < text.size()) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            // Stops only where the next code point starts, so the last one keeps all its bytes:
            // one column of C3 A9 61 gives the two bytes C3 A9.
            if (seen == columns) break;
            ++seen;
        }
        ++i;
    }
    return text.substr(0, i);
}

// Removes the padding of a last cell or of an empty value, so lines do not end in blanks.
std::string RightTrimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Pads by columns, not bytes, so that texts with multi-byte characters line up. A text that is too
// wide comes back uncut.
std::string Padded(std::string text, std::size_t width) {
    const std::size_t have = DisplayWidth(text);
    if (have < width) text.append(width - have, ' ');
    return text;
}

// `text` cut to `width` columns, with "..." marking a cut.
std::string Truncated(const std::string& text, std::size_t width) {
    if (DisplayWidth(text) <= width) return text;
    // With three columns or fewer the dots would leave no room for text, so the cut goes unmarked.
    // At width 6, "abcdefgh" becomes "abc...".
    if (width <= 3) return std::string(Prefix(text, width));
    return std::string(Prefix(text, width - 3)) + "...";
}

// "Label:      value", the value wrapped beneath itself.
void AppendField(std::string& out, const std::string& label, const std::string& value) {
    // Wrap returns at least one line, so an empty value still prints its label.
    const std::vector<std::string> lines = Wrap(Printable(value), kLineWidth - kLabelWidth);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string lead = i == 0 ? Padded(label + ":", kLabelWidth)
                                        : std::string(kLabelWidth, ' ');
        out += RightTrimmed(lead + lines[i]) + "\n";
    }
}

// The layout of one table column. FormatTable does not use maxWidth for the last column.
struct Column {
    std::string header;
    std::size_t maxWidth;  // a wider cell is cut, except in the first column
    bool alignRight;
};

// A header and rows of cells, every line within kLineWidth. The last column
// takes the room that is left. A first cell wider than its column goes on a
// line of its own, the rest of its row on the next line, so that names are
// never cut.
std::string FormatTable(const std::vector<Column>& columns,
                        const std::vector<std::vector<std::string>>& rows) {
    // Needs at least one column, and in each row a cell for every column, because both are indexed
    // without checks.
    const std::size_t count = columns.size();
    std::vector<std::size_t> widths(count);
    for (std::size_t c = 0; c + 1 < count; ++c) {
        std::size_t width = DisplayWidth(columns[c].header);
        for (const auto& row : rows) width = std::max(width, DisplayWidth(row[c]));
        // A column is as wide as its widest cell or header, up to its limit: with a limit of 24, a
        // widest code of 9 columns gives 9 and one of 30 gives 24.
        widths[c] = std::min(width, columns[c].maxWidth);
    }
    std::size_t used = 0;
    for (std::size_t c = 0; c + 1 < count; ++c) used += widths[c] + 2;
    // The comparison keeps the unsigned subtraction from wrapping round. Each earlier column also
    // takes a gap of 2, so limits of 24, 13 and 20 use up at most 63.
    widths[count - 1] = kLineWidth > used ? kLineWidth - used : 0;

    const auto cell = [&](const std::string& text, std::size_t c) {
        // Cutting before padding makes each cell exactly as wide as its column, which keeps the
        // columns aligned.
        const std::string cut = Truncated(text, widths[c]);
        if (!columns[c].alignRight) return Padded(cut, widths[c]);
        return std::string(widths[c] - std::min(widths[c], DisplayWidth(cut)), ' ') + cut;
    };
    const auto line = [&](const std::vector<std::string>& cells, bool firstInline) {
        // When the first cell stands on its own line, blanks take its place and the other cells
        // stay under their headers.
        std::string text = firstInline ? cell(cells[0], 0) : std::string(widths[0], ' ');
        for (std::size_t c = 1; c < count; ++c) text += "  " + cell(cells[c], c);
        return RightTrimmed(text) + "\n";
    };

    std::vector<std::string> header;
    for (const auto& column : columns) header.push_back(column.header);
    std::string out = line(header, true);
    for (const auto& row : rows) {
        if (DisplayWidth(row[0]) > widths[0]) {
            for (const std::string& part : Wrap(row[0], kLineWidth)) out += part + "\n";
            out += line(row, false);
        } else {
            out += line(row, true);
        }
    }
    return out;
}

}  // namespace

// Returns the length, 1 to 4, of the well-formed sequence starting at `at`, or 0 if there is none.
// `at` must lie inside the text. The lead byte sets how many bytes follow and, for E0, ED, F0 and
// F4, narrows the range of the first of them.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    unsigned char low = 0x80;   // the range of the first continuation byte
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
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
        // F0 followed by 80 to 8F would be an overlong form of a code point below U+10000.
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        extra = 3;
    } else if (c == 0xF4) {
        extra = 3;
        high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Catches a sequence cut off by the end of the text, before the reads below: E2 82 at the end
    // leaves 2 bytes where 3 are needed.
    if (text.size() - at <= extra) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k <= extra; ++k)
        if (!IsContinuation(byte(at + k))) return 0;
    return extra + 1;
}

// Works byte by byte and gives one line of pure ASCII: a line break becomes \x0a and an accented
// letter C3 A9 becomes \xc3\xa9. Doubling the backslash keeps a literal \x41 in the text distinct
// from an escaped byte.
std::string EscapeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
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

// Unlike EscapeBytes it keeps line breaks and valid UTF-8 and does not double backslashes, so its
// result is for reading, not for turning back. The result is valid UTF-8.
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
        // A tab's width depends on where it stands, which would upset the column counts, so it
        // becomes one blank.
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
        if (length == 0 || control) {
            // For a malformed sequence only one byte is escaped and the next is judged afresh, so
            // FF 41 gives \xffA and the good letter survives.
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

// Counts each code point as one column, whatever its width on screen.
std::size_t DisplayWidth(std::string_view text) {
    std::size_t columns = 0;
    for (const char ch : text)
        if (!IsContinuation(static_cast<unsigned char>(ch))) ++columns;
    return columns;
}

// Fills lines greedily. Blanks at the start of a paragraph are dropped and runs of them shrink to
// one; a line break in the text is kept. The result has at least one line, even for an empty text.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
    // With a width of 0, Prefix would return nothing, the word would not get shorter and the
    // splitting loop would not end.
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            if (paragraph[pos] == ' ') {
                ++pos;
                continue;
            }
            const std::size_t wordEnd = std::min(paragraph.find(' ', pos), paragraph.size());
            std::string_view word = paragraph.substr(pos, wordEnd - pos);
            pos = wordEnd;
            // The 1 is the joining blank: at width 10, "hello" and "world" need 11 columns and go
            // on separate lines.
            if (!line.empty() && DisplayWidth(line) + 1 + DisplayWidth(word) <= width) {
                line += ' ';
                line += word;
                continue;
            }
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            // Splits a word wider than a line: 25 columns at width 10 give two full lines, and the
            // remaining 5 stay in `line`, where the next word may join them.
            while (DisplayWidth(word) > width) {
                const std::string_view head = Prefix(word, width);
                lines.emplace_back(head);
                word.remove_prefix(head.size());
            }
            line = std::string(word);
        }
        // Also runs for an empty paragraph, which keeps blank lines: "a\n\nb" gives three lines.
        lines.push_back(std::move(line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::string KindName(std::int32_t kind) {
    // The sign is tested before the conversion to an unsigned index. A number outside the table is
    // returned as digits, which ParseKind reads back.
    if (kind >= 0 && static_cast<std::size_t>(kind) < kKindNames.size()) return kKindNames[kind];
    return std::to_string(kind);
}

std::optional<std::int32_t> ParseKind(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (lower == kKindNames[i]) return static_cast<std::int32_t>(i);
    // strtoll would read nothing from an empty text and leave `end` at its end, so the test below
    // would accept it as 0.
    if (lower.empty()) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(lower.c_str(), &end, 10);
    // The `end` test refuses trailing characters as in "3x"; the range is checked before the value
    // is narrowed to 32 bits.
    if (errno != 0 || end != lower.c_str() + lower.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string FormatError(const _TEVOREPOSITORY_INFO& record) {
    const auto kind = static_cast<std::int32_t>(record.eErrorKind);
    // KindName returning the bare number means the kind has no name. It then prints as "6", not "6
    // (6)", while a named one prints as "hardware (1)".
    const std::string kindText = KindName(kind) == std::to_string(kind)
                                     ? std::to_string(kind)
                                     : KindName(kind) + " (" + std::to_string(kind) + ")";
    std::string out;
    AppendField(out, "Code", record.strErrorCode);
    AppendField(out, "Title", record.strTitle);
    AppendField(out, "Model", record.strModelName);
    AppendField(out, "Kind", kindText);
    AppendField(out, "Model type", std::to_string(record.nModelType));
    AppendField(out, "Description", record.strDescription);
    if (record.vecResolve.empty()) {
        out += "Resolution:  none\n";
        return out;
    }
    out += "Resolution:\n";
    // The highest step number sets the width, so the numbers align on the right: with 12 steps,
    // step 9 gets three blanks in front and step 12 two.
    const std::size_t digits = std::to_string(record.vecResolve.size()).size();
    const std::size_t indent = 2 + digits + 2;  // "  12. "
    for (std::size_t i = 0; i < record.vecResolve.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string lead = std::string(2 + digits - number.size(), ' ') + number + ". ";
        const std::vector<std::string> lines =
            Wrap(Printable(record.vecResolve[i]), kLineWidth - indent);
        // Further lines of a step are indented to start under its text, not under its number.
        for (std::size_t k = 0; k < lines.size(); ++k)
            out += RightTrimmed((k == 0 ? lead : std::string(indent, ' ')) + lines[k]) + "\n";
    }
    return out;
}

std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records.size());
    for (const auto& record : records)
        rows.push_back({Printable(record.strErrorCode),
                        KindName(static_cast<std::int32_t>(record.eErrorKind)),
                        Printable(record.strModelName), Printable(record.strTitle)});
    // Printable keeps line breaks, and one inside a cell would tear the table row apart.
    for (auto& row : rows)
        for (auto& cell : row)
            std::replace(cell.begin(), cell.end(), '\n', ' ');
    return FormatTable({{"CODE", 24, false}, {"KIND", 13, false}, {"MODEL", 20, false},
                        {"TITLE", kLineWidth, false}},
                       rows);
}

std::string FormatFunction(const _TEVOFUNCTION_INFO& function) {
    std::string out;
    AppendField(out, "Name", function.strFunctionName);
    AppendField(out, "Title", function.strTitle);
    AppendField(out, "Type", std::to_string(function.nFunctionType));
    AppendField(out, "Use count", std::to_string(function.nUseCount));
    AppendField(out, "Description", function.strDescription);
    return out;
}

std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(functions.size());
    for (const auto& function : functions)
        rows.push_back({Printable(function.strFunctionName),
                        std::to_string(function.nFunctionType),
                        std::to_string(function.nUseCount), Printable(function.strTitle)});
    for (auto& row : rows)
        for (auto& cell : row)
            std::replace(cell.begin(), cell.end(), '\n', ' ');
    // A 32-bit type needs at most 11 columns (-2147483648) and a count from 0 up at most 10
    // (2147483647), so these limits do not cut them.
    return FormatTable({{"NAME", 24, false}, {"TYPE", 11, true}, {"USES", 10, true},
                        {"TITLE", kLineWidth, false}},
                       rows);
}

}  // namespace tevo::tool
