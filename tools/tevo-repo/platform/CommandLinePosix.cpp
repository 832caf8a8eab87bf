/*
 * Passes argv on as it stands, less the program's name; an argc of 0 gives an empty list.
 */
#include "platform/CommandLine.h"

namespace tevo::tool {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseByteStandardStreams() {}

}  // namespace tevo::tool
