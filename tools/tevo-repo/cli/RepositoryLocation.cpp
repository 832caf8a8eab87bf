/*
 * Settles the repository path from the first source that names one, and later explains a missing
 * file by that source. ChooseRepository lists in looked each place it passed over,
 * NoteRepositoryChoice keeps the result in g_noted, and MissingRepositoryText reads it from there.
 * Until a choice is noted, or for a path other than the noted one, the message is the general one.
 */
#include "cli/RepositoryLocation.h"

#include <cstdlib>

#include "cli/ToolConfigFile.h"
#include "platform/ConfigLocations.h"
#include "text/Escaping.h"

namespace tevo::tool {

const char* const kDefaultRepository = "tevo-repository.db";
const char* const kSystemConfigVariable = "TEVO_REPO_SYSTEM_CONFIG";

namespace {

std::optional<RepositoryChoice> g_noted;

// The machine's configuration file: the one kSystemConfigVariable names,
// else the platform's.
std::optional<std::string> SystemConfig() {
    const char* named = std::getenv(kSystemConfigVariable);
    // A variable set to an empty text counts as not set.
    if (named != nullptr && *named != '\0') return std::string(named);
    return SystemConfigFile();
}

}  // namespace

RepositoryChoice ChooseRepository(const std::optional<std::string>& given) {
    RepositoryChoice choice;
    if (given) {
        choice.path = *given;
        return choice;
    }
    // Both hold here, because `given` carries the value of either.
    choice.looked = {"-r/--repository is not given", "TEVO_REPOSITORY is not set"};
    // The user's file comes first and so wins over the machine's; a location that does not exist
    // on the platform is skipped without an entry in looked.
    for (const std::optional<std::string>& config : {UserConfigFile(), SystemConfig()}) {
        if (!config) continue;
        const std::optional<ToolConfig> read = ReadToolConfig(*config);
        if (read && read->repository) {
            choice.path = *read->repository;
            choice.configFile = *config;
            choice.looked.clear();
            return choice;
        }
        choice.looked.push_back(read ? Printable(*config) + " names no repository" : "no " + Printable(*config));
    }
    choice.path = kDefaultRepository;
    choice.isDefault = true;
    return choice;
}

void NoteRepositoryChoice(const RepositoryChoice& choice) { g_noted = choice; }

std::string MissingRepositoryText(const std::string& path, const std::string& name) {
    if (g_noted && g_noted->path == path && g_noted->isDefault) {
        // Each place brings its own comma, so the text runs "... is not given, TEVO_REPOSITORY is
        // not set, and no NAME in the current directory".
        std::string text = "no repository file found: ";
        for (const std::string& place : g_noted->looked) text += place + ", ";
        return text + "and no " + name + " in the current directory";
    }
    if (g_noted && g_noted->path == path && !g_noted->configFile.empty())
        return "the repository file " + name + " that " + Printable(g_noted->configFile) + " names does not exist";
    return "the repository file " + name + " does not exist (-r FILE or TEVO_REPOSITORY names it)";
}

}  // namespace tevo::tool
