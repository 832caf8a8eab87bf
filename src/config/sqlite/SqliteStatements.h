// SqliteStatements.h - thin RAII over SQLite's connections and statements, and the
// few steps every query of the store takes: bind a byte string, read one
// back, step, read a query's one value, and map SQLite's codes to the
// store's (SqliteResults.h).
#ifndef TEVO_CONFIG_SQLITE_SQLITESTATEMENTS_H
#define TEVO_CONFIG_SQLITE_SQLITESTATEMENTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tevo::config {

struct ConnectionCloser {
    void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
};
// A connection, closed with the object; a statement, finalised with it.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Resets a statement and drops its bindings when a call is done with it, so
// that no statement keeps a read open or points into a caller's string.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

// Binds `bytes` as a blob (the empty string as a zero-length blob, never as
// NULL); the string must outlive the statement's use. Returns SQLite's code.
int BindBytes(sqlite3_stmt* stmt, int index, const std::string& bytes);

// The bytes of column `column` of the current row; empty for NULL.
std::string ColumnBytes(sqlite3_stmt* stmt, int column);
// The same bytes as a view, valid until the statement steps, is reset or its
// column is read in another form.
std::string_view ColumnView(sqlite3_stmt* stmt, int column);

// Runs `sql` (no inputs) on `db`; CONFIG_OK or the failure.
long Exec(sqlite3* db, const char* sql);

// Steps a statement that returns no rows, or whose rows are not wanted:
// CONFIG_OK after SQLITE_DONE or SQLITE_ROW, else the failure.
long StepOnce(sqlite3_stmt* stmt);

// Runs `sql` (no inputs) on `db` and puts column 0 of its first row into
// `value` (a PRAGMA's value, say; text as UTF-8 in a database of any
// encoding). Returns CONFIG_OK; CONFIG_NOT_FOUND when
// the statement returns no row (`value` is left as it was); else the failure
// to prepare or to step it.
long QueryValue(sqlite3* db, const char* sql, std::int64_t& value);
long QueryValue(sqlite3* db, const char* sql, std::string& value);

// QueryValue, for a statement the caller has prepared and bound; the
// statement is reset afterwards.
long StepValue(sqlite3_stmt* stmt, std::int64_t& value);

// The statements of one connection, each prepared once on first use from a
// fixed table of SQL texts and kept until Clear (or the object) goes; they
// must go before their connection.
class PreparedStatements {
public:
    // `sql` lists the texts by id; it must outlive the object.
    PreparedStatements(const char* const* sql, std::size_t count);

    // The statement `id` of `db`, prepared now if it was not; null with the
    // failure in `result` when it cannot be prepared.
    sqlite3_stmt* Get(sqlite3* db, std::size_t id, long& result);

    // Prepares `id` and steps it once, as StepOnce.
    long Step(sqlite3* db, std::size_t id);

    // Finalises every statement.
    void Clear();

private:
    const char* const* m_sql;
    std::vector<Statement> m_statements;
};

}  // namespace tevo::config

#endif
