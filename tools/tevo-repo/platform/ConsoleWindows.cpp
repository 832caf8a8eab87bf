#include <windows.h>

#include <io.h>

#include <cstdio>

#include "platform/Console.h"

namespace tevo::tool {

bool TerminalShowsColour() {
    // Escape sequences are shown as colours only once the console is told to.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) return false;
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StandardOutputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

std::size_t StandardOutputWidth() {
    if (!StandardOutputIsTerminal()) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::size_t StandardOutputHeight() {
    if (!StandardOutputIsTerminal()) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
}

}  // namespace tevo::tool
