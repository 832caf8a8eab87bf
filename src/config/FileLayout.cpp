#include "config/FileLayout.h"

#include <sqlite3.h>

#include "ConfigFile.h"
#include "config/ResultCodes.h"
#include "config/Statements.h"

namespace tevo::config {

namespace {

// The layout of a repository file. Sections and entries keep their rowid order,
// which is the order in which they were first written.
// SQLite keeps each table's CREATE statement as written: a file of ours holds
// exactly these two.
constexpr const char* kCreateSections =
    "CREATE TABLE sections("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL UNIQUE)";
constexpr const char* kCreateEntries =
    "CREATE TABLE entries("
    " id INTEGER PRIMARY KEY,"
    " section INTEGER NOT NULL REFERENCES sections(id),"
    " key BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " UNIQUE(section, key))";
constexpr const char* kCreateLayout[] = {
    kCreateSections,
    kCreateEntries,
    "PRAGMA application_id = 1413830223",  // kApplicationId
    "PRAGMA user_version = 1",             // kFormatVersion
};
static_assert(kApplicationId == 1413830223, "the layout's application_id must match");
static_assert(kFormatVersion == 1, "the layout's user_version must match");

// PRAGMA quick_check: CONFIG_OK when the file is sound, CONFIG_FORMAT when damaged.
long QuickCheck(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(rc);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const bool sound = text != nullptr && std::string(text) == "ok" && sqlite3_step(stmt.get()) == SQLITE_DONE;
    return sound ? CONFIG_OK : CONFIG_FORMAT;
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
        " (SELECT count(*) FROM sqlite_master),"
        // Our tables by name are not enough: a table of that name but
        // another definition (an id that is no row id, say), or a trigger,
        // would make our writes do something other than what the store wrote.
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND"
        "   ((name = 'sections' AND sql = ?1) OR (name = 'entries' AND sql = ?2))),"
        " (SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view'))"
        " FROM pragma_application_id a, pragma_user_version u, pragma_schema_version s";
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, kSql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    sqlite3_bind_text(stmt.get(), 1, kCreateSections, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 2, kCreateEntries, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(rc);
    LayoutMark read;
    read.applicationId = sqlite3_column_int64(stmt.get(), 0);
    read.userVersion = sqlite3_column_int64(stmt.get(), 1);
    read.schemaCookie = sqlite3_column_int64(stmt.get(), 2);
    const std::int64_t objects = sqlite3_column_int64(stmt.get(), 3);
    const std::int64_t ourTables = sqlite3_column_int64(stmt.get(), 4);
    const std::int64_t triggersAndViews = sqlite3_column_int64(stmt.get(), 5);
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
    if (read.applicationId == kApplicationId && read.userVersion == kFormatVersion && ourTables == 2 &&
        triggersAndViews == 0) {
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

}  // namespace tevo::config
