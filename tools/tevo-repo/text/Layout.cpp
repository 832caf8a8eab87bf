/*
 * Wraps text in the terminal sequences for bold and reset, and trims blanks; empty text gets no
 * sequences, so it stays empty.
 */
#include "text/Layout.h"

namespace tevo::tool {

namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kPlain = "\x1b[0m";

}  // namespace

std::string Bold(const std::string& text, const Layout& layout) {
    return layout.colour && !text.empty() ? kBold + text + kPlain : text;
}

std::string RightTrimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace tevo::tool
