// A page of a spilled section's keys read from the file for ReadSectionPage
// (SqliteOperations.cpp), which pages a section held whole from the cache:
// a walk of a section of millions of keys in bounded memory.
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

}  // namespace tevo::config
