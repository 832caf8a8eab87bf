// Writes a repository file in format 1, the layout of the library's first
// version, so that tests can check that such files are read as they are and
// upgraded whole by the first write.
#ifndef TEVO_TESTS_SUPPORT_FORMAT1FILE_H
#define TEVO_TESTS_SUPPORT_FORMAT1FILE_H

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace test_support {

// One key of a section, in the order of the store.
struct Format1Entry {
    std::string section;
    std::string key;
    std::string value;
};

// Lays out the empty database `db` (keyed already, if it is to be encrypted)
// in format 1, holding `entries` in their order: sections in the order of
// their first key. Throws std::runtime_error on a failure.
template <typename Entries>
void WriteFormat1(sqlite3* db, const Entries& entries) {
    auto exec = [db](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("format 1: ") + sqlite3_errmsg(db));
        }
    };
    exec("PRAGMA journal_mode = WAL");
    exec(
        "BEGIN;"
        "CREATE TABLE sections( id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
        "CREATE TABLE entries( id INTEGER PRIMARY KEY, section INTEGER NOT NULL REFERENCES"
        " sections(id), key BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(section, key));"
        "PRAGMA application_id = 1413830223;"
        "PRAGMA user_version = 1;");
    sqlite3_stmt* section = nullptr;
    sqlite3_stmt* entry = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO sections(name) VALUES(?1)", -1, &section, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO entries(section, key, value) SELECT id, ?2, ?3 FROM sections WHERE name = ?1",
                       -1, &entry, nullptr);
    bool ok = section != nullptr && entry != nullptr;
    for (const auto& e : entries) {
        if (!ok) break;
        sqlite3_bind_blob64(section, 1, e.section.data(), e.section.size(), SQLITE_STATIC);
        ok = sqlite3_step(section) == SQLITE_DONE;
        sqlite3_reset(section);
        sqlite3_bind_blob64(entry, 1, e.section.data(), e.section.size(), SQLITE_STATIC);
        sqlite3_bind_blob64(entry, 2, e.key.data(), e.key.size(), SQLITE_STATIC);
        sqlite3_bind_blob64(entry, 3, e.value.data(), e.value.size(), SQLITE_STATIC);
        ok = ok && sqlite3_step(entry) == SQLITE_DONE;
        sqlite3_reset(entry);
    }
    sqlite3_finalize(section);
    sqlite3_finalize(entry);
    if (!ok) throw std::runtime_error(std::string("format 1 rows: ") + sqlite3_errmsg(db));
    exec("COMMIT");
}

}  // namespace test_support

#endif
