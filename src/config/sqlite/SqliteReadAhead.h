// The rows of packed sections read in the file's row order for
// ReadSectionEntries and ViewSectionEntries, so that a caller that reads the
// sections of a walk one after another in the order they were written (a
// listing of error records as they were added) steps through the table's
// rows once, in order, instead of looking each section up by its name. One
// statement steps the rows; a body is handed on as a view of its column,
// so nothing is copied or allocated per row. Nothing outlives the
// transaction: the store clears this at the start and end of every
// transaction, at every write and before its statements are finalized.
#ifndef TEVO_CONFIG_SQLITE_SQLITEREADAHEAD_H
#define TEVO_CONFIG_SQLITE_SQLITEREADAHEAD_H

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tevo::config {

class SqliteReadAhead {
public:
    // Stops the stepping (resets the statement) and forgets where the walk
    // stood.
    void Clear();

    // When the row the statement stands on, or one of the few rows after
    // it, is the packed section `name`, points `body` at its bytes (valid
    // until the statement is stepped again, reset or finalized) and returns
    // true; the statement stays on that row, since a caller may read the
    // same section twice in a row. Else stops the stepping and returns
    // false. A step that fails stops it too: the lookup by name that
    // follows reports the failure.
    bool Take(std::string_view name, std::string_view& body);

    // Notes that the section in row `id` was read by its name. True when it
    // follows the one read before closely enough for a walk in row order:
    // then the caller starts the stepping after it (Start).
    bool Follows(std::int64_t id);

    // Steps `stmt` (whose rows are id, name, body in the order of id, for
    // the ids after its first parameter) from the row after `id`. The
    // statement stays the caller's; it must be cleared here before it is
    // finalized.
    void Start(sqlite3_stmt* stmt, std::int64_t id);

private:
    sqlite3_stmt* m_stmt = nullptr;        // stepping, or null
    bool m_onRow = false;                  // m_stmt stands on a row
    std::optional<std::int64_t> m_lastId;  // the last row read by name or taken
};

}  // namespace tevo::config

#endif
