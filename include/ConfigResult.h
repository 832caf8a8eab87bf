// ConfigResult.h - the result codes of the store's operations, the test for
// a failure, and their texts. Included by ConfigFile.h; the engines behind
// the store include only this.
#ifndef TEVO_CONFIGRESULT_H
#define TEVO_CONFIGRESULT_H

#include "ConfigApi.h"

// Result codes of the store's `long` operations. A store never returns -1,
// which the repository above it reserves for "exists already".
constexpr long CONFIG_OK = 0;               // done; a read found its key
constexpr long CONFIG_NOT_FOUND = 1;        // a read used its default; nothing to remove
constexpr long CONFIG_NOT_INITIALIZED = 2;  // Initialize was never called
constexpr long CONFIG_IO_ERROR = 3;         // cannot open, read or write; disk full; a directory
constexpr long CONFIG_FORMAT = 4;           // the file is not a repository file of ours
constexpr long CONFIG_BUSY = 5;             // another process held the file past the busy timeout
constexpr long CONFIG_READ_ONLY = 6;        // a write to a file that may only be read
constexpr long CONFIG_UNSUPPORTED = 7;      // a key where the build has no encryption, a value larger
                                            // than the store takes, or a write in a read transaction
constexpr long CONFIG_KEY = 8;              // the key does not open the file (a wrong key, a key for a
                                            // plain file or for a file that is no database)

// True when `result` reports a failure of the store (CONFIG_NOT_INITIALIZED
// and above); CONFIG_OK and CONFIG_NOT_FOUND are outcomes, not failures.
inline bool ConfigFailed(long result) { return result >= CONFIG_NOT_INITIALIZED; }

// Returns a short English description of a result code ("not found",
// "input/output failure", ...); "unknown result" for any other value.
TEVO_CONFIGFILE_API const char* ConfigResultText(long result);

#endif
