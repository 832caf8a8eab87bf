// Terminal.h - a line typed on the user's terminal: with echo off, for keys,
// or as typed, for answers (TerminalPosix.cpp: the controlling terminal;
// TerminalWindows.cpp: the console).
#ifndef TEVO_TOOL_PLATFORM_TERMINAL_H
#define TEVO_TOOL_PLATFORM_TERMINAL_H

#include <optional>
#include <string>

namespace tevo::tool {

// Writes `prompt` to the terminal and returns the line typed there, without
// its line end, with echo off while it is typed. nullopt when the process
// has no terminal to ask on.
std::optional<std::string> ReadHiddenLine(const std::string& prompt);

// Writes `prompt` to the terminal and returns the line typed there, without
// its line end, echoed as typed. nullopt when the process has no terminal to
// ask on, or the terminal ends before a line is typed.
std::optional<std::string> ReadTerminalLine(const std::string& prompt);

}  // namespace tevo::tool

#endif
