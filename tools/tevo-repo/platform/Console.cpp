#include "platform/Console.h"

#include <cstdlib>
#include <string>

namespace tevo::tool {

namespace {
ColourChoice g_choice = ColourChoice::kAuto;
}  // namespace

void SetColourChoice(ColourChoice choice) { g_choice = choice; }

bool ColourOnStandardOutput() {
    if (g_choice != ColourChoice::kAuto) return g_choice == ColourChoice::kAlways;
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && *noColour != '\0') return false;
    // A terminal that says it is dumb shows escape sequences as they are.
    const char* terminal = std::getenv("TERM");
    if (terminal != nullptr && std::string(terminal) == "dumb") return false;
    return StandardOutputIsTerminal() && TerminalShowsColour();
}

}  // namespace tevo::tool
