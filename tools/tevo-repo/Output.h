// Output.h - plain-text forms of records and listings for an 80-column
// terminal, and the escaped form of the raw dump.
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

inline constexpr std::size_t kLineWidth = 80;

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

// Columns that `text` takes on a terminal: one per code point.
std::size_t DisplayWidth(std::string_view text);

// Breaks `text` into lines of at most `width` columns: at blanks where it
// can, inside a word that is longer than a line, and at every newline.
std::vector<std::string> Wrap(std::string_view text, std::size_t width);

// The name of an error kind ("hardware"), or its number for a kind that has
// no name.
std::string KindName(std::int32_t kind);

// Reads an error kind given by name (any case) or as a 32-bit number.
std::optional<std::int32_t> ParseKind(std::string_view text);

// A whole error record, labelled field by field, long texts wrapped and the
// resolution steps numbered.
std::string FormatError(const _TEVOREPOSITORY_INFO& record);

// A header and one line per record: code, kind, model, title.
std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records);

std::string FormatFunction(const _TEVOFUNCTION_INFO& function);

// A header and one line per function: name, type, use count, title.
std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions);

}  // namespace tevo::tool

#endif
