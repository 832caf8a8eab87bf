// ToolConfigFile.h - the tool's configuration file: which repository to use
// when neither -r/--repository nor TEVO_REPOSITORY names one.
//
// The file is UTF-8 text of lines "NAME = VALUE"; blanks around NAME and
// VALUE are dropped, a line that is empty or blank, or whose first non-blank
// character is '#', says nothing ('#' later in a line is part of the value).
// The one name is "repository": a repository file or a server URI; a
// relative file path is taken from the configuration file's folder. Nothing
// secret belongs in it: a key comes from the key options only.
#ifndef TEVO_TOOL_CLI_TOOLCONFIGFILE_H
#define TEVO_TOOL_CLI_TOOLCONFIGFILE_H

#include <optional>
#include <string>

namespace tevo::tool {

// What one configuration file says.
struct ToolConfig {
    // The repository it names, its relative path made relative to the
    // file's folder; nullopt when it names none.
    std::optional<std::string> repository;
};

// The configuration file at `path`; nullopt when there is no file there.
// Throws Failure: exit 2 for a line it cannot take ("PATH:LINE: ..."), a
// name other than "repository" or one given twice; exit 4 when the file
// exists but cannot be read.
std::optional<ToolConfig> ReadToolConfig(const std::string& path);

}  // namespace tevo::tool

#endif
