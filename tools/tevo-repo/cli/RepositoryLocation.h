// RepositoryLocation.h - which repository a command works on: the one given
// with -r/--repository, else the one TEVO_REPOSITORY names, else the one
// that the user's configuration file names, else the one that the machine's
// names (cli/ToolConfigFile.h, platform/ConfigLocations.h), else
// tevo-repository.db in the current directory.
#ifndef TEVO_TOOL_CLI_REPOSITORYLOCATION_H
#define TEVO_TOOL_CLI_REPOSITORYLOCATION_H

#include <optional>
#include <string>
#include <vector>

namespace tevo::tool {

// The repository file used when nothing else names one.
extern const char* const kDefaultRepository;

// The environment variable that, set and not empty, names the machine's
// configuration file in place of the platform's (for tests, and for an
// installation that keeps it elsewhere).
extern const char* const kSystemConfigVariable;

// Where the repository came from.
struct RepositoryChoice {
    std::string path;
    // The configuration file that named it; empty when it was given (-r,
    // TEVO_REPOSITORY) or is the default.
    std::string configFile;
    // True for the default, which nothing named.
    bool isDefault = false;
    // For the default: each place looked at before it, in order, for
    // messages ("TEVO_REPOSITORY is not set", "no /etc/tevo-repo/config").
    std::vector<std::string> looked;
};

// The repository to use: `given` (from -r/--repository or TEVO_REPOSITORY)
// when there is one, else the first configuration file that names one, else
// the default. Throws Failure for a configuration file that cannot be read
// or taken (cli/ToolConfigFile.h).
RepositoryChoice ChooseRepository(const std::optional<std::string>& given);

// Keeps `choice` for the rest of the run, for MissingRepositoryText.
void NoteRepositoryChoice(const RepositoryChoice& choice);

// The message for a command that reads when there is no file at `path`:
// for the noted default, one that names each place looked at, in order; for
// a file that a configuration file named, that file too; else that `name`
// (the path as messages show it) does not exist.
std::string MissingRepositoryText(const std::string& path, const std::string& name);

}  // namespace tevo::tool

#endif
