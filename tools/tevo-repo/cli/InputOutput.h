// InputOutput.h - how the commands read their input files and write their
// results: standard output, files named on the command line, and the names
// of texts and files in messages.
#ifndef TEVO_TOOL_CLI_INPUTOUTPUT_H
#define TEVO_TOOL_CLI_INPUTOUTPUT_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Failure.h"
#include "formats/InputProblems.h"
#include "formats/KnowledgeBaseCsv.h"

namespace tevo::tool {

class DeferredInterruption;

// Throws exit 4 ("interrupted; nothing was written") once the user
// interrupted an export (platform/Interruption.h), so that it stops between
// two steps and its destructors remove what it made.
void StopWhenInterrupted(const DeferredInterruption& interruption);

struct KnowledgeBase;

// A text for a message: in single quotes, safe for a terminal.
std::string Quoted(const std::string& text);

// The name of an input file for a message; "-" is standard input.
std::string InputName(const std::string& file);

// The name of an input file in front of a place in it ("FILE:LINE:COLUMN:
// fault"): the name as given, safe for a terminal; "<stdin>" for "-".
std::string FaultFileName(const std::string& file);

// Writes `text` to standard output and flushes it, through the pager when
// it is longer than the terminal (platform/Pager.h); throws a store failure
// (exit 4) when it cannot be written.
void Emit(const std::string& text);

// The whole content of `file` ("-": standard input); throws exit 4 when it
// cannot be read.
std::string ReadInput(const std::string& file);

// Writes `text` as the whole content of `file`; throws exit 4 when it cannot
// be written.
void WriteOutput(const std::string& file, const std::string& text);

// The JSON document in `file`; bad input throws a usage failure that names
// the file and the place.
nlohmann::json ReadJson(const std::string& file);

// The file formats of import and export.
enum class FileFormat { kJson, kCsv };

// The format named by --format (`option`: "json" or "csv", any case; empty
// when not given), else that of `file`: CSV for a name ending in ".csv" in
// any case, JSON for any other name and for "-" (standard input or output).
FileFormat ChooseFormat(const std::string& option, const std::string& file);

// A usage failure (exit 2) that tells every fault of `error` in the file
// called `name` in messages, one to a line ("NAME:3:17: ..."; main puts
// "tevo-repo: " before the first), then `closing` on a line of its own when
// there were several.
Failure InputFailure(const std::string& name, const InputError& error, const std::string& closing = "");

// The message of several lines as main prints it: each line after the
// first starts with "tevo-repo: " too.
std::string MessageLines(const std::vector<std::string>& lines);

}  // namespace tevo::tool

#endif
