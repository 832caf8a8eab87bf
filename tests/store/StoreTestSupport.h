// StoreTestSupport.h - helpers shared by the store's tests: whole-store dumps,
// file snapshots, raw SQLite access for building files the store must refuse.
#ifndef TEVO_TESTS_STORE_STORETESTSUPPORT_H
#define TEVO_TESTS_STORE_STORETESTSUPPORT_H

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "support/Format1File.h"

namespace store_test {

struct Entry {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const Entry& other) const {
        return std::tie(section, key, value) == std::tie(other.section, other.key, other.value);
    }
};

inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "[" << testing::PrintToString(e.section) << "] " << testing::PrintToString(e.key) << "="
               << testing::PrintToString(e.value);
}

// Everything the store holds, section by section and key by key, in the order
// the store gives them.
inline std::vector<Entry> Dump(CConfigFile& store) {
    std::vector<Entry> entries;
    std::vector<std::string> sections;
    EXPECT_EQ(CONFIG_OK, store.ReadSections(sections));
    for (const std::string& section : sections) {
        std::vector<std::string> keys;
        EXPECT_EQ(CONFIG_OK, store.ReadSection(section, keys)) << testing::PrintToString(section);
        for (const std::string& key : keys) {
            std::string value;
            EXPECT_EQ(CONFIG_OK, store.ReadString(section, key, "", value));
            entries.push_back({section, key, value});
        }
    }
    return entries;
}

inline std::vector<Entry> DumpFile(const std::string& path) {
    CConfigFile store;
    store.Initialize(path);
    return Dump(store);
}

// Writes `entries` into the store at `path` through a store object of its own,
// which is closed again before this returns.
inline void Seed(const std::string& path, const std::vector<Entry>& entries) {
    CConfigFile store;
    store.Initialize(path);
    for (const Entry& e : entries) {
        ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
    }
}

// Lays out `path` (which must not exist) as a repository file of format 1,
// the layout of the library's first version, holding `entries` in their
// order: sections in the order of their first key.
inline void WriteFormat1File(const std::string& path, const std::vector<Entry>& entries);
// Lays out `path` (which must not exist) as a repository file of format 2,
// as earlier versions wrote it: the tables of today's format without its
// change count.
inline void WriteFormat2File(const std::string& path, const std::vector<Entry>& entries);

// The bytes of a regular file. Never call this while a store of this process
// has the file open: closing any descriptor of a file drops the process's
// POSIX locks on it.
inline std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The names in `dir`, sorted.
inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Checks that every call of `store` reports `code`: reads give their defaults
// and append nothing, the bool reads give false, writes and transactions
// report the code, and so does Status() afterwards.
inline void ExpectEveryCallReports(CConfigFile& store, long code) {
    std::string value = "stale";
    EXPECT_EQ(code, store.ReadString("s", "k", "dflt", value));
    EXPECT_EQ("dflt", value);
    EXPECT_EQ(-5, store.ReadInteger("s", "n", -5));
    std::vector<std::string> names{"sentinel"};
    EXPECT_EQ(code, store.ReadSection("s", names));
    EXPECT_EQ(code, store.ReadSections(names));
    EXPECT_EQ(code, store.ReadSectionValues("s", names));
    EXPECT_EQ(std::vector<std::string>{"sentinel"}, names);
    EXPECT_FALSE(store.ValueExists("s", "k"));
    EXPECT_FALSE(store.SectionExists("s"));
    EXPECT_EQ(code, store.WriteString("s", "k", "new"));
    EXPECT_EQ(code, store.WriteInteger("s", "n", 7));
    EXPECT_EQ(code, store.DeleteKey("s", "k"));
    EXPECT_EQ(code, store.EraseSection("s"));
    EXPECT_EQ(code, store.UpdateFile());
    std::int64_t count = -7;
    EXPECT_EQ(code, store.ReadChangeCount(count));
    EXPECT_EQ(-7, count);
    EXPECT_EQ(code, store.BeginTransaction(false));
    EXPECT_EQ(code, store.ReadString("s", "k", "dflt", value));
    EXPECT_EQ(code, store.EndTransaction(true));
    EXPECT_EQ(code, store.BeginTransaction(true));
    EXPECT_EQ(code, store.WriteString("s", "k", "in a transaction"));
    EXPECT_EQ(code, store.EndTransaction(true));
    EXPECT_EQ(code, store.Status());
}

// Raw SQLite access, for files that the store must treat as foreign.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

inline SqliteDb OpenSqlite(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite3_open_v2 " + path);
    return db;
}

// Runs fixed SQL text that takes no inputs.
inline void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite3_exec: ") + sqlite3_errmsg(db));
    }
}

inline SqliteStatement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db));
    }
    return SqliteStatement(raw);
}

inline int QueryInt(sqlite3* db, const char* sql) {
    SqliteStatement stmt = Prepare(db, sql);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) throw std::runtime_error(sql);
    return sqlite3_column_int(stmt.get(), 0);
}

inline void WriteFormat1File(const std::string& path, const std::vector<Entry>& entries) {
    SqliteDb db = store_test::OpenSqlite(path);
    test_support::WriteFormat1(db.get(), entries);
}

inline void WriteFormat2File(const std::string& path, const std::vector<Entry>& entries) {
    Seed(path, entries);
    SqliteDb db = store_test::OpenSqlite(path);
    Exec(db.get(), "BEGIN; DROP TABLE store_changes; PRAGMA user_version = 2; COMMIT");
}

}  // namespace store_test

#endif
