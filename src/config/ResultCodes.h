// The one place that turns SQLite's result codes into the store's.
#ifndef TEVO_CONFIG_RESULTCODES_H
#define TEVO_CONFIG_RESULTCODES_H

namespace tevo::config {

// Maps a SQLite primary or extended result code to a CONFIG_* code.
// SQLITE_OK, SQLITE_ROW and SQLITE_DONE map to CONFIG_OK.
long FromSqlite(int sqliteResult);

}  // namespace tevo::config

#endif
