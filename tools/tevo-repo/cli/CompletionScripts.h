// CompletionScripts.h - the bash and zsh completions of tevo-repo, made from
// the command line's definitions.
#ifndef TEVO_TOOL_CLI_COMPLETIONSCRIPTS_H
#define TEVO_TOOL_CLI_COMPLETIONSCRIPTS_H

#include <string>

namespace CLI {
class App;
}

namespace tevo::tool {

// A bash script that defines the function _tevo_repo and registers it with
// `complete` for tevo-repo: it offers the commands and the subcommands of a
// group, the options of the command given so far and the global ones, the
// values of an option that has a fixed set, and file names for FILE.
std::string BashCompletion(const CLI::App& app);

// A zsh completion function (#compdef tevo-repo, for a file _tevo-repo on
// fpath) that offers the same, with descriptions.
std::string ZshCompletion(const CLI::App& app);

}  // namespace tevo::tool

#endif
