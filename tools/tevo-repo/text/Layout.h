// Layout.h - how plain output is laid out for where it goes (a terminal of
// some width, or a pipe or file), and the two touches that every laid-out
// form shares: bold labels and lines without trailing blanks.
#ifndef TEVO_TOOL_TEXT_LAYOUT_H
#define TEVO_TOOL_TEXT_LAYOUT_H

#include <cstddef>
#include <string>

#include "text/DisplayWidth.h"

namespace tevo::tool {

struct Layout {
    // The columns of the terminal that the output goes to. 0: no terminal;
    // then nothing is wrapped or cut and listings are tab-separated records.
    std::size_t width = 0;
    // Labels and header lines in bold.
    bool colour = false;
    CharacterWidthFunction characterWidth = OneColumn;
};

// `text` in bold when the layout colours and `text` is not empty; otherwise
// `text` as it is.
std::string Bold(const std::string& text, const Layout& layout);

// `line` without the blanks at its end.
std::string RightTrimmed(std::string line);

}  // namespace tevo::tool

#endif
