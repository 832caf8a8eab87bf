// CommandLine.h - the program's arguments and standard streams, the same on
// every platform (CommandLinePosix.cpp, CommandLineWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_COMMANDLINE_H
#define TEVO_TOOL_PLATFORM_COMMANDLINE_H

#include <string>
#include <vector>

namespace tevo::tool {

// The arguments after the program's name, as UTF-8. Windows hands main()
// its arguments in the ANSI code page, so there they are taken from the
// wide command line instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard input, output and error pass bytes unchanged (Windows would
// otherwise turn "\n" into "\r\n" and stop reading at a Ctrl-Z), and a
// console shows UTF-8.
void UseByteStandardStreams();

}  // namespace tevo::tool

#endif
