// The store's copy in memory of what it has read from or written to the file,
// so that reads are served without a query. Kept valid by the store: it is
// cleared whenever another connection may have changed the file and whenever
// a transaction rolls back. It holds about as many bytes as its budget: the
// sections used least recently go first (Trim).
//
// A section of a file of format 2 is packed (all its keys in one row, always
// held whole) or spilled (one row per key), and a spilled section may be held
// in part: the keys read or written so far, so that one key of a section of a
// million is used without reading the rest. Changes to a packed section wait
// in memory (dirty) until the store writes the section's row; changes to a
// spilled one are written at once.
#ifndef TEVO_CONFIG_SQLITE_SQLITESECTIONCACHE_H
#define TEVO_CONFIG_SQLITE_SQLITESECTIONCACHE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteDroppedNames.h"

namespace tevo::config {

struct CachedEntry {
    std::int64_t seq = 0;  // orders the keys of a section
    std::string key;
    std::string value;
    bool live = true;
};

// Where a section is in the file: the row that holds it, if any, and how.
struct SectionRow {
    bool inFile = false;   // the file has a row for the section
    std::int64_t id = 0;   // that row (any value, 0 and negative ones included)
    std::int64_t seq = 0;  // orders the sections by first write
    bool spilled = false;  // its keys have rows of their own
};

// One section's keys and values in their order, or the knowledge that the
// file has no section of that name.
class CachedSection {
public:
    const SectionRow& Row() const { return m_row; }
    bool Present() const { return m_present; }
    // True when every key of the section is held (always, for a packed one).
    bool KeysComplete() const { return m_keysComplete; }
    // True when the section's row must still be written (packed sections).
    bool Dirty() const { return m_dirty; }
    // True when the keys of a spilled section held in part are the ones
    // held and the ones the cache let go of (SqliteSectionCache::KeyAbsent).
    bool KeysAccounted() const { return m_keysAccounted; }

    // The entry of `key`, or null: for a section whose keys are all held the
    // key is not there; else it is not known.
    const CachedEntry* Find(const std::string& key) const;
    CachedEntry* Find(const std::string& key);

    // Adds a key that the section does not hold; `seq` is above every seq in
    // it when the keys are complete (for a partial section, its place is only
    // known once the section is read whole).
    void Append(std::int64_t seq, std::string key, std::string value);
    // Replaces the value of an entry of this section.
    void SetValue(CachedEntry& entry, std::string value);
    // Removes a key; returns false when the section does not hold it.
    bool Erase(const std::string& key);
    // How many keys it holds; the section's size when its keys are complete.
    std::size_t Size() const { return m_live; }
    // About how many bytes of memory the section takes.
    std::size_t Bytes() const { return m_bytes; }
    // How many bytes its keys and values take packed (SqlitePackedBody.h).
    std::size_t PackedBytes() const { return m_packed; }

    void SetRow(const SectionRow& row) { m_row = row; }
    void MarkDirty(bool dirty);
    // Makes a held spilled section complete or, forgetting its keys, partial.
    void MarkKeysComplete() { m_keysComplete = true; }
    void ForgetKeys();

    // Calls `visit(entry)` for every key in the order of the section (sorted
    // by seq when the section was loaded). Meaningful when the keys are
    // complete.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : m_entries) {
            if (entry.live) visit(entry);
        }
    }
    // For a load: room for `count` entries, and entries appended without
    // updating the key index, which FinishLoad builds once (after putting
    // the entries in the order of their seq when `sort`).
    void Reserve(std::size_t count) { m_entries.reserve(count); }
    void AppendLoaded(std::int64_t seq, std::string key, std::string value);
    void FinishLoad(bool sort);

