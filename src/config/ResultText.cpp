// The texts of the store's result codes (ConfigResult.h).
#include "ConfigResult.h"

// The texts are string literals: they live as long as the program and need no freeing. A value
// that matches no case gives "unknown result" rather than null, so the return value can be printed
// without a check.
const char* ConfigResultText(long result) {
    switch (result) {
    case CONFIG_OK: return "done";
    case CONFIG_NOT_FOUND: return "not found";
    case CONFIG_NOT_INITIALIZED: return "the store is not bound to a file";
    case CONFIG_IO_ERROR: return "input/output failure (cannot open, read or write the file, or the disk is full)";
    case CONFIG_FORMAT: return "not a repository file (another format, damaged, or a newer version)";
    case CONFIG_BUSY: return "the file is busy: another process holds it";
    case CONFIG_READ_ONLY: return "the file may only be read";
    case CONFIG_UNSUPPORTED:
        return "unsupported (a key where this build has no encryption, a value too large for the store, or a "
               "write in a read transaction)";
    case CONFIG_KEY: return "the key does not open the file (a wrong key, or the file is not encrypted)";
    default: return "unknown result";
    }
}
