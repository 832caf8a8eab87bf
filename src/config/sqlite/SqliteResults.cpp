/*
 * Folds SQLite's result codes into the store's CONFIG_* codes and, through the same mapping, picks
 * the error text that belongs to a given result.
 */
#include "config/sqlite/SqliteResults.h"

#include <sqlite3.h>

#include "ConfigResult.h"
#include "config/SystemError.h"

namespace tevo::config {

long FromSqlite(int sqliteResult) {
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to
    // 5, SQLITE_BUSY, and so gives CONFIG_BUSY.
    switch (sqliteResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return CONFIG_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return CONFIG_BUSY;
    case SQLITE_READONLY: return CONFIG_READ_ONLY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA: return CONFIG_FORMAT;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE: return CONFIG_UNSUPPORTED;
    default:
        // SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_PERM, SQLITE_NOMEM,
        // SQLITE_PROTOCOL and everything else: the file cannot be used as asked.
        return CONFIG_IO_ERROR;
    }
}

std::string SqliteFailureText(sqlite3* db, long result) {
    if (db == nullptr) return std::string();
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) == SQLITE_OK || FromSqlite(code) != result) return std::string();
    // Copied at once, since SQLite owns the message and a later call on `db` may overwrite it.
    std::string text = sqlite3_errmsg(db);
    if (const int system = sqlite3_system_errno(db)) text += ": " + SystemErrorText(system);
    return text;
}

}  // namespace tevo::config
