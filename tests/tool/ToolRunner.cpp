// What the tool tests share on every platform: temporary folders and files,
// and the description of a run.
#include "ToolRunner.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tevo::test {

RunResult RunToolOn(const std::string& repository, std::vector<std::string> args, const RunOptions& options) {
    // The option goes ahead of the caller's arguments: {"list"} becomes {"-r", repository,
    // "list"}.
    args.insert(args.begin(), {"-r", repository});
    return RunTool(args, options);
}

RunResult RunToolOn(const std::string& repository, std::vector<std::string> args, const std::string& input) {
    RunOptions options;
    options.input = input;
    // Passing a RunOptions selects the overload above, so this does not call itself.
    return RunToolOn(repository, std::move(args), options);
}

std::string Describe(const RunResult& result) {
    return "exit " + std::to_string(result.exitCode) + "\n--- stdout:\n" + result.out + "\n--- stderr:\n" + result.err;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b", and empty text gives no lines.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TempDir::TempDir() {
    // A new folder of a random name; create_directory tells whether this
    // call made it.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("tevo-tool-" + std::to_string(random()));
        std::error_code ec;
        // False means that the name is already taken or that creation failed; both lead to another
        // random name, and only after 100 attempts does the constructor throw. A folder that
        // already existed is thus never adopted, which matters because the destructor deletes
        // m_path with all its contents.
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.u8string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the test program.
    std::filesystem::remove_all(m_path, ignored);
}

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream stream(std::filesystem::u8path(path), std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty string.
    if (!stream) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream stream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + path);
}

}  // namespace tevo::test