private:
    friend class SqliteSectionCache;
    void Reset(const SectionRow& row, bool present, bool keysComplete);
    std::size_t Position(const std::string& key) const;
    void Compact();
    void Reindex();
    void Count(std::size_t added, std::size_t removed);

    // Sections up to this size are searched in order; larger ones (the index
    // sections) keep a hash index of their keys.
    static constexpr std::size_t kIndexThreshold = 24;
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    SectionRow m_row;
    bool m_present = false;
    bool m_keysComplete = true;
    bool m_dirty = false;
    bool m_keysAccounted = false;
    std::vector<CachedEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
    std::size_t m_live = 0;
    std::size_t m_bytes = 0;
    std::size_t m_packed = 0;
    std::size_t* m_total = nullptr;                                // the cache's count, kept with m_bytes
    std::unordered_set<const std::string*>* m_dirtySet = nullptr;  // the cache's dirty sections
    const std::string* m_name = nullptr;
    std::list<const std::string*>::iterator m_recent;  // place in the cache's use order
};

class SqliteSectionCache {
public:
    // The default budget: 32 MiB.
    static constexpr std::size_t kDefaultBudget = std::size_t{32} << 20;

    // Forgets everything, changes not yet written included.
    void Clear();

    // How many bytes the cache aims to hold at most.
    void SetBudget(std::size_t bytes) { m_budget = bytes; }
    std::size_t Budget() const { return m_budget; }
    // Holds the sections within `bytes` of the budget at most, until called
    // again with kWholeBudget: the store lends the rest to SQLite's page
    // cache while it writes a file laid out in the same transaction. The
    // filter of the names let go keeps its share of the whole budget.
    static constexpr std::size_t kWholeBudget = static_cast<std::size_t>(-1);
    void LimitHeld(std::size_t bytes) { m_heldLimit = bytes; }
    // About how many bytes it holds now.
    std::size_t Bytes() const { return m_bytes; }

    // Drops the sections used least recently until the cache is within its
    // budget; `keep` (if any) stays, though a spilled `keep` may forget its
    // keys. A dirty section is first handed to `write(name, section)`, which
    // writes its row and returns CONFIG_OK or the failure that Trim then
    // returns. Dropping a present section ends completeness. Pointers to the
    // sections dropped become invalid.
    template <typename Write>
    long Trim(const CachedSection* keep, Write write);

    // True when every section of the file is held, so that a name not held is
    // a section the file does not have.
    bool Complete() const { return m_complete; }
    void MarkComplete();

    // The section held under `name`, present or known absent; null when the
    // cache knows nothing of it. Never null once complete, nor, once it was
    // complete, for a name that it never let go of since (absent then): a
    // large write into a file that was empty or read whole asks the file
    // only of the names it dropped (and of one in fifty others or so, the
    // filter's "perhaps"). Counts as a use of the section.
    CachedSection* Find(const std::string& name);

    // True when the spilled section `section`, held in part, certainly has
    // no key `key` that it does not hold: its keys were complete, and the
    // ones it let go of since are noted.
    bool KeyAbsent(const CachedSection& section, const std::string& key) const;

    // Holds `name` as a present section in `row`, with no keys yet;
    // `keysComplete` false for a spilled section held in part.
    CachedSection& PutPresent(const std::string& name, const SectionRow& row, bool keysComplete = true);
    // Holds `name` as known to be absent (from the file and from memory).
    CachedSection& PutAbsent(const std::string& name);
    // Makes a held section absent in memory, its row kept for the store to
    // delete: all its keys go.
    void MakeAbsent(CachedSection& section);
    // Makes a held absent section present again as a new, empty section
    // first written now (`seq`), keeping any row it had.
    void Revive(CachedSection& section, std::int64_t seq, bool spilled);
    // Moves a present section to a new row (after the store wrote it).
    void MoveRow(CachedSection& section, const SectionRow& row);

    // Calls `visit(name)` for every present section, in the order of their
    // seq. Only meaningful when complete.
    template <typename Visit>
    void ForEachSection(Visit visit) const {
        for (const auto& [seq, name] : m_order) visit(*name);
    }

