/*
 * Reduces SQLite's result codes to the store's few and puts failures into words. FromSqlite is the
 * base: SqliteFailureText uses it to tell whether the connection's latest error is the one being
 * reported. The fixed texts need no connection, so they serve where SQLite has nothing to add.
 */
#include "config/ResultCodes.h"

#include <sqlite3.h>

#include "ConfigFile.h"
#include "config/SystemError.h"

namespace tevo::config {

long FromSqlite(int sqliteResult) {
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    switch (sqliteResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return CONFIG_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CONFIG_BUSY;
    case SQLITE_READONLY:
        return CONFIG_READ_ONLY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
        return CONFIG_FORMAT;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return CONFIG_UNSUPPORTED;
    default:
        // SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_PERM, SQLITE_NOMEM,
        // SQLITE_PROTOCOL and everything else: the file cannot be used as asked.
        return CONFIG_IO_ERROR;
    }
}

std::string SqliteFailureText(sqlite3* db, long result) {
    if (db == nullptr) return std::string();
    const int code = sqlite3_extended_errcode(db);
    // The connection remembers only its most recent error, which may belong to another call than
    // the one that gave `result`. Unless both map to the same store code, the text would mislead,
    // so none is given.
    if ((code & 0xff) == SQLITE_OK || FromSqlite(code) != result) return std::string();
    std::string text = sqlite3_errmsg(db);
    if (const int system = sqlite3_system_errno(db)) text += ": " + SystemErrorText(system);
    return text;
}

}  // namespace tevo::config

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
