// What the walks read straight from the file, caching nothing: a page of a
// spilled section's keys for ReadSectionPage (SqliteOperations.cpp, which
// pages a section held whole from the cache), so that a section of millions
// of keys is walked in bounded memory; a page of the section names for
// ReadSectionsPage, likewise for a file of millions of sections; and the
// bodies of packed sections for ReadSectionEntries, read ahead in row order
// (SqliteReadAhead.h), stepped in row order.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStatements.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

namespace {

// The names of a page, each in a slot of its own, with the order numbers
// that tell the slots' order. Names never move once read: a name that
// displaces another takes over its slot, and the page is put in order at the
// end by sorting the (number, slot) pairs and permuting the names in place.
// A page of a walk takes over the memory of the caller's page before it
// (Adopt), so that a walk of many pages allocates its page once.
struct NumberedPage {
    std::vector<std::string> names;
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // number, slot

    // Takes over the capacity of `out` when it is empty (a walk's vector of
    // names, cleared for its next page).
    void Adopt(std::vector<std::string>& out) {
        if (out.empty()) names.swap(out);
    }

    // Moves the names in the order of their numbers to the end of `out`.
    void MoveInOrder(std::vector<std::string>& out) {
        std::sort(order.begin(), order.end());
        if (!out.empty()) {
            out.reserve(out.size() + order.size());
            for (const auto& [seq, slot] : order) out.push_back(std::move(names[slot]));
            return;
        }
        // Into place by following each cycle of the permutation, so that
        // no second vector of names is needed; a slot that is in place is
        // marked with kPlaced.
        constexpr std::size_t kPlaced = SIZE_MAX;
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start].second == kPlaced) continue;
            std::string first = std::move(names[start]);
            std::size_t at = start;
            for (;;) {
                const std::size_t from = order[at].second;
                order[at].second = kPlaced;
                if (from == start) {
                    names[at] = std::move(first);
                    break;
                }
                names[at] = std::move(names[from]);
                at = from;
            }
        }
        out.swap(names);
    }
    std::int64_t Highest() const { return std::max_element(order.begin(), order.end())->first; }
};

// Steps `stmt`, whose rows are an order number and a name in any order,
// keeping in `page` the `limit` rows of the lowest numbers, and counting every
// row in `following`. Until the page is full every row is kept as it comes;
// then `order` becomes a heap whose top is the highest number kept, so that
// most rows are passed over after one comparison and without reading their
// name. Returns the last step's code (SQLITE_DONE when every row was read).
int LowestNumbered(sqlite3_stmt* stmt, std::size_t limit, NumberedPage& page, std::size_t& following) {
    auto& order = page.order;
    bool heap = false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++following;
        const std::int64_t seq = sqlite3_column_int64(stmt, 0);
        if (order.size() < limit) {
            order.emplace_back(seq, page.names.size());
            page.names.push_back(ColumnBytes(stmt, 1));
            continue;
        }
        if (!heap) {
            std::make_heap(order.begin(), order.end());
            heap = true;
        }
        if (seq >= order.front().first) continue;
        std::pop_heap(order.begin(), order.end());
        const std::size_t slot = order.back().second;
        page.names[slot].assign(ColumnView(stmt, 1));
        order.back().first = seq;
        std::push_heap(order.begin(), order.end());
    }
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
    NumberedPage page;
    page.Adopt(keys);
    std::size_t following = 0;
    if (int step = LowestNumbered(stmt, limit, page, following); step != SQLITE_DONE) return FromSqlite(step);
    if (!cursor.started && following == 0) {
        // A spilled section keeps a row per key while it exists.
        cursor.end = true;
        return CONFIG_NOT_FOUND;
    }
    if (!page.order.empty()) cursor.position = page.Highest();
    page.MoveInOrder(keys);
    cursor.started = true;
    cursor.end = following <= limit;
    return CONFIG_OK;
}

long SqliteStore::RangeFromFile(const CachedSection& section, const std::string& from, const std::string& to,
                                std::size_t limit, std::vector<std::string>& keys) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kRangeEntries, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, section.Row().id);
    sqlite3_bind_blob(stmt, 2, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
    std::size_t taken = 0;
    int step = SQLITE_ROW;
    while (taken < limit && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::string_view key = ColumnView(stmt, 0);
        if (!to.empty() && key >= to) break;
        keys.emplace_back(key);
        ++taken;
    }
    return step == SQLITE_ROW || step == SQLITE_DONE ? CONFIG_OK : FromSqlite(step);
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
    NumberedPage page;
    page.Adopt(sections);
    std::size_t following = 0;
    if (int step = LowestNumbered(stmt, limit, page, following); step != SQLITE_DONE) return FromSqlite(step);
    if (!page.order.empty()) cursor.position = page.Highest();
    page.MoveInOrder(sections);
    cursor.started = true;
    cursor.end = following <= limit;
    return CONFIG_OK;
}

long SqliteStore::PackedBody(const std::string& name, std::string_view& body, bool& spilled) {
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
        m_viewedBody.assign(spilled ? std::string_view() : ColumnView(stmt, 2));
        body = m_viewedBody;
    }
    if (!m_ahead.Follows(id)) return CONFIG_OK;
    // A walk in row order: the rows after this one are stepped as they are
    // asked for.
    sqlite3_stmt* stmt = Prepare(kStreamSections, rc);
    if (!stmt) return rc;
    m_ahead.Start(stmt, id);
    return CONFIG_OK;
}

}  // namespace tevo::config
