/*
 * Keeps sections read from the store in memory, with a running byte total and an order of use.
 * Hold enters a section empty, as present or as known to be absent, and the caller fills it
 * through Append. Each change in a held section's size goes through Count into the shared total,
 * which Trim brings back under the budget by dropping the least recently used. While the cache is
 * marked complete, a name it does not hold is known to be absent; dropping a present section ends
 * that.
 */
#include "config/SectionCache.h"

#include <utility>

namespace tevo::config {

namespace {

// What an entry and a section take besides their bytes: the structures, the
// strings' own parts and the index nodes, about.
constexpr std::size_t kEntryOverhead = sizeof(CachedEntry) + 64;
constexpr std::size_t kSectionOverhead = sizeof(CachedSection) + 96;

}  // namespace

// m_total is set only by Hold, so a section outside the map counts for itself alone.
void CachedSection::Count(std::size_t added, std::size_t removed) {
    m_bytes = m_bytes + added - removed;
    if (m_total != nullptr) *m_total = *m_total + added - removed;
}

std::size_t CachedSection::Position(const std::string& key) const {
    if (!m_index.empty()) {
        const auto found = m_index.find(key);
        return found == m_index.end() ? kNotFound : found->second;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // A dead entry has an empty key, so without the test of `live` a search for the empty key
        // could match it.
        if (m_entries[i].live && m_entries[i].key == key) return i;
    }
    return kNotFound;
}

const CachedEntry* CachedSection::Find(const std::string& key) const {
    const std::size_t at = Position(key);
    return at == kNotFound ? nullptr : &m_entries[at];
}

CachedEntry* CachedSection::Find(const std::string& key) {
    const std::size_t at = Position(key);
    return at == kNotFound ? nullptr : &m_entries[at];
}

// The key must not be live already: nothing here looks for a duplicate. The vector may reallocate,
// so entry pointers from an earlier Find do not survive this call.
void CachedSection::Append(std::int64_t id, std::string key, std::string value) {
    Count(key.size() + value.size() + kEntryOverhead, 0);
    m_entries.push_back(CachedEntry{id, std::move(key), std::move(value), true});
    ++m_live;
    if (!m_index.empty()) {
        m_index.emplace(m_entries.back().key, m_entries.size() - 1);
    } else if (m_entries.size() > kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].live) m_index.emplace(m_entries[i].key, i);
        }
    }
}

void CachedSection::SetValue(CachedEntry& entry, std::string value) {
    // Counted before the move, which takes away the new value's size.
    Count(value.size(), entry.value.size());
    entry.value = std::move(value);
}

bool CachedSection::Erase(const std::string& key) {
    const std::size_t at = Position(key);
    if (at == kNotFound) return false;
    if (!m_index.empty()) m_index.erase(key);
    CachedEntry& entry = m_entries[at];
    Count(0, entry.key.size() + entry.value.size() + kEntryOverhead);
    entry.live = false;
    std::string().swap(entry.key);
    std::string().swap(entry.value);
    --m_live;
    // Removing from the middle of a large section would move every later
    // entry; dead entries are dropped in one pass once they are the majority.
    if (m_entries.size() > kIndexThreshold && m_live * 2 < m_entries.size()) Compact();
    return true;
}

void CachedSection::Compact() {
    std::vector<CachedEntry> live;
    live.reserve(m_live);
    for (auto& entry : m_entries) {
        if (entry.live) live.push_back(std::move(entry));
    }
    m_entries.swap(live);
    // The old positions are wrong after the move. A section now at or below the threshold goes
    // without an index and is scanned.
    m_index.clear();
    if (m_entries.size() > kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(m_entries[i].key, i);
    }
}

void CachedSection::Reset(std::int64_t id, bool present) {
    // Gives the section's whole size back to the shared total; its place in the order of use
    // stays.
    Count(0, m_bytes);
    m_id = id;
    m_present = present;
    m_entries.clear();
    m_index.clear();
    m_live = 0;
}

void SectionCache::Clear() {
    m_order.clear();
    m_recent.clear();
    m_sections.clear();
    m_bytes = 0;
    m_complete = false;
    m_loads = 0;
}

void SectionCache::MarkComplete() {
    // Once complete, a name not held is absent: the absent entries are no
    // longer needed.
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        // Taken first, because Drop erases the element that `it` points to.
        auto next = std::next(it);
        if (!it->second.Present()) Drop(it);
        it = next;
    }
    m_complete = true;
}

void SectionCache::Touch(CachedSection& section) { m_recent.splice(m_recent.begin(), m_recent, section.m_recent); }

// The order matters: m_order needs the id that Reset overwrites, Reset returns the bytes to the
// total, and m_recent points to the name that the last erase destroys.
void SectionCache::Drop(std::unordered_map<std::string, CachedSection>::iterator it) {
    CachedSection& section = it->second;
    if (section.Present()) m_order.erase(section.Id());
    section.Reset(0, false);
    m_recent.erase(section.m_recent);
    m_sections.erase(it);
}

// Spares `keep` even when it alone exceeds the budget. With a budget of 100, `keep` of 60 as the
// oldest and another of 50, `keep` moves to the front, the other goes and 60 remain.
void SectionCache::Trim(const CachedSection* keep) {
    while (m_bytes > m_budget && !m_recent.empty()) {
        const auto it = m_sections.find(*m_recent.back());
        if (&it->second == keep) {
            if (m_recent.size() == 1) return;
            Touch(it->second);
            continue;
        }
        if (it->second.Present()) m_complete = false;
        Drop(it);
    }
}

// Null means that nothing is known and the store must be asked; a section that is not present
// means known to be absent. The m_absent answer is one shared object, emptied at each such call.
CachedSection* SectionCache::Find(const std::string& name) {
    const auto found = m_sections.find(name);
    if (found != m_sections.end()) {
        Touch(found->second);
        return &found->second;
    }
    if (m_complete) {
        m_absent.Reset(0, false);
        return &m_absent;
    }
    return nullptr;
}

CachedSection& SectionCache::Hold(const std::string& name, std::int64_t id, bool present) {
    auto [it, inserted] = m_sections.try_emplace(name);
    CachedSection& section = it->second;
    if (inserted) {
        section.m_total = &m_bytes;
        // An unordered_map keeps its elements in place when it rehashes, so these pointers to the
        // name hold until the section is erased.
        m_recent.push_front(&it->first);
        section.m_recent = m_recent.begin();
    } else {
        // The old id goes before Reset replaces it, or m_order would keep a stale entry.
        if (section.Present()) m_order.erase(section.Id());
        Touch(section);
    }
    section.Reset(id, present);
    section.Count(name.size() + kSectionOverhead, 0);
    if (present) m_order[id] = &it->first;
    return section;
}

CachedSection& SectionCache::PutPresent(const std::string& name, std::int64_t id) { return Hold(name, id, true); }

CachedSection& SectionCache::PutAbsent(const std::string& name) {
    // A complete cache needs no entry for an absent name; one still held is dropped, so that Find
    // no longer returns it.
    if (m_complete) {
        const auto found = m_sections.find(name);
        if (found != m_sections.end()) Drop(found);
        m_absent.Reset(0, false);
        return m_absent;
    }
    return Hold(name, 0, false);
}

}  // namespace tevo::config
