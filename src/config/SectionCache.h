// The store's copy in memory of what it has read from or written to the file,
// so that reads are served without a query. Kept valid by the store: it is
// cleared whenever another connection may have changed the file and whenever
// a transaction rolls back. It holds about as many bytes as its budget: the
// sections used least recently go first (Trim).
#ifndef TEVO_CONFIG_SECTIONCACHE_H
#define TEVO_CONFIG_SECTIONCACHE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tevo::config {

struct CachedEntry {
    std::int64_t id = 0;  // the entry's row, which orders the keys
    std::string key;
    std::string value;
    bool live = true;
};

// One section's keys and values in the order of their rows, or the knowledge
// that the file has no section of that name. Any row id is valid, 0 and
// negative ones included: a file may hold them.
class CachedSection {
public:
    std::int64_t Id() const { return m_id; }
    bool Present() const { return m_present; }

    const CachedEntry* Find(const std::string& key) const;
    CachedEntry* Find(const std::string& key);

    // Adds a key that the section does not hold; `id` is above every id in it.
    void Append(std::int64_t id, std::string key, std::string value);
    // Replaces the value of an entry of this section.
    void SetValue(CachedEntry& entry, std::string value);
    // Removes a key; returns false when the section does not hold it.
    bool Erase(const std::string& key);
    std::size_t Size() const { return m_live; }
    // About how many bytes of memory the section takes.
    std::size_t Bytes() const { return m_bytes; }

    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : m_entries) {
            if (entry.live) visit(entry);
        }
    }

private:
    friend class SectionCache;
    void Reset(std::int64_t id, bool present);
    std::size_t Position(const std::string& key) const;
    void Compact();
    void Count(std::size_t added, std::size_t removed);

    // Sections up to this size are searched in order; larger ones (the index
    // sections) keep a hash index of their keys.
    static constexpr std::size_t kIndexThreshold = 24;
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    std::int64_t m_id = 0;
    bool m_present = false;
    std::vector<CachedEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
    std::size_t m_live = 0;
    std::size_t m_bytes = 0;
    std::size_t* m_total = nullptr;  // the cache's count, kept with m_bytes
    std::list<const std::string*>::iterator m_recent;  // place in the cache's use order
};

class SectionCache {
public:
    // The default budget: 32 MiB.
    static constexpr std::size_t kDefaultBudget = std::size_t{32} << 20;

    // Forgets everything.
    void Clear();

    // How many bytes the cache aims to hold at most.
    void SetBudget(std::size_t bytes) { m_budget = bytes; }
    std::size_t Budget() const { return m_budget; }
    // About how many bytes it holds now.
    std::size_t Bytes() const { return m_bytes; }

    // Drops the sections used least recently until the cache is within its
    // budget; `keep` (if any) stays. Dropping a present section ends
    // completeness. Pointers to the sections dropped become invalid.
    void Trim(const CachedSection* keep);

    // True when every section of the file is held, so that a name not held is
    // a section the file does not have.
    bool Complete() const { return m_complete; }
    void MarkComplete();

    // The section held under `name`, present or known absent; null when the
    // cache knows nothing of it (never null once complete: absent then).
    // Counts as a use of the section.
    CachedSection* Find(const std::string& name);

    // Holds `name` as a present section with row `id` and no keys yet.
    CachedSection& PutPresent(const std::string& name, std::int64_t id);
    // Holds `name` as known to be absent.
    CachedSection& PutAbsent(const std::string& name);

    // Calls `visit(name)` for every present section, in the order of rows.
    // Only meaningful when complete.
    template <typename Visit>
    void ForEachSection(Visit visit) const {
        for (const auto& [id, name] : m_order) visit(*name);
    }

    // How many sections were loaded one by one since the last Clear.
    std::size_t Loads() const { return m_loads; }
    void CountLoad() { ++m_loads; }

private:
    CachedSection& Hold(const std::string& name, std::int64_t id, bool present);
    void Touch(CachedSection& section);
    void Drop(std::unordered_map<std::string, CachedSection>::iterator it);

    std::unordered_map<std::string, CachedSection> m_sections;
    std::map<std::int64_t, const std::string*> m_order;  // present sections by row
    std::list<const std::string*> m_recent;               // held names, most recently used first
    CachedSection m_absent;                               // for names not held once complete
    bool m_complete = false;
    std::size_t m_loads = 0;
    std::size_t m_budget = kDefaultBudget;
    std::size_t m_bytes = 0;
};

}  // namespace tevo::config

#endif
