// The names that the section cache let go of while it knew the whole file,
// as a Bloom filter: a few bits per name, set at places drawn from its hash.
// It tells for certain that a name was never added, and for the rest says
// only "perhaps". The cache uses it to answer "no such section" (or "no such
// key") without a query for a name it neither holds nor dropped.
#ifndef TEVO_CONFIG_SQLITE_SQLITEDROPPEDNAMES_H
#define TEVO_CONFIG_SQLITE_SQLITEDROPPEDNAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tevo::config {

class SqliteDroppedNames {
public:
    // Empty, taking no memory until the first Add.
    SqliteDroppedNames() = default;

    // Adds the name `name` of kind `tag` (a section's name, or a key of the
    // section of row id `tag`); the first Add takes `bytes` of memory
    // (rounded down to a power of two, at least 64 KiB), which it keeps
    // until Clear.
    void Add(std::int64_t tag, std::string_view name, std::size_t bytes);
    // False when `name` of kind `tag` was certainly never added.
    bool MayHold(std::int64_t tag, std::string_view name) const;
    // Forgets every name and frees the memory.
    void Clear();
    // How many bytes it takes.
    std::size_t Bytes() const { return m_words.size() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> m_words;
    std::uint64_t m_mask = 0;  // of a bit's place
};

// The tag of a section's name (row ids of sections are any other value, and
// a key's tag is its section's row id; a collision only costs a query).
constexpr std::int64_t kSectionNameTag = INT64_MIN;

}  // namespace tevo::config

#endif
