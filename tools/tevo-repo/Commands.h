// Commands.h - the commands of tevo-repo. Each works on the repository file
// at `repository`, writes its results to standard output and returns the
// tool's exit code; a fault throws Failure with the exit code and a message.
#ifndef TEVO_TOOL_COMMANDS_H
#define TEVO_TOOL_COMMANDS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tevo::tool {

// The tool's exit codes.
enum ExitCode : int {
    kExitOk = 0,
    kExitNotFound = 1,
    kExitUsage = 2,         // bad arguments or bad input data
    kExitExists = 3,
    kExitStoreFailure = 4,  // the repository file, or a file named on the command line, failed
    kExitKey = 5,           // the key does not open the repository file
};

// A fault that ends the tool: the exit code and a message for standard error
// that names the file and says what went wrong.
class Failure : public std::runtime_error {
public:
    Failure(int exitCode, const std::string& message)
        : std::runtime_error(message), m_exitCode(exitCode) {}
    int ExitCodeValue() const { return m_exitCode; }

private:
    int m_exitCode;
};

// The fields of an error record given on the command line; the fields not
// given are unset. With `jsonFile` set, the record comes from that file ("-"
// is standard input) and no other field may be given.
struct ErrorFields {
    std::optional<std::string> code, title, model, description;
    std::optional<std::int32_t> kind, modelType;
    std::optional<std::vector<std::string>> steps;
    std::optional<std::string> jsonFile;
};

struct FunctionFields {
    std::optional<std::string> name, title, description;
    std::optional<std::int32_t> type;
    std::optional<std::string> jsonFile;
};

int GetError(const std::string& repository, const std::string& code, bool json);
int GetModel(const std::string& repository, const std::string& code, bool json);
int ListErrors(const std::string& repository, std::optional<std::int32_t> kind, bool json);
int SearchErrors(const std::string& repository, const std::vector<std::string>& words, bool json);
int AddError(const std::string& repository, const ErrorFields& fields);
// Replaces an existing record. From options, the fields not given keep their
// stored values (--step given at all replaces the steps); from --json, the
// record replaces the old one whole.
int ModifyError(const std::string& repository, const ErrorFields& fields);
int DeleteError(const std::string& repository, const std::string& code);

int ListFunctions(const std::string& repository, bool json);
int GetFunction(const std::string& repository, const std::string& name, bool json);
int AddFunction(const std::string& repository, const FunctionFields& fields);
int ModifyFunction(const std::string& repository, const FunctionFields& fields);
int DeleteFunction(const std::string& repository, const std::string& name);
// Counts one use more (`up`) or one less, and prints the new count.
int CountFunctionUse(const std::string& repository, const std::string& name, bool up, bool json);

int ImportKnowledgeBase(const std::string& repository, const std::string& file, bool replace);
// Writes to `file`, or to standard output when it is empty or "-".
int ExportKnowledgeBase(const std::string& repository, const std::string& file);
int DumpRepository(const std::string& repository);

// Where `rekey` takes the new key from: exactly one of them.
struct RekeyOptions {
    std::optional<std::string> newKeyFile;
    bool askNewKey = false;
    bool decrypt = false;  // the new file is not encrypted
};
// Puts the repository file under the new key (or none): writes the new file
// beside it, checks that it reads back the same, and renames it into place.
int RekeyRepository(const std::string& repository, const RekeyOptions& options);

}  // namespace tevo::tool

#endif
