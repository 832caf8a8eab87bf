// CharacterWidth.h - how many columns one code point takes on a terminal
// (CharacterWidthPosix.cpp from the Unicode character database through ICU,
// CharacterWidthWindows.cpp one column each).
#ifndef TEVO_TOOL_PLATFORM_CHARACTERWIDTH_H
#define TEVO_TOOL_PLATFORM_CHARACTERWIDTH_H

#include <cstddef>

namespace tevo::tool {

// The columns that `codePoint` takes: 2 for an East Asian wide or fullwidth
// character, 0 for a combining mark (general category Mn or Me) or a format
// character (Cf), 1 for every other one. On Windows always 1.
std::size_t CharacterWidth(char32_t codePoint);

}  // namespace tevo::tool

#endif
