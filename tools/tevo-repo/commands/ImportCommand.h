// ImportCommand.h - the run function of `tevo-repo import`, for callers
// that drive an import directly (the fuzz target) as well as the command.
#ifndef TEVO_TOOL_COMMANDS_IMPORTCOMMAND_H
#define TEVO_TOOL_COMMANDS_IMPORTCOMMAND_H

#include <string>

namespace tevo::tool {

struct ImportOptions {
    std::string file;             // the JSON or CSV file; "-" is standard input
    bool replace = false;         // records that exist already are replaced
    bool skipExisting = false;    // records that exist already are left as they are
    bool dryRun = false;          // check and report, write nothing
    std::string format;           // "json" or "csv"; empty: from the file's name
    bool escapeFormulas = false;  // CSV: one ' taken off cells escaped by export --escape-formulas
};

// Imports the knowledge base in `options.file` (JSON, or CSV: error records
// only; see ChooseFormat in cli/InputOutput.h) into the repository file at
// `repository` in one transaction and reports what it imported on standard
// output. The input is read once, as a stream, each record written as it
// is read inside the transaction; every fault of the input is told at the
// end, else every record that exists already, and either rolls the whole
// transaction back (an import into a missing file that is rejected after
// good records leaves that file empty). With `dryRun` it checks the
// same and reports what it would import, writing nothing (not even a
// missing repository file). Returns 0; throws Failure (exit 2 bad input or
// both `replace` and `skipExisting`, 3 records exist already, 4 or 5 the
// store failed), having changed nothing.
int RunImport(const std::string& repository, const ImportOptions& options);

}  // namespace tevo::tool

#endif
