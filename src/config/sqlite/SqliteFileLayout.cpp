#include "config/sqlite/SqliteFileLayout.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStatements.h"

namespace tevo::config {

namespace {

// The layout of format 1: one row per section and one per key, both in
// the order of their row ids, which is the order in which they were first
// written. Read as it is; upgraded by the first write.
// SQLite keeps each table's CREATE statement as written: a file of ours holds
// exactly these tables.
constexpr const char* kCreateSections1 =
    "CREATE TABLE sections("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL UNIQUE)";
constexpr const char* kCreateEntries1 =
    "CREATE TABLE entries("
    " id INTEGER PRIMARY KEY,"
    " section INTEGER NOT NULL REFERENCES sections(id),"
    " key BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " UNIQUE(section, key))";

// The layout of format 2, and the tables that format 3 keeps of it
// (store_changes below is what it adds). A section is one row: its keys and
// values packed in its body (SqlitePackedBody.h) while it is small, or, with
// a NULL body, one row per key in store_entries, clustered by section and
// key so that one key is read or written without the rest. `seq` orders
// sections and the keys of a section in store_entries by first write;
// store_clock holds the next number to hand out. Every name, key and value is a blob: a text written by
// another tool would compare unequal to every blob, visible to listings and
// invisible to lookups, so the tables refuse it.
constexpr const char* kCreateSections =
    "CREATE TABLE store_sections("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL UNIQUE CHECK(typeof(name) = 'blob'),"
    " seq INTEGER NOT NULL CHECK(typeof(seq) = 'integer'),"
    " body BLOB CHECK(body IS NULL OR typeof(body) = 'blob'))";
constexpr const char* kCreateEntries =
    "CREATE TABLE store_entries("
    " section INTEGER NOT NULL CHECK(typeof(section) = 'integer'),"
    " key BLOB NOT NULL CHECK(typeof(key) = 'blob'),"
    " seq INTEGER NOT NULL CHECK(typeof(seq) = 'integer'),"
    " value BLOB NOT NULL CHECK(typeof(value) = 'blob'),"
    " PRIMARY KEY(section, key)) WITHOUT ROWID";
constexpr const char* kCreateClock =
    "CREATE TABLE store_clock("
    " id INTEGER PRIMARY KEY CHECK(id = 1),"
    " next INTEGER NOT NULL CHECK(typeof(next) = 'integer'))";
// Format 3 adds the change count: every write transaction that changed
// anything raises it by one as it commits. A row of its own, so that the
// blocks of store_clock are still reserved without a write per commit.
constexpr const char* kCreateChanges =
    "CREATE TABLE store_changes("
    " id INTEGER PRIMARY KEY CHECK(id = 1),"
    " count INTEGER NOT NULL CHECK(typeof(count) = 'integer'))";
// The count starts at a number drawn at random (62 bits, from SQLite's
// generator, which the system seeds), so that a file laid out in the place
// of another does not show a count that the other showed: a cache of what
// was read from the old file is then not taken for one of the new.
constexpr const char* kInsertChanges = "INSERT INTO store_changes(id, count) VALUES(1, random() & 4611686018427387903)";
constexpr const char* kMarkFormat = "PRAGMA user_version = 3";  // kFormatVersion
constexpr const char* kCreateLayout[] = {
    kCreateSections,
    kCreateEntries,
    kCreateClock,
    "INSERT INTO store_clock(id, next) VALUES(1, 1)",
    kCreateChanges,
    kInsertChanges,
    "PRAGMA application_id = 1413830223",  // kApplicationId
    kMarkFormat,
};
constexpr const char* kAddChangeCount[] = {kCreateChanges, kInsertChanges, kMarkFormat};
static_assert(kApplicationId == 1413830223, "the layout's application_id must match");
static_assert(kFormatVersion == 3, "the layout's user_version must match");

// PRAGMA quick_check: CONFIG_OK when the file is sound, CONFIG_FORMAT when damaged.
long QuickCheck(sqlite3* db) {
    // Its one row is "ok" for a sound file; else its rows name the damage.
    std::string verdict;
    const long rc = QueryValue(db, "PRAGMA quick_check", verdict);
    if (ConfigFailed(rc)) return rc;
    return rc == CONFIG_OK && verdict == "ok" ? CONFIG_OK : CONFIG_FORMAT;
}

}  // namespace

long ReadLayoutMark(sqlite3_stmt* stmt, LayoutMark& mark) {
    StatementUse use(stmt);
    const int step = sqlite3_step(stmt);
    if (step != SQLITE_ROW) return step == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(step);
    mark.applicationId = sqlite3_column_int64(stmt, 0);
    mark.userVersion = sqlite3_column_int64(stmt, 1);
    mark.schemaCookie = sqlite3_column_int64(stmt, 2);
    return CONFIG_OK;
}

