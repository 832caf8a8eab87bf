/*
 * Moves a file of an earlier format to the current one, inside the write transaction that the
 * caller holds open. For format 1 the new tables are made beside the old, every section is read in
 * row id order and written either packed into one row or spread over one row per key, and the old
 * tables are dropped last. One counter numbers sections and spilled keys alike, and its end value
 * becomes the file's clock. A failure returns at once and undoes nothing here, so the half-made
 * layout is gone only if the caller rolls back. Format 2 needs no copying.
 */
#include "config/sqlite/SqliteFormatUpgrade.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteFileLayout.h"
#include "config/sqlite/SqlitePackedBody.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStatements.h"

namespace tevo::config {

namespace {

class Upgrader {
public:
    explicit Upgrader(sqlite3* db) : m_db(db) {}

    long Run() {
        // Must come first: the inserts prepared below name the new tables, and SQLite prepares no
        // statement on a table that does not exist.
        if (long rc = CreateLayout(m_db); rc != CONFIG_OK) return rc;
        const char* const sql[] = {
            "SELECT id, name FROM sections ORDER BY id",
            "SELECT key, value FROM entries WHERE section = ?1 ORDER BY id",
            // A name or key that another tool wrote as text reads as the same
            // bytes as a blob; the second of two such rows is not kept: only
            // the first could be looked up.
            "INSERT INTO store_sections(name, seq, body) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING",
            "INSERT INTO store_entries(section, key, seq, value) VALUES(?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING",
            "UPDATE store_clock SET next = ?1 WHERE id = 1",
        };
        for (int i = 0; i < kCount; ++i) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v2(m_db, sql[i], -1, &raw, nullptr);
            m_stmt[i].reset(raw);
            if (rc != SQLITE_OK) return FromSqlite(rc);
        }
        sqlite3_stmt* sections = m_stmt[kSections].get();
        int step = SQLITE_ROW;
        // This query stays open while CopySection writes, which does not disturb it: the writes go
        // to the new tables alone.
        while ((step = sqlite3_step(sections)) == SQLITE_ROW) {
            if (long rc = CopySection(sqlite3_column_int64(sections, 0), ColumnBytes(sections, 1)); rc != CONFIG_OK) {
                return rc;
            }
        }
        sqlite3_reset(sections);
        if (step != SQLITE_DONE) return FromSqlite(step);
        sqlite3_stmt* clock = m_stmt[kClock].get();
        // m_seq is now the first number not handed out. A spilled section with two keys takes 1, 2
        // and 3 and leaves 4; a file without sections leaves 1.
        sqlite3_bind_int64(clock, 1, m_seq);
        if (long rc = StepOnce(clock); rc != CONFIG_OK) return rc;
        sqlite3_reset(clock);
        // Every statement on the old tables is done before they go.
        for (auto& stmt : m_stmt) stmt.reset();
        return DropFormat1Tables(m_db);
    }

private:
    // Indexes into m_stmt, in the order of the texts in Run's sql array: change both together.
    enum { kSections, kEntries, kInsertSection, kInsertEntry, kClock, kCount };

    // Copies one section in the order of its keys' row ids: packed when it
    // is small, else spilled, its keys streamed without holding them all.
    long CopySection(std::int64_t oldId, const std::string& name) {
        sqlite3_stmt* entries = m_stmt[kEntries].get();
        StatementUse use(entries);
        sqlite3_bind_int64(entries, 1, oldId);
        std::vector<std::pair<std::string, std::string>> head;
        std::size_t bytes = 0;
        int step = SQLITE_ROW;
        bool small = true;
        while ((step = sqlite3_step(entries)) == SQLITE_ROW) {
            std::string key = ColumnBytes(entries, 0);
            bool seen = false;
            // A packed body has no unique index to turn away a repeated key, so it is caught here;
            // the scan is short because head stops growing just past the packing limit.
            for (const auto& held : head) seen = seen || held.first == key;
            if (seen) continue;
            bytes += PackedSize(key, ColumnBytes(entries, 1));
            head.emplace_back(std::move(key), ColumnBytes(entries, 1));
            // The entry that crosses the limit is already in head, and the query stays on its row,
            // so the last loop below goes on with the next one and none is lost or copied twice.
            if (head.size() > kPackedKeys || bytes > kPackedBytes) {
                small = false;
                break;
            }
        }
        if (small && step != SQLITE_DONE) return FromSqlite(step);
        std::string body;
        for (const auto& [key, value] : head) PackEntry(body, key, value);
        sqlite3_stmt* insert = m_stmt[kInsertSection].get();
        {
            StatementUse insertUse(insert);
            int bound = BindBytes(insert, 1, name);
            if (bound == SQLITE_OK) bound = sqlite3_bind_int64(insert, 2, m_seq++);
            if (bound == SQLITE_OK) bound = small ? BindBytes(insert, 3, body) : sqlite3_bind_null(insert, 3);
            if (bound != SQLITE_OK) return FromSqlite(bound);
            if (long rc = StepOnce(insert); rc != CONFIG_OK) return rc;
        }
        // No change means the name was already taken and the row was skipped. The last insert's
        // row id would then belong to an earlier row, so the section's keys must not be copied
        // under it.
        if (small || sqlite3_changes(m_db) == 0) return CONFIG_OK;
        const std::int64_t id = sqlite3_last_insert_rowid(m_db);
        for (const auto& [key, value] : head) {
            if (long rc = CopyEntry(id, key, value); rc != CONFIG_OK) return rc;
        }
        while ((step = sqlite3_step(entries)) == SQLITE_ROW) {
            if (long rc = CopyEntry(id, ColumnBytes(entries, 0), ColumnBytes(entries, 1)); rc != CONFIG_OK) return rc;
        }
        return step == SQLITE_DONE ? CONFIG_OK : FromSqlite(step);
    }

    long CopyEntry(std::int64_t section, const std::string& key, const std::string& value) {
        sqlite3_stmt* insert = m_stmt[kInsertEntry].get();
        StatementUse use(insert);
        int bound = sqlite3_bind_int64(insert, 1, section);
        if (bound == SQLITE_OK) bound = BindBytes(insert, 2, key);
        // The number is spent even if the key turns out to be a duplicate; that leaves a gap,
        // which does no harm to the order.
        if (bound == SQLITE_OK) bound = sqlite3_bind_int64(insert, 3, m_seq++);
        if (bound == SQLITE_OK) bound = BindBytes(insert, 4, value);
        if (bound != SQLITE_OK) return FromSqlite(bound);
        return StepOnce(insert);
    }

    sqlite3* m_db;
    Statement m_stmt[kCount];
    // Numbers of the first-write order, handed out afresh from 1 in the old
    // order: the old row ids may be anything, negative ones included.
    std::int64_t m_seq = 1;
};

}  // namespace

long UpgradeFormat1(sqlite3* db) { return Upgrader(db).Run(); }

long UpgradeFormat2(sqlite3* db) { return AddChangeCount(db); }

}  // namespace tevo::config
