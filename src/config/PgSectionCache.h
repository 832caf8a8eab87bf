// PgSectionCache.h - the server engine's copy of the sections it has read:
// each section whole (its keys in first-write order with their values), or
// known to be absent, within a budget of bytes. The sections used least
// recently go first; the one in use stays even when it alone is larger.
#ifndef TEVO_CONFIG_PGSECTIONCACHE_H
#define TEVO_CONFIG_PGSECTIONCACHE_H

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tevo::config {

// One section: its keys and values in first-write order. A large one (the
// index of codes, the function catalogue) also keeps where each key is, so
// that finding one does not walk them all.
class PgSection {
public:
    using Entry = std::pair<std::string, std::string>;  // key, value

    const std::vector<Entry>& Entries() const { return m_entries; }
    bool Present() const { return !m_entries.empty(); }
    // The entry of `key`, or null.
    Entry* Find(const std::string& key);
    // Adds a key that is not there, at the end.
    void Append(std::string key, std::string value);
    // Sets the value of `key`, adding it at the end when it is not there.
    void Set(const std::string& key, const std::string& value);
    // Removes `key`; false when it was not there.
    bool Remove(const std::string& key);
    // About how many bytes it takes beyond those of its keys and values.
    std::size_t Overhead() const;

private:
    // Sections with more keys than this keep m_positions.
    static constexpr std::size_t kIndexFrom = 16;
    std::vector<Entry>::iterator Locate(const std::string& key);

    std::vector<Entry> m_entries;
    std::unordered_multimap<std::size_t, std::size_t> m_positions;  // the hash of a key, its place
};

class PgSectionCache {
public:
    // The section `name` when held, else null; marks it used.
    PgSection* Find(const std::string& name);
    // Holds `section` as `name`, making room by letting others go.
    PgSection& Put(const std::string& name, PgSection section);
    // Tells the cache that `name` (held) changed size.
    void Resized(const std::string& name);
    void Clear();
    void SetBudget(std::size_t bytes) { m_budget = bytes; }
    std::size_t Budget() const { return m_budget; }
    std::size_t Bytes() const { return m_bytes; }

private:
    struct Held {
        PgSection section;
        std::size_t bytes = 0;
        std::list<std::string>::iterator use;
    };
    static std::size_t SizeOf(const std::string& name, const PgSection& section);
    void Trim(const std::string& keep);

    std::unordered_map<std::string, Held> m_sections;
    std::list<std::string> m_uses;  // most recent first
    std::size_t m_bytes = 0;
    std::size_t m_budget = std::size_t{32} << 20;
};

}  // namespace tevo::config

#endif
