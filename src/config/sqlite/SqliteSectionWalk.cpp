// What the walks read straight from the file, caching nothing: a page of a
// spilled section's keys for ReadSectionPage (SqliteOperations.cpp, which
// pages a section held whole from the cache), so that a section of millions
// of keys is walked in bounded memory; and the bodies of packed sections for
// ReadSectionEntries, read ahead in row order (SqliteReadAhead.h).
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

long SqliteStore::PageFromFile(const CachedSection& section, ConfigSectionCursor& cursor, std::size_t limit,
                               std::vector<std::string>& keys) {
    // The table is clustered by key, not by order number: one pass over the
    // section's rows keeps the `limit` lowest numbers after the cursor in a
    // heap whose top is the highest of them, so that most rows are passed
    // over after one comparison and without reading their key.
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kPageEntries, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, section.Row().id);
    sqlite3_bind_int64(stmt, 2, cursor.started ? cursor.position : INT64_MIN);
    using Held = std::pair<std::int64_t, std::string>;
    const auto lower = [](const Held& a, const Held& b) { return a.first < b.first; };
    std::vector<Held> page;
    page.reserve(std::min<std::size_t>(limit, 4096));
    std::size_t following = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++following;
        const std::int64_t seq = sqlite3_column_int64(stmt, 0);
        if (page.size() == limit && seq >= page.front().first) continue;
        page.emplace_back(seq, ColumnBytes(stmt, 1));
        std::push_heap(page.begin(), page.end(), lower);
        if (page.size() > limit) {
            std::pop_heap(page.begin(), page.end(), lower);
            page.pop_back();
        }
    }
    if (step != SQLITE_DONE) return FromSqlite(step);
    if (!cursor.started && following == 0) {
        // A spilled section keeps a row per key while it exists.
        cursor.end = true;
        return CONFIG_NOT_FOUND;
    }
    std::sort_heap(page.begin(), page.end(), lower);
    keys.reserve(keys.size() + page.size());
    for (auto& [seq, key] : page) keys.push_back(std::move(key));
    cursor.started = true;
    if (!page.empty()) cursor.position = page.back().first;
    cursor.end = following <= limit;
    return CONFIG_OK;
}

long SqliteStore::PackedBody(const std::string& name, std::string& body, bool& spilled) {
    spilled = false;
    if (m_ahead.Take(name, body)) return CONFIG_OK;
    long rc = CONFIG_OK;
    std::int64_t id = 0;
    {
        sqlite3_stmt* stmt = Prepare(kSelectSection, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        if (int bound = BindBytes(stmt, 1, name); bound != SQLITE_OK) return FromSqlite(bound);
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE) return CONFIG_NOT_FOUND;
        if (step != SQLITE_ROW) return FromSqlite(step);
        id = sqlite3_column_int64(stmt, 0);
        spilled = sqlite3_column_type(stmt, 2) == SQLITE_NULL;
        if (!spilled) body = ColumnBytes(stmt, 2);
    }
    if (!m_ahead.Follows(id)) return CONFIG_OK;
    // A walk in row order: the rows after this one, while they fit.
    m_ahead.Clear();
    sqlite3_stmt* stmt = Prepare(kLoadSectionWindow, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, id + 1);
    sqlite3_bind_int64(stmt, 2, SqliteReadAhead::kWindowRows);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 3) == SQLITE_NULL) continue;  // spilled: read through the cache
        if (!m_ahead.Hold(sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 2), ColumnBytes(stmt, 3))) break;
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        m_ahead.Clear();
        return FromSqlite(step);
    }
    return CONFIG_OK;
}

}  // namespace tevo::config
