// ImportCommand.h - the run function of `tevo-repo import`, for callers
// that drive an import directly (the fuzz target) as well as the command.
#ifndef TEVO_TOOL_IMPORTCOMMAND_H
#define TEVO_TOOL_IMPORTCOMMAND_H

#include <string>

namespace tevo::tool {

struct ImportOptions {
    std::string file;      // the JSON file; "-" is standard input
    bool replace = false;  // records that exist already are replaced
};

// Imports the knowledge base in `options.file` into the repository file at
// `repository` in one transaction and reports what it imported on standard
// output. Returns 0; throws Failure (exit 2 bad input, 3 a record exists
// already, 4 or 5 the store failed), having changed nothing.
int RunImport(const std::string& repository, const ImportOptions& options);

}  // namespace tevo::tool

#endif
