/*
 * Gathers width, colour and character widths into one Layout, the width coming from COLUMNS, the
 * terminal's report or a fallback, in that order.
 */
#include "text/OutputLayout.h"

#include <cerrno>
#include <cstdlib>

#include "platform/CharacterWidth.h"
#include "platform/Console.h"

namespace tevo::tool {

namespace {

constexpr std::size_t kFallbackWidth = 80;

// COLUMNS as a positive number; 0 when it is unset or anything else.
std::size_t ColumnsVariable() {
    const char* text = std::getenv("COLUMNS");
    // strtoul would accept a sign and wrap -1 to a huge number, hence the digit test.
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    // strtoul does not clear errno on success, so a stale error would reject a good value.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 100000) return 0;
    return static_cast<std::size_t>(value);
}

}  // namespace

std::size_t OutputWidth() {
    // Comes before COLUMNS, so that an exported COLUMNS=120 does not cut piped output.
    if (!StandardOutputIsTerminal()) return 0;
    if (const std::size_t columns = ColumnsVariable(); columns > 0) return columns;
    const std::size_t width = StandardOutputWidth();
    return width > 0 ? width : kFallbackWidth;
}

Layout StandardOutputLayout() {
    Layout layout;
    layout.width = OutputWidth();
    layout.colour = ColourOnStandardOutput();
    layout.characterWidth = CharacterWidth;
    return layout;
}

}  // namespace tevo::tool
