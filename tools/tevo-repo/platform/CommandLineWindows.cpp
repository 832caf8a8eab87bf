/*
 * Splits the process's wide command line into UTF-8 arguments, and sets the standard streams to
 * binary mode and the console's output to UTF-8.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

#include "ConfigWideText.h"

#include "platform/CommandLine.h"

namespace tevo::tool {

namespace {

// CommandLineToArgvW returns the array and its strings as one block, which a single LocalFree
// releases.
struct LocalFreer {
    void operator()(LPWSTR* arguments) const { ::LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    if (!wide) {
        // Cannot happen short of running out of memory: the ANSI ones, then.
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    // The bound is the count of the wide parse, not argc; entry 0 is the program's name.
    for (int i = 1; i < count; ++i) arguments.push_back(ConfigUtf8Text(wide.get()[i]));
    return arguments;
}

void UseByteStandardStreams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace tevo::tool
