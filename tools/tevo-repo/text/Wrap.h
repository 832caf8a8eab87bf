// Wrap.h - a text broken into lines that fit a width of columns.
#ifndef TEVO_TOOL_TEXT_WRAP_H
#define TEVO_TOOL_TEXT_WRAP_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/DisplayWidth.h"

namespace tevo::tool {

// Breaks `text` into lines of at most `width` columns (as `characterWidth`
// counts them): at blanks where it can, inside a word that is longer than a
// line (never inside a character, and a character wider than the whole line
// gets a line of its own), and at every newline.
std::vector<std::string> Wrap(std::string_view text, std::size_t width,
                              CharacterWidthFunction characterWidth = OneColumn);

}  // namespace tevo::tool

#endif
