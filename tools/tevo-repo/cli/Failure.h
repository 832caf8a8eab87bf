// Failure.h - the tool's exit codes, and the fault that ends a command with
// one of them and a message for standard error.
#ifndef TEVO_TOOL_CLI_FAILURE_H
#define TEVO_TOOL_CLI_FAILURE_H

#include <stdexcept>
#include <string>

namespace tevo::tool {

// The tool's exit codes.
enum ExitCode : int {
    kExitOk = 0,
    kExitNotFound = 1,
    kExitUsage = 2,  // bad arguments or bad input data
    kExitExists = 3,
    kExitStoreFailure = 4,  // the repository file, or a file named on the command line, failed
    kExitKey = 5,           // the key does not open the repository file
};

// A fault that ends the tool: the exit code and a message for standard error
// that names the file and says what went wrong.
class Failure : public std::runtime_error {
public:
    Failure(int exitCode, const std::string& message) : std::runtime_error(message), m_exitCode(exitCode) {}
    int ExitCodeValue() const { return m_exitCode; }

private:
    int m_exitCode;
};

}  // namespace tevo::tool

#endif
