// ToolRunner.h - runs the built tevo-repo binary in a child process and
// captures its standard output, standard error and exit code
// (ToolRunnerPosix.cpp, ToolRunnerWindows.cpp; ToolRunner.cpp for the rest).
// Paths are UTF-8.
#ifndef TEVO_TESTS_TOOL_TOOLRUNNER_H
#define TEVO_TESTS_TOOL_TOOLRUNNER_H

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevo::test {

struct RunResult {
    int exitCode = -1;  // 128 + the signal for a child killed by one
    std::string out;
    std::string err;
    std::string terminal;  // what the child wrote to its terminal (with terminalInput)
};

struct RunOptions {
    std::string input;                       // fed to standard input
    std::optional<std::string> repository;   // TEVO_REPOSITORY; unset when empty
    std::filesystem::path workingDirectory;  // the current directory when empty
    bool stderrTerminal = false;             // standard error on a pseudo-terminal
    // Given: the child runs in a session of its own whose controlling
    // terminal is a pseudo-terminal, on which this text is typed.
    std::optional<std::string> terminalInput;
    // Variables set in the child's environment (a nullopt value removes the
    // variable), after TEVO_REPOSITORY.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Given: standard output on a pseudo-terminal of these many columns (and
    // `stdoutTerminalRows` rows), read back byte for byte into `out` (the
    // terminal translates nothing). Not on Windows.
    std::optional<int> stdoutTerminalColumns;
    int stdoutTerminalRows = 24;
    // Given: the child runs as this user id, with the same number as its
    // only group (POSIX, for a test run by the superuser; not on Windows).
    std::optional<unsigned> user;
};

// Runs the tool with `args` (not counting the program name).
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs the tool on the repository `repository`: "-r repository" before
// `args`; the second form with `input` on standard input.
RunResult RunToolOn(const std::string& repository, std::vector<std::string> args, const RunOptions& options = {});
RunResult RunToolOn(const std::string& repository, std::vector<std::string> args, const std::string& input);

// A run's exit code, standard output and standard error, for the message of
// a failed expectation.
std::string Describe(const RunResult& result);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// True when this machine can give a child a pseudo-terminal (never on
// Windows, whose children here get no console).
bool PseudoTerminalAvailable();

// The tool's executable, and the sample knowledge base of the sources (on
// Windows these are found beside the test program, where the build puts
// them).
std::string ToolBinary();
std::string SampleKnowledgeBase();
// The table of search queries (tests/search/queries.json), which names the
// knowledge base it runs on, a file beside it.
std::string SearchQueryTable();

// A fresh temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / std::filesystem::u8path(name)).u8string(); }

private:
    std::filesystem::path m_path;
};

// The bytes of a file; nullopt when it does not exist.
std::optional<std::string> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace tevo::test

#endif
