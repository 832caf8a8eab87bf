// RecordLookup.h - how the commands tell error records from functions in the
// store, and the failures of a command that finds a record missing or
// present already.
#ifndef TEVO_TOOL_CLI_RECORDLOOKUP_H
#define TEVO_TOOL_CLI_RECORDLOOKUP_H

#include <optional>
#include <string>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "cli/Session.h"

namespace tevo::tool {

// Error codes and function names share one set of section names with the
// two index sections. An error record is a code in the error index, or a
// section outside both indexes that is not shaped like a function.
bool ErrorRecordExists(CConfigFile& store, const std::string& code);

// A function is a name in the function index, or a section outside both
// indexes that is not shaped like an error record.
bool FunctionExists(CConfigFile& store, const std::string& name);

// What a code or function name that the store does not hold stands for,
// by the forgiving rules of text/ForgivingMatch.h, with the hint for a
// message that names it missing.
struct NameGuess {
    // The one stored name it stands for, when exactly one does.
    std::optional<std::string> only;
    // "; did you mean ...?" with the names it stands for (the one, or the
    // several, and how many more there are), else with the stored names
    // nearest to it (text/Suggestions.h); empty when none is near.
    std::string hint;
};

// Inside a read transaction of `session`, for a code that is not stored:
// one pass over the stored codes, from the search index when it is up to
// date (it is never made here), else from the repository's index. A failed
// read of the repository shows when the transaction ends.
NameGuess GuessCode(Session& session, const std::string& code);

// The same for a function name, over the function index.
NameGuess GuessFunction(Session& session, const std::string& name);

// Writes the note that a command shows the stored `name` for what was typed
// as `given` ("tevo-repo: note: showing 'NAME' for 'GIVEN'") to stderr.
void NoteShown(const std::string& name, const std::string& given);

// For a command that changes an existing record: tells a missing record in
// a read transaction, before any write transaction is opened, so that such a
// command on a missing file leaves no file behind. Throws exit 1 with
// NoErrorRecord (NoFunction) and the guess's hint when there is no such
// record; such a command never acts on a guess.
void RequireErrorRecord(Session& session, const std::string& code);
void RequireFunction(Session& session, const std::string& name);

// Rolls `transaction` back and throws exit 1 (not found) with `message`.
[[noreturn]] void NotFound(Transaction& transaction, const std::string& message);

// Rolls `transaction` back and throws exit 3 (exists already) with `message`.
[[noreturn]] void ExistsAlready(Transaction& transaction, const std::string& message);

// "no error record 'CODE' in FILE", "no function 'NAME' in FILE".
std::string NoErrorRecord(const std::string& code, const Session& session);
std::string NoFunction(const std::string& name, const Session& session);

// Why `name` cannot be taken by a new record or function: "an error record
// named 'NAME' exists already in FILE", or "a function named ...", as the
// store holds one or the other. Inside a transaction of the caller's.
std::string NamedAlready(Session& session, const std::string& name);

// Throws a usage failure when `name` is that of an index section.
void RefuseReserved(const std::string& name);

// The whole stored record of `code`, with its model type, which the lookup
// by code does not read. Inside a transaction of the caller's.
_TEVOREPOSITORY_INFO LoadError(Session& session, const std::string& code);

}  // namespace tevo::tool

#endif
