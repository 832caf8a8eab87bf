// SqliteResults.h - the one place that turns SQLite's result codes into the store's.
#ifndef TEVO_CONFIG_SQLITE_SQLITERESULTS_H
#define TEVO_CONFIG_SQLITE_SQLITERESULTS_H

#include <string>

struct sqlite3;

namespace tevo::config {

// Maps a SQLite primary or extended result code to a CONFIG_* code.
// SQLITE_OK, SQLITE_ROW and SQLITE_DONE map to CONFIG_OK.
long FromSqlite(int sqliteResult);

// What SQLite says of the last failure on `db`, with the operating system's
// reason when it has one ("disk I/O error: No space left on device"); empty
// when `db` is null, holds no failure, or holds one that FromSqlite does not
// map to `result` (so that no stale text is taken for the cause of another
// failure).
std::string SqliteFailureText(sqlite3* db, long result);

}  // namespace tevo::config

#endif
