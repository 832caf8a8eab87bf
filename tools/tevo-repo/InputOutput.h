// InputOutput.h - how the commands read their input files and write their
// results: standard output, files named on the command line, and the names
// of texts and files in messages.
#ifndef TEVO_TOOL_INPUTOUTPUT_H
#define TEVO_TOOL_INPUTOUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

namespace tevo::tool {

// A text for a message: in single quotes, safe for a terminal.
std::string Quoted(const std::string& text);

// The name of an input file for a message; "-" is standard input.
std::string InputName(const std::string& file);

// Writes `text` to standard output and flushes it, through the pager when
// it is longer than the terminal (Pager.h); throws a store failure (exit 4)
// when it cannot be written.
void Emit(const std::string& text);

// The whole content of `file` ("-": standard input); throws exit 4 when it
// cannot be read.
std::string ReadInput(const std::string& file);

// Writes `text` as the whole content of `file`; throws exit 4 when it cannot
// be written.
void WriteOutput(const std::string& file, const std::string& text);

// Writes `text` as the whole content of `file` so that no reader ever sees
// it half written: into a new file beside it (FILE.tmp-PID-RANDOM), put on
// disk, then moved into place in one step. Without `force` an existing file
// is left alone, even one made while this runs: throws exit 3 naming the
// file and --force; with it, the new file keeps the old one's permissions.
// Other faults throw exit 4. The temporary file is gone
// afterwards, whatever happened.
void WriteFileReplacing(const std::string& file, const std::string& text, bool force);

// The JSON document in `file`; bad input throws a usage failure that names
// the file and the place.
nlohmann::json ReadJson(const std::string& file);

}  // namespace tevo::tool

#endif
