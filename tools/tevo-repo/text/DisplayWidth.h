// DisplayWidth.h - how many columns a text takes on a terminal, counted
// character by character with a function that says the columns of one code
// point (platform/CharacterWidth.h has the tool's own; this file does not
// depend on it, so that it builds without the Unicode library).
#ifndef TEVO_TOOL_TEXT_DISPLAYWIDTH_H
#define TEVO_TOOL_TEXT_DISPLAYWIDTH_H

#include <cstddef>
#include <string_view>

namespace tevo::tool {

// The columns that one code point takes on a terminal.
using CharacterWidthFunction = std::size_t (*)(char32_t codePoint);

// One column for every code point.
std::size_t OneColumn(char32_t codePoint);

// Columns that `text` takes on a terminal: the sum of `characterWidth` over
// its code points; a byte of ill-formed UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text, CharacterWidthFunction characterWidth = OneColumn);

// The longest start of `text` that takes at most `columns` columns, with the
// marks that combine with its last character. At least one character when
// `atLeastOne`, so that a character wider than the room still moves on.
// The rows that `text` takes on a terminal `width` columns wide (at least
// 1): each line its columns divided by the width, rounded up, and an empty
// line one row.
std::size_t TerminalRows(std::string_view text, std::size_t width, CharacterWidthFunction characterWidth);

std::string_view FittingPrefix(std::string_view text, std::size_t columns, CharacterWidthFunction characterWidth,
                               bool atLeastOne = false);

}  // namespace tevo::tool

#endif
