// SqliteFormatUpgrade.h - the one step from an earlier format of a repository
// file (1 or 2) to the format this library writes, kFormatVersion
// (SqliteFileLayout.h).
#ifndef TEVO_CONFIG_SQLITE_SQLITEFORMATUPGRADE_H
#define TEVO_CONFIG_SQLITE_SQLITEFORMATUPGRADE_H

struct sqlite3;

namespace tevo::config {

// Rewrites the tables of format 1 in `db` as those of kFormatVersion and
// marks the file so (in one step, with no stop at format 2), inside the
// write transaction that the caller holds open: the file is upgraded whole
// when that transaction commits, and not at all when it rolls back or the
// process dies first. Sections and keys keep their
// names, values and order; sections stay packed or spill as the store would
// keep them. Returns CONFIG_OK or the failure (the transaction must then roll
// back).
long UpgradeFormat1(sqlite3* db);

// Adds to a file of format 2 in `db` the change count it lacks and marks it
// as kFormatVersion, inside the write transaction that the caller holds
// open, as UpgradeFormat1. Its sections, keys and values stay as they are.
long UpgradeFormat2(sqlite3* db);

}  // namespace tevo::config

#endif
