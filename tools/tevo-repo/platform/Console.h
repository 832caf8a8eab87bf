// Console.h - what the tool knows of the terminal its standard output goes
// to: whether there is one, its size, and whether to colour
// (ConsolePosix.cpp, ConsoleWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_CONSOLE_H
#define TEVO_TOOL_PLATFORM_CONSOLE_H

#include <cstddef>

namespace tevo::tool {

// --color: auto colours (and makes bold) only a terminal, and only while
// NO_COLOR is unset or empty and TERM is not "dumb"; always and never do
// what they say.
enum class ColourChoice { kAuto, kAlways, kNever };

// Sets the choice for the rest of the run; kAuto until called.
void SetColourChoice(ColourChoice choice);

// True when standard output is to be coloured.
bool ColourOnStandardOutput();

// True when a terminal on standard output shows colour sequences; on
// Windows it asks the console to (ConsolePosix.cpp: always true).
bool TerminalShowsColour();

// Windows: makes std::cout and std::cerr, where they go to a console, write
// through the console's own call for UTF-16 text (WriteConsoleW), so that
// every character of the tool's UTF-8 shows whatever the console's code
// page; into a file or a pipe they write bytes as before. Call once, before
// anything is written. POSIX: nothing to do, a terminal takes the bytes.
void UseConsoleTextOutput();

// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

// The width of the terminal on standard output in columns; 0 when standard
// output is no terminal or its width cannot be had.
std::size_t StandardOutputWidth();

// The height of the terminal on standard output in rows; 0 when standard
// output is no terminal or its height cannot be had.
std::size_t StandardOutputHeight();

}  // namespace tevo::tool

#endif
