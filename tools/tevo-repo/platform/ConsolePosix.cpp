/*
 * Answers from the terminal on standard output, asking for its size anew on each call, so a
 * resized window shows in the next answer.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Console.h"

namespace tevo::tool {

bool TerminalShowsColour() { return true; }

void UseConsoleTextOutput() {}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {
winsize StandardOutputSize() {
    winsize size{};
    // A failed query yields a zeroed size, from which both callers get their 0.
    if (!StandardOutputIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return winsize{};
    return size;
}
}  // namespace

std::size_t StandardOutputWidth() { return StandardOutputSize().ws_col; }

std::size_t StandardOutputHeight() { return StandardOutputSize().ws_row; }

}  // namespace tevo::tool
