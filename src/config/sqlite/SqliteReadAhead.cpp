#include "config/sqlite/SqliteReadAhead.h"

#include "config/sqlite/SqliteStatements.h"

namespace tevo::config {

namespace {

// Rows at most this far apart count as a walk in row order (a section of
// another kind in between, say).
constexpr std::int64_t kInOrderGap = 4;

}  // namespace

void SqliteReadAhead::Clear() {
    if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_stmt = nullptr;
    m_onRow = false;
}

bool SqliteReadAhead::Take(std::string_view name, std::string_view& body) {
    if (m_stmt == nullptr) return false;
    for (std::int64_t steps = 0; steps <= kInOrderGap; ++steps) {
        if (!m_onRow || steps > 0) {
            if (sqlite3_step(m_stmt) != SQLITE_ROW) break;
            m_onRow = true;
        }
        if (ColumnView(m_stmt, 1) != name) continue;
        // A spilled section (no body) is read through the cache.
        if (sqlite3_column_type(m_stmt, 2) == SQLITE_NULL) break;
        m_lastId = sqlite3_column_int64(m_stmt, 0);
        body = ColumnView(m_stmt, 2);
        return true;
    }
    Clear();
    return false;
}

bool SqliteReadAhead::Follows(std::int64_t id) {
    const bool follows = m_lastId.has_value() && id > *m_lastId && id - *m_lastId <= kInOrderGap;
    m_lastId = id;
    return follows;
}

void SqliteReadAhead::Start(sqlite3_stmt* stmt, std::int64_t id) {
    Clear();
    m_stmt = stmt;
    sqlite3_bind_int64(m_stmt, 1, id);
}

}  // namespace tevo::config
