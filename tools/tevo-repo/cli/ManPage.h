// ManPage.h - the manual page tevo-repo(1), made from the command line's
// definitions.
#ifndef TEVO_TOOL_CLI_MANPAGE_H
#define TEVO_TOOL_CLI_MANPAGE_H

#include <string>

namespace CLI {
class App;
}

namespace tevo::tool {

// The manual page of the command line `app` of version `version`, in roff
// with the -man macros: NAME, SYNOPSIS, DESCRIPTION, GLOBAL OPTIONS, COMMANDS
// (each with its options and arguments), ENVIRONMENT, EXIT STATUS, FILES.
std::string ManPage(const CLI::App& app, const std::string& version);

}  // namespace tevo::tool

#endif
