// SqliteFileLayout.h - what makes a SQLite file a repository file of ours: the
// marks in its header, its tables as created, and the classification of any
// file the store is given (blank, ours, or another's).
#ifndef TEVO_CONFIG_SQLITE_SQLITEFILELAYOUT_H
#define TEVO_CONFIG_SQLITE_SQLITEFILELAYOUT_H

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace tevo::config {

// The magic number in PRAGMA application_id that marks a file as ours ("TEVO").
constexpr std::int32_t kApplicationId = 0x5445564F;
// The layout version in PRAGMA user_version that this library writes.
constexpr int kFormatVersion = 3;
// The earlier layouts, which the library reads as they are and upgrades to
// kFormatVersion inside the first write transaction: format 1, and format 2,
// which has the tables of kFormatVersion but no change count.
constexpr int kFormatVersion1 = 1;
constexpr int kFormatVersion2 = 2;

// What a file's header says of its layout: the fields that mark it as ours
// and the schema cookie, which every change of the schema raises.
struct LayoutMark {
    std::int64_t applicationId = 0;
    std::int64_t userVersion = 0;
    std::int64_t schemaCookie = 0;
    bool operator==(const LayoutMark& other) const {
        return applicationId == other.applicationId && userVersion == other.userVersion &&
               schemaCookie == other.schemaCookie;
    }
    bool operator!=(const LayoutMark& other) const { return !(*this == other); }
};

// The query that ReadLayoutMark steps; prepared once by the caller, since
// every write transaction reads the mark.
inline constexpr const char* kLayoutMarkSql =
    "SELECT a.application_id, u.user_version, s.schema_version"
    " FROM pragma_application_id a, pragma_user_version u, pragma_schema_version s";

// Reads the mark through `stmt`, a prepared kLayoutMarkSql (reset after).
// CONFIG_OK or a failure.
long ReadLayoutMark(sqlite3_stmt* stmt, LayoutMark& mark);

enum class FileKind {
    kBlank,  // no tables, no marks, sound: an empty store, ours to lay out
    kOurs,   // our tables exactly, with our marks and nothing else: the
             // format is the mark's user_version (kFormatVersion1,
             // kFormatVersion2 or kFormatVersion)
};

// Tells what the file of `db` is, reading only, in one statement, so that all
// of it comes from one state of the file even when another connection lays
// the file out at this moment. CONFIG_OK with `kind` and `mark`;
// CONFIG_FORMAT for a file that is not ours (or a blank one that is
// damaged); another failure when it cannot be read.
long ClassifyFile(sqlite3* db, FileKind& kind, LayoutMark& mark);

// Creates the tables of kFormatVersion and our marks in the open write
// transaction of `db` (beside the tables of kFormatVersion1 in an upgrade).
// The change count starts at a number drawn at random.
long CreateLayout(sqlite3* db);

// Adds what kFormatVersion2 lacks, the change count (at a number drawn at
// random), and marks the file as kFormatVersion, in the open write transaction of `db`.
long AddChangeCount(sqlite3* db);

// Drops the tables of kFormatVersion1: the last step of an upgrade.
long DropFormat1Tables(sqlite3* db);

}  // namespace tevo::config

#endif
