// RecordLookup.h - how the commands tell error records from functions in the
// store, and the failures of a command that finds a record missing or
// present already.
#ifndef TEVO_TOOL_CLI_RECORDLOOKUP_H
#define TEVO_TOOL_CLI_RECORDLOOKUP_H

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

using ExistsTest = bool (*)(CConfigFile&, const std::string&);

// For a command that changes an existing record: tells a missing record in
// a read transaction, before any write transaction is opened, so that such a
// command on a missing file leaves no file behind. Throws exit 1 with
// `message` when `exists` says no.
void RequireRecord(Session& session, ExistsTest exists, const std::string& name, const std::string& message);

// Rolls `transaction` back and throws exit 1 (not found) with `message`.
[[noreturn]] void NotFound(Transaction& transaction, const std::string& message);

// Rolls `transaction` back and throws exit 3 (exists already) with `message`.
[[noreturn]] void ExistsAlready(Transaction& transaction, const std::string& message);

// "no error record 'CODE' in FILE", "no function 'NAME' in FILE".
std::string NoErrorRecord(const std::string& code, const Session& session);
std::string NoFunction(const std::string& name, const Session& session);

// NotFound for a function name that a lookup did not find, with the stored
// names nearest to it as a hint ("did you mean ...?").
[[noreturn]] void NoSuchFunction(Session& session, Transaction& transaction, const std::string& name);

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