long ClassifyFile(sqlite3* db, FileKind& kind, LayoutMark& mark) {
    static constexpr const char* kSql =
        "SELECT a.application_id, u.user_version, s.schema_version,"
        // The statistics tables that ANALYZE makes only guide SQLite's
        // choice of plans: they may be there.
        " (SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'),"
        // Our tables by name are not enough: a table of that name but
        // another definition (an id that is no row id, say), a trigger, or
        // an index that names another table would make our writes do
        // something other than what the store wrote. A file of ours holds
        // its tables and their indexes exactly, and nothing else.
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
        "   ((name = 'sections' AND sql = ?1) OR (name = 'entries' AND sql = ?2))),"
        " (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NULL AND"
        "   ((name = 'sqlite_autoindex_sections_1' AND tbl_name = 'sections') OR"
        "    (name = 'sqlite_autoindex_entries_1' AND tbl_name = 'entries'))),"
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
        "   ((name = 'store_sections' AND sql = ?3) OR (name = 'store_entries' AND sql = ?4)"
        "    OR (name = 'store_clock' AND sql = ?5))),"
        " (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NULL AND"
        "   name = 'sqlite_autoindex_store_sections_1' AND tbl_name = 'store_sections'),"
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
        "   name = 'store_changes' AND sql = ?6)"
        " FROM pragma_application_id a, pragma_user_version u, pragma_schema_version s";
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, kSql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    sqlite3_bind_text(stmt.get(), 1, kCreateSections1, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 2, kCreateEntries1, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 3, kCreateSections, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 4, kCreateEntries, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 5, kCreateClock, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 6, kCreateChanges, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(rc);
    LayoutMark read;
    read.applicationId = sqlite3_column_int64(stmt.get(), 0);
    read.userVersion = sqlite3_column_int64(stmt.get(), 1);
    read.schemaCookie = sqlite3_column_int64(stmt.get(), 2);
    const std::int64_t objects = sqlite3_column_int64(stmt.get(), 3);
    const std::int64_t format1Tables = sqlite3_column_int64(stmt.get(), 4);
    const std::int64_t format1Indexes = sqlite3_column_int64(stmt.get(), 5);
    const std::int64_t format2Tables = sqlite3_column_int64(stmt.get(), 6);
    const std::int64_t format2Indexes = sqlite3_column_int64(stmt.get(), 7);
    const std::int64_t countTables = sqlite3_column_int64(stmt.get(), 8);
    stmt.reset();
    if (read.applicationId == 0 && read.userVersion == 0 && objects == 0) {
        // A blank database is adopted, so it must be sound: one whose header
        // or free pages are damaged is not ours to build on. With no tables
        // the check is a walk over the free pages alone.
        if (long check = QuickCheck(db); check != CONFIG_OK) return check;
        kind = FileKind::kBlank;
        mark = read;
        return CONFIG_OK;
    }
    // Each format has its objects and nothing else: a file halfway between
    // two is no file the library ever left behind.
    const bool format1 = read.userVersion == kFormatVersion1 && format1Tables == 2 && format1Indexes == 2 &&
                         countTables == 0 && objects == 4;
    const bool format2 = read.userVersion == kFormatVersion2 && format2Tables == 3 && format2Indexes == 1 &&
                         countTables == 0 && objects == 4;
    const bool format3 = read.userVersion == kFormatVersion && format2Tables == 3 && format2Indexes == 1 &&
                         countTables == 1 && objects == 5;
    if (read.applicationId == kApplicationId && (format1 || format2 || format3)) {
        kind = FileKind::kOurs;
        mark = read;
        return CONFIG_OK;
    }
    return CONFIG_FORMAT;
}

long CreateLayout(sqlite3* db) {
    for (const char* sql : kCreateLayout) {
        if (const long rc = Exec(db, sql); rc != CONFIG_OK) return rc;
    }
    return CONFIG_OK;
}

long AddChangeCount(sqlite3* db) {
    for (const char* sql : kAddChangeCount) {
        if (const long rc = Exec(db, sql); rc != CONFIG_OK) return rc;
    }
    return CONFIG_OK;
}

long DropFormat1Tables(sqlite3* db) {
    // Entries first: they name their sections.
    for (const char* sql : {"DROP TABLE entries", "DROP TABLE sections"}) {
        if (const long rc = Exec(db, sql); rc != CONFIG_OK) return rc;
    }
    return CONFIG_OK;
}

}  // namespace tevo::config
