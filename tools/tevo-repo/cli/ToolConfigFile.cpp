/*
 * Reads the configuration file whole, then takes it apart line by line. ReadToolConfig drops blank
 * and comment lines, splits the others at their first '=' and checks the name before the value. A
 * relative path goes through FromFolderOf, so the result does not depend on where the tool is
 * started when the configuration path is absolute. The first bad line ends the reading with a
 * Failure that gives its place.
 */
#include "cli/ToolConfigFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ServerUri.h"
#include "cli/Failure.h"
#include "platform/FileSystem.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

// The '\r' is among the blanks so that lines ending in CRLF read like those ending in LF.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// True for a name of letters, digits, '-' and '_'.
bool IsName(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// `value` of the file at `config`, a relative file path taken from the
// file's folder.
std::string FromFolderOf(const std::string& config, const std::string& value) {
    if (ConfigIsServerUri(value)) return value;
    const std::filesystem::path path = std::filesystem::u8path(value);
    if (path.is_absolute()) return value;
    // With the configuration at /etc/tool/conf, kb/main becomes /etc/tool/kb/main. A configuration
    // path without a folder has an empty parent, which leaves the value as it was.
    return (std::filesystem::u8path(config).parent_path() / path).u8string();
}

}  // namespace

std::optional<ToolConfig> ReadToolConfig(const std::string& path) {
    if (KindOfPath(path) == PathKind::kNothing) return std::nullopt;
    const std::string name = Printable(path);
    File file = OpenFile(path, "rb");
    if (!file) throw Failure(kExitStoreFailure, "cannot read " + name + ": " + std::strerror(errno));
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    // fread gives 0 both at the end and on an error; without this test a partly read file would
    // pass for a whole one.
    if (std::ferror(file.get()) != 0)
        throw Failure(kExitStoreFailure, "cannot read " + name + ": " + std::strerror(errno));
    // A UTF-8 byte order mark would otherwise become part of the first line, and its name would
    // fail IsName.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    ToolConfig config;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        // Steps over the newline. For a last line without one, start becomes size + 1, which ends
        // the loop.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // real place in the file.
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const std::string at = name + ":" + std::to_string(lineNumber) + ": ";
        // A line that is no NAME = VALUE may be a bare server URI, whose
        // query holds '=': it is shown without a password.
        const std::size_t equals = line.find('=');
        const std::string key = Trimmed(line.substr(0, equals));
        if (equals == std::string::npos || !IsName(key))
            throw Failure(kExitUsage, at + "expected NAME = VALUE (repository = FILE), found '" +
                                          Printable(ConfigRedactedUri(line)) + "'");
        // Only the first '=' divides the line, so a server URI keeps those in its query.
        const std::string value = Trimmed(line.substr(equals + 1));
        if (key != "repository")
            throw Failure(kExitUsage, at + "unknown name '" + Printable(key) + "' (expected repository)");
        if (config.repository) throw Failure(kExitUsage, at + "repository is given twice");
        if (value.empty()) throw Failure(kExitUsage, at + "repository names no file");
        config.repository = FromFolderOf(path, value);
    }
    return config;
}

}  // namespace tevo::tool
