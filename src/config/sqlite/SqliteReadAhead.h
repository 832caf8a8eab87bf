// The rows of packed sections read ahead in the file's row order for
// ReadSectionEntries, so that a caller that reads the sections of a walk one
// after another in the order they were written (a listing of error records
// as they were added) reads the table's pages once, in order, instead of
// looking each section up by its name. Nothing here is cached beyond the
// transaction: the store clears it at the start and end of every
// transaction and at every write.
#ifndef TEVO_CONFIG_SQLITE_SQLITEREADAHEAD_H
#define TEVO_CONFIG_SQLITE_SQLITEREADAHEAD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tevo::config {

class SqliteReadAhead {
public:
    // How many rows one window reads, and about how many bytes of bodies it
    // may hold at most before it stops early.
    static constexpr std::int64_t kWindowRows = 256;
    static constexpr std::size_t kWindowBytes = std::size_t{4} << 20;

    void Clear();

    // Gives a copy of the body of `name` when the window holds it, and drops
    // the rows before it (the walk has passed them). False when it does not
    // hold it.
    bool Take(const std::string& name, std::string& body);

    // Notes that the section in row `id` was read by its name. True when it
    // follows the one read by name before closely enough for a walk in row
    // order: then the caller fills the window with the rows after it.
    bool Follows(std::int64_t id);

    // Adds the packed section in row `id` to the window; false once it
    // holds enough.
    bool Hold(std::int64_t id, std::string name, std::string body);

private:
    std::vector<std::string> m_bodies;
    std::unordered_map<std::string, std::size_t> m_places;  // name, place in m_bodies
    std::size_t m_next = 0;                                 // rows before it have been passed
    std::size_t m_bytes = 0;
    std::optional<std::int64_t> m_lastId;  // the last row read by name or held
};

}  // namespace tevo::config

#endif
