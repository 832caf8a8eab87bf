/*
 * Carries the store's queries through SQLite and turns most outcomes into the store's own result
 * codes with FromSqlite. A cached statement is fetched by PreparedStatements::Get, bound, stepped
 * and read, while a StatementUse in the caller's scope resets it at the end. One-off SQL text goes
 * through Exec or QueryValue instead, which keep no statement afterwards. Column views point into
 * SQLite's memory, so they must be used or copied before that reset.
 */
#include "config/sqlite/SqliteStatements.h"

#include <sqlite3.h>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"

namespace tevo::config {

void ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

StatementUse::~StatementUse() {
    // Reset comes before the next use because SQLite refuses to bind to a statement that is still
    // partway through its rows. Its return code only repeats a failure the step already reported.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int BindBytes(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    // data() is never null, so even the empty string binds as a zero-length
    // blob rather than as NULL.
    return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) { return std::string(ColumnView(stmt, column)); }

std::string_view ColumnView(sqlite3_stmt* stmt, int column) {
    // Fetch the pointer before the size: the blob call may convert the value, and the size must
    // describe the converted bytes. A zero-length blob also comes back as null, so callers who
    // must tell it from NULL check the column type, as PackedBody does.
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    if (data == nullptr || size <= 0) return std::string_view();
    return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

long Exec(sqlite3* db, const char* sql) { return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

long StepOnce(sqlite3_stmt* stmt) {
    const int step = sqlite3_step(stmt);
    return step == SQLITE_DONE || step == SQLITE_ROW ? CONFIG_OK : FromSqlite(step);
}

namespace {

// Steps `stmt` to its first row and reads column 0 with `read`.
template <typename Value, typename Read>
long StepToValue(sqlite3_stmt* stmt, Value& value, Read read) {
    // With no row, `value` stays untouched.
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_DONE) return CONFIG_NOT_FOUND;
    if (step != SQLITE_ROW) return FromSqlite(step);
    value = read(stmt);
    return CONFIG_OK;
}

std::int64_t ReadInteger(sqlite3_stmt* stmt) { return sqlite3_column_int64(stmt, 0); }
// A PRAGMA's text comes in the database's encoding: read as text, SQLite
// gives it as UTF-8 whatever that encoding is ("ok", not UTF-16's bytes).
std::string ReadText(sqlite3_stmt* stmt) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    const int size = sqlite3_column_bytes(stmt, 0);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

template <typename Value, typename Read>
long QueryToValue(sqlite3* db, const char* sql, Value& value, Read read) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // Owned before the code is checked, so each return path finalises it.
    const Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    return StepToValue(stmt.get(), value, read);
}

}  // namespace

long QueryValue(sqlite3* db, const char* sql, std::int64_t& value) { return QueryToValue(db, sql, value, ReadInteger); }

long QueryValue(sqlite3* db, const char* sql, std::string& value) { return QueryToValue(db, sql, value, ReadText); }

long StepValue(sqlite3_stmt* stmt, std::int64_t& value) {
    const StatementUse use(stmt);
    return StepToValue(stmt, value, ReadInteger);
}

PreparedStatements::PreparedStatements(const char* const* sql, std::size_t count) : m_sql(sql), m_statements(count) {}

sqlite3_stmt* PreparedStatements::Get(sqlite3* db, std::size_t id, long& result) {
    Statement& slot = m_statements[id];
    if (!slot) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(db, m_sql[id], -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        // A failed prepare leaves the slot empty, so the next call for this id tries again.
        slot.reset(raw);
        if (rc != SQLITE_OK) {
            slot.reset();
            result = FromSqlite(rc);
            return nullptr;
        }
    }
    result = CONFIG_OK;
    return slot.get();
}

long PreparedStatements::Step(sqlite3* db, std::size_t id) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Get(db, id, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    return StepOnce(stmt);
}

void PreparedStatements::Clear() {
    // The slots themselves stay, so ids remain valid and Get prepares afresh; pointers handed out
    // earlier dangle.
    for (auto& stmt : m_statements) stmt.reset();
}

}  // namespace tevo::config
