// Output.h - plain-text forms of records and listings, laid out for where
// they go (a terminal of some width, or a pipe or file), and the escaped
// form of the raw dump.
#ifndef TEVO_TOOL_OUTPUT_H
#define TEVO_TOOL_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"

namespace tevo::tool {

// The width of the help texts.
inline constexpr std::size_t kHelpWidth = 80;

// The columns that one code point takes on a terminal (CharacterWidth.h has
// the tool's own). Output.cpp does not depend on it, so that it can be
// compiled without the Unicode library.
using CharacterWidthFunction = std::size_t (*)(char32_t codePoint);

// One column for every code point.
std::size_t OneColumn(char32_t codePoint);

// How plain output is laid out.
struct Layout {
    // The columns of the terminal that the output goes to. 0: no terminal;
    // then nothing is wrapped or cut and listings are tab-separated records.
    std::size_t width = 0;
    // Labels and header lines in bold.
    bool colour = false;
    CharacterWidthFunction characterWidth = OneColumn;
};

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for
// ASCII), or 0 when the bytes there are not one: an overlong form, a
// surrogate, a code point above U+10FFFF, a stray or missing continuation.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// For the dump: every byte outside printable ASCII as \xHH (lowercase hex),
// the backslash as \\, everything else as it is.
std::string EscapeBytes(std::string_view text);

// For plain output: keeps printable ASCII, well-formed UTF-8 outside the
// control ranges, and newlines; a tab becomes a blank; every other byte (a
// control character, a byte of ill-formed UTF-8) becomes \xHH, so that no
// stored text can drive the terminal.
std::string Printable(std::string_view text);

// Columns that `text` takes on a terminal: the sum of `characterWidth` over
// its code points; a byte of ill-formed UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text, CharacterWidthFunction characterWidth = OneColumn);

// Breaks `text` into lines of at most `width` columns (as `characterWidth`
// counts them): at blanks where it can, inside a word that is longer than a
// line (never inside a character, and a character wider than the whole line
// gets a line of its own), and at every newline.
std::vector<std::string> Wrap(std::string_view text, std::size_t width,
                              CharacterWidthFunction characterWidth = OneColumn);

// The name of an error kind ("hardware"), or its number for a kind that has
// no name.
std::string KindName(std::int32_t kind);

// Reads an error kind given by name (any case) or as a 32-bit number.
std::optional<std::int32_t> ParseKind(std::string_view text);

// A whole error record, labelled field by field and the resolution steps
// numbered. On a terminal long texts are wrapped to its width; otherwise
// each text keeps its lines as they are.
std::string FormatError(const _TEVOREPOSITORY_INFO& record, const Layout& layout);

// A header and one line per record: code, kind, model, title.
//
// On a terminal the columns are fitted to its width: when the lines would be
// wider, the widest column after the first is cut (ending in "…") until they
// fit; a code too wide for its column is never cut but gets a line of its
// own. A newline inside a field is shown as a blank. An empty listing is the
// header and the line "no records".
//
// Otherwise one record per line and nothing cut: the fields separated by a
// tab, without padding, beneath the header line. Inside a field a tab is
// written as \t, a newline as \n, a carriage return as \r and a backslash
// as \\ (other control bytes as \xHH, as Printable does), so that a line is
// always one record. An empty listing is the header line alone.
std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records,
                               const Layout& layout);

// A whole function, labelled field by field, as FormatError does.
std::string FormatFunction(const _TEVOFUNCTION_INFO& function, const Layout& layout);

// A header and one line per function: name, type, use count, title; laid
// out as FormatErrorListing does ("no functions" for an empty one on a
// terminal).
std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions,
                                  const Layout& layout);

}  // namespace tevo::tool

#endif
