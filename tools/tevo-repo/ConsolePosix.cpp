/*
 * Tells whether standard output is a terminal, how large it is and whether to colour it; an
 * explicit colour choice, kept for the whole process, overrides environment and terminal.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "Console.h"

namespace tevo::tool {

namespace {
ColourChoice g_choice = ColourChoice::kAuto;
}  // namespace

void SetColourChoice(ColourChoice choice) { g_choice = choice; }

bool ColourOnStandardOutput() {
    if (g_choice != ColourChoice::kAuto) return g_choice == ColourChoice::kAlways;
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && *noColour != '\0') return false;
    return StandardOutputIsTerminal();
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {
winsize StandardOutputSize() {
    winsize size{};
    // Zero columns and rows mean the size is unknown, as with output to a pipe.
    if (!StandardOutputIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return winsize{};
    return size;
}
}  // namespace

std::size_t StandardOutputWidth() { return StandardOutputSize().ws_col; }

std::size_t StandardOutputHeight() { return StandardOutputSize().ws_row; }

}  // namespace tevo::tool