    // Calls `visit(seq, name)` for the present sections of seq above
    // `after`, in the order of their seq, while it returns true. Only
    // meaningful when complete.
    template <typename Visit>
    void ForEachSectionAfter(std::int64_t after, Visit visit) const {
        auto it = m_order.lower_bound({after, nullptr});
        while (it != m_order.end() && it->first <= after) ++it;
        for (; it != m_order.end(); ++it)
            if (!visit(it->first, *it->second)) return;
    }

    // The names of the dirty sections (copied: writing them changes the set).
    std::vector<std::string> DirtyNames() const {
        std::vector<std::string> names;
        names.reserve(m_dirty.size());
        for (const std::string* name : m_dirty) names.push_back(*name);
        return names;
    }
    // The held section of `name` without counting a use; null if not held.
    CachedSection* Peek(const std::string& name);

    // How many sections were loaded one by one since the last Clear.
    std::size_t Loads() const { return m_loads; }
    void CountLoad() { ++m_loads; }

private:
    CachedSection& Hold(const std::string& name, const SectionRow& row, bool present, bool keysComplete);
    void Touch(CachedSection& section);
    void Drop(std::unordered_map<std::string, CachedSection>::iterator it);
    // Notes `name` of kind `tag` as let go of (SqliteDroppedNames.h).
    void NoteDropped(std::int64_t tag, const std::string& name);
    // Lets a spilled section's keys go, noting them when they were all known.
    void ForgetKeys(CachedSection& section);
    // True when Trim lets `section` go of its keys rather than of itself: a
    // spilled section in the file that holds keys, all of them known, while
    // every section of the file is accounted for.
    bool KeepsAccountedShell(const CachedSection& section) const;

    std::unordered_map<std::string, CachedSection> m_sections;
    std::set<std::pair<std::int64_t, const std::string*>> m_order;  // present sections by seq
    std::list<const std::string*> m_recent;                         // held names, most recently used first
    // The sections whose rows are to be written, by their names' places
    // (the keys of m_sections, which stay put while the section is held): a
    // section turns dirty and clean again for each record an import writes.
    std::unordered_set<const std::string*> m_dirty;
    CachedSection m_absent;  // for names not held once complete
    bool m_complete = false;
    // Every section of the file is held or noted in m_dropped: the cache was
    // complete, and each present section it let go of since is noted.
    bool m_accounted = false;
    SqliteDroppedNames m_dropped;  // its bytes count in m_bytes
    std::size_t m_loads = 0;
    std::size_t m_budget = kDefaultBudget;
    std::size_t m_heldLimit = kWholeBudget;
    std::size_t m_bytes = 0;
};

template <typename Write>
long SqliteSectionCache::Trim(const CachedSection* keep, Write write) {
    const std::size_t budget = m_budget < m_heldLimit ? m_budget : m_heldLimit;
    while (m_bytes > budget && !m_recent.empty()) {
        const auto it = m_sections.find(*m_recent.back());
        CachedSection& victim = it->second;
        if (&victim == keep) {
            if (m_recent.size() == 1) {
                // Only the section in use is left. A spilled one may let go
                // of its keys: they are in the file.
                if (victim.Row().spilled && !victim.Dirty()) ForgetKeys(victim);
                return CONFIG_OK;
            }
            Touch(victim);
            continue;
        }
        if (victim.Dirty()) {
            if (const long rc = write(it->first, victim); rc != CONFIG_OK) return rc;
        }
        if (KeepsAccountedShell(victim)) {
            // A large section whose keys are all known (an index that an
            // import fills key by key) lets go of its keys, noting them,
            // and stays as a shell: dropped whole, it would be read again
            // in part, and every key not held would then take a query.
            ForgetKeys(victim);
            Touch(victim);
            continue;
        }
        if (victim.Present()) {
            m_complete = false;
            if (m_accounted) NoteDropped(kSectionNameTag, it->first);
        }
        Drop(it);
    }
    return CONFIG_OK;
}

}  // namespace tevo::config

#endif
