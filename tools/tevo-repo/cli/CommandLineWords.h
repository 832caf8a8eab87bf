// CommandLineWords.h - the parser's texts about a command line it cannot
// take ("--color: sometimes not in {auto,always,never}") said in the tool's
// own words ("--color takes auto, always or never, not 'sometimes'").
#ifndef TEVO_TOOL_CLI_COMMANDLINEWORDS_H
#define TEVO_TOOL_CLI_COMMANDLINEWORDS_H

#include <string>

namespace tevo::tool {

// `parserText`, a message of CLI11's, in the tool's words: a value not
// among those an option takes, two options that exclude each other, an
// option given too often, without its value or with a value it does not
// take. A text of another form is returned as it is.
std::string InToolWords(const std::string& parserText);

}  // namespace tevo::tool

#endif
