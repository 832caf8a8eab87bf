// SqliteFormatUpgrade.h - the one step from format 1 of a repository file to
// format 2 (SqliteFileLayout.h).
#ifndef TEVO_CONFIG_SQLITE_SQLITEFORMATUPGRADE_H
#define TEVO_CONFIG_SQLITE_SQLITEFORMATUPGRADE_H

struct sqlite3;

namespace tevo::config {

// Rewrites the tables of format 1 in `db` as those of format 2 and marks the
// file as format 2, inside the write transaction that the caller holds open:
// the file is upgraded whole when that transaction commits, and not at all
// when it rolls back or the process dies first. Sections and keys keep their
// names, values and order; sections stay packed or spill as the store would
// keep them. Returns CONFIG_OK or the failure (the transaction must then roll
// back).
long UpgradeFormat1(sqlite3* db);

}  // namespace tevo::config

#endif
