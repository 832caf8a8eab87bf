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

std::size_t StandardOutputWidth() {
    if (!StandardOutputIsTerminal()) return 0;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace tevo::tool
