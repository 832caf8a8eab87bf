// OutputLayout.h - how the plain output of a command is laid out for where
// standard output goes.
#ifndef TEVO_TOOL_TEXT_OUTPUTLAYOUT_H
#define TEVO_TOOL_TEXT_OUTPUTLAYOUT_H

#include <cstddef>

#include "text/Layout.h"

namespace tevo::tool {

// The columns that standard output's text is fitted to: 0 when standard
// output is no terminal (nothing is wrapped or cut then). On a terminal the
// environment variable COLUMNS, when it holds a positive number, stands in
// for the width the terminal reports; 80 when neither tells one.
std::size_t OutputWidth();

// The layout for standard output: OutputWidth(), colour as the --color
// choice says (platform/Console.h), and the display widths of
// platform/CharacterWidth.h.
Layout StandardOutputLayout();

}  // namespace tevo::tool

#endif
