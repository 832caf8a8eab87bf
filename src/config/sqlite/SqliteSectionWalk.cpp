// What the walks read straight from the file, caching nothing: a page of a
// spilled section's keys for ReadSectionPage (SqliteOperations.cpp, which
// pages a section held whole from the cache), so that a section of millions
// of keys is walked in bounded memory; a page of the section names for
// ReadSectionsPage, likewise for a file of millions of sections; and the
// bodies of packed sections for ReadSectionEntries, read ahead in row order
// (SqliteReadAhead.h).
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

namespace {

// A name with its order number.
using Numbered = std::pair<std::int64_t, std::string>;

// Steps `stmt`, whose rows are an order number and a name in any order,
// keeping in `page` the `limit` rows of the lowest numbers, sorted by
// number, and counting every row in `following`. The page is a heap whose
// top is the highest number kept, so that most rows are passed over after
// one comparison and without reading their name. Returns the last step's
// code (SQLITE_DONE when every row was read).
int LowestNumbered(sqlite3_stmt* stmt, std::size_t limit, std::vector<Numbered>& page, std::size_t& following) {
    const auto lower = [](const Numbered& a, const Numbered& b) { return a.first < b.first; };
    page.reserve(std::min<std::size_t>(limit, 4096));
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
    if (step == SQLITE_DONE) std::sort_heap(page.begin(), page.end(), lower);
    return step;
}

}  // namespace

long SqliteStore::PageFromFile(const CachedSection& section, ConfigSectionCursor& cursor, std::size_t limit,
                               std::vector<std::string>& keys) {
    // The table is clustered by key, not by order number: one pass over the
    // section's rows keeps the `limit` lowest numbers after the cursor.
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kPageEntries, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, section.Row().id);
    sqlite3_bind_int64(stmt, 2, cursor.started ? cursor.position : INT64_MIN);
    std::vector<Numbered> page;
    std::size_t following = 0;
    if (int step = LowestNumbered(stmt, limit, page, following); step != SQLITE_DONE) return FromSqlite(step);
    if (!cursor.started && following == 0) {
        // A spilled section keeps a row per key while it exists.
        cursor.end = true;
        return CONFIG_NOT_FOUND;
    }
    keys.reserve(keys.size() + page.size());
    for (auto& [seq, key] : page) keys.push_back(std::move(key));
    cursor.started = true;
    if (!page.empty()) cursor.position = page.back().first;
    cursor.end = following <= limit;
    return CONFIG_OK;
}

long SqliteStore::SectionsPageFromFile(ConfigSectionCursor& cursor, std::size_t limit,
                                       std::vector<std::string>& sections) {
    const std::int64_t after = cursor.started ? cursor.position : INT64_MIN;
    long rc = CONFIG_OK;
    if (m_format == kFormatVersion1) {
        // Read only, ordered by its primary key: the page comes in order.
        sqlite3_stmt* stmt = Prepare(kPageSections1, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, after);
        // One more than the page, to tell whether the page ends the walk.
        const std::size_t page = std::min<std::size_t>(limit, INT32_MAX);
        sqlite3_bind_int64(stmt, 2, static_cast<std::int64_t>(page) + 1);
        std::vector<std::string> names;
        std::int64_t last = cursor.position;
        std::size_t count = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (++count > page) continue;
            last = sqlite3_column_int64(stmt, 0);
            names.push_back(ColumnBytes(stmt, 1));
        }
        if (step != SQLITE_DONE) return FromSqlite(step);
        sections.insert(sections.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
        cursor.started = true;
        cursor.position = last;
        cursor.end = count <= page;
        return CONFIG_OK;
    }
    // The file must hold what memory holds before it is asked.
    if (rc = WriteDirtySections(); rc != CONFIG_OK) return rc;
    // The table is clustered by row id, not by order number: as for a
    // section's keys, one pass keeps the `limit` lowest numbers after the
    // cursor.
    sqlite3_stmt* stmt = Prepare(kPageSections, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, after);
    std::vector<Numbered> page;
    std::size_t following = 0;
    if (int step = LowestNumbered(stmt, limit, page, following); step != SQLITE_DONE) return FromSqlite(step);
    sections.reserve(sections.size() + page.size());
    for (auto& [seq, name] : page) sections.push_back(std::move(name));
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
