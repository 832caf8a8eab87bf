/*
 * Holds sections and their entries in memory by name, with a running byte total, a recency list,
 * an order by seq and a set of dirty names. Hold ties each stored section to the total and the
 * dirty set, so edits made on the section keep both current. Loading calls AppendLoaded per entry
 * and then FinishLoad; later edits use Append, SetValue and Erase. Names and keys that leave
 * memory can be noted in a filter, which lets Find and KeyAbsent answer "absent" without the file.
 */
#include "config/sqlite/SqliteSectionCache.h"

#include <algorithm>
#include <utility>

#include "config/sqlite/SqlitePackedBody.h"

namespace tevo::config {

namespace {

// What an entry and a section take besides their bytes: the structures, the
// strings' own parts and the index nodes, about.
constexpr std::size_t kEntryOverhead = sizeof(CachedEntry) + 64;
constexpr std::size_t kSectionOverhead = sizeof(CachedSection) + 96;

}  // namespace

// Moves the section's count and the cache-wide total by the same amount: at 100 bytes, replacing
// 20 by 5 gives 100 + 5 - 20 = 85 in the section and 15 less in the total.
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
        // Erase leaves a dead entry with an empty key, so without the live test a search for the
        // empty key could find it.
        if (m_entries[i].live && m_entries[i].key == key) return i;
    }
    return kNotFound;
}

// The pointer goes into m_entries: an Append, or an Erase that compacts, can invalidate it.
const CachedEntry* CachedSection::Find(const std::string& key) const {
    const std::size_t at = Position(key);
    return at == kNotFound ? nullptr : &m_entries[at];
}

CachedEntry* CachedSection::Find(const std::string& key) {
    const std::size_t at = Position(key);
    return at == kNotFound ? nullptr : &m_entries[at];
}

// The key must not be live here already, as no duplicate is looked for. Sizes are taken first
// because the moves empty the strings.
void CachedSection::Append(std::int64_t seq, std::string key, std::string value) {
    Count(key.size() + value.size() + kEntryOverhead, 0);
    m_packed += PackedSize(key, value);
    m_entries.push_back(CachedEntry{seq, std::move(key), std::move(value), true});
    ++m_live;
    if (!m_index.empty()) {
        m_index.emplace(m_entries.back().key, m_entries.size() - 1);
    } else if (m_entries.size() > kIndexThreshold) {
        Reindex();
    }
}

// Both counts need the old value, so it is replaced last. Going from 127 to 128 bytes adds 1 to
// m_bytes but 2 to m_packed, whose length prefix grows to two bytes.
void CachedSection::SetValue(CachedEntry& entry, std::string value) {
    Count(value.size(), entry.value.size());
    m_packed = m_packed - PackedSize(entry.key, entry.value) + PackedSize(entry.key, value);
    entry.value = std::move(value);
}

bool CachedSection::Erase(const std::string& key) {
    const std::size_t at = Position(key);
    if (at == kNotFound) return false;
    if (!m_index.empty()) m_index.erase(key);
    CachedEntry& entry = m_entries[at];
    Count(0, entry.key.size() + entry.value.size() + kEntryOverhead);
    m_packed -= PackedSize(entry.key, entry.value);
    entry.live = false;
    // Swapping with a temporary frees the buffer, which clear() would not have to do.
    std::string().swap(entry.key);
    std::string().swap(entry.value);
    --m_live;
    // Removing from the middle of a large section would move every later
    // entry; dead entries are dropped in one pass once they are the majority.
    if (m_entries.size() > kIndexThreshold && m_live * 2 < m_entries.size()) Compact();
    return true;
}

// Leaves the index empty for a small section, which is what tells Position to scan instead.
void CachedSection::Reindex() {
    m_index.clear();
    if (m_entries.size() <= kIndexThreshold) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].live) m_index.emplace(m_entries[i].key, i);
    }
}

// Live entries keep their order but change position, hence the new index. With 100 entries, if
// that is above kIndexThreshold, Erase gets here at 49 live and not at 50.
void CachedSection::Compact() {
    std::vector<CachedEntry> live;
    live.reserve(m_live);
    for (auto& entry : m_entries) {
        if (entry.live) live.push_back(std::move(entry));
    }
    m_entries.swap(live);
    Reindex();
}

// Leaves the index alone, so FinishLoad must follow before keys are looked up.
void CachedSection::AppendLoaded(std::int64_t seq, std::string key, std::string value) {
    Count(key.size() + value.size() + kEntryOverhead, 0);
    m_packed += PackedSize(key, value);
    m_entries.push_back(CachedEntry{seq, std::move(key), std::move(value), true});
    ++m_live;
}

void CachedSection::FinishLoad(bool sort) {
    if (sort) {
        // Entries with equal seq stay in the order they were loaded. Positions change here, so
        // indexing comes after.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const CachedEntry& a, const CachedEntry& b) { return a.seq < b.seq; });
    }
    Reindex();
}

void CachedSection::MarkDirty(bool dirty) {
    if (dirty == m_dirty) return;
    m_dirty = dirty;
    if (m_dirtySet == nullptr || m_name == nullptr) return;
    if (dirty) {
        m_dirtySet->insert(m_name);
    } else {
        m_dirtySet->erase(m_name);
    }
}

// The row, the presence and the dirty flag stay: the section is still known, only its keys are
// not.
void CachedSection::ForgetKeys() {
    std::size_t keys = 0;
    for (const auto& entry : m_entries) keys += entry.key.size() + entry.value.size() + kEntryOverhead;
    Count(0, std::min(keys, m_bytes));
    m_entries.clear();
    m_index.clear();
    m_live = 0;
    m_packed = 0;
    m_keysComplete = false;
    m_keysAccounted = false;
}

// Gives all counted bytes back to the total, so a section that stays held must count its name and
// overhead again. It replaces the seq that m_order is keyed by without touching m_order; callers
// remove the old pair first.
void CachedSection::Reset(const SectionRow& row, bool present, bool keysComplete) {
    Count(0, m_bytes);
    MarkDirty(false);
    m_row = row;
    m_present = present;
    m_keysComplete = keysComplete;
    m_keysAccounted = false;
    m_entries.clear();
    m_index.clear();
    m_live = 0;
    m_packed = 0;
}

void SqliteSectionCache::Clear() {
    // The order, recency and dirty containers point at names stored as keys of m_sections, so they
    // are emptied before it.
    m_order.clear();
    m_recent.clear();
    m_dirty.clear();
    m_sections.clear();
    m_bytes = 0;
    m_complete = false;
    m_accounted = false;
    m_dropped.Clear();
    m_loads = 0;
}

void SqliteSectionCache::MarkComplete() {
    // Once complete, a name not held is absent: the absent entries are no
    // longer needed, except those whose rows are still to be deleted.
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        // Taken before Drop, which erases the element `it` stands on.
        auto next = std::next(it);
        if (!it->second.Present() && !it->second.Dirty()) Drop(it);
        it = next;
    }
    m_complete = true;
    m_accounted = true;
}

void SqliteSectionCache::NoteDropped(std::int64_t tag, const std::string& name) {
    // The filter takes a sixteenth of the budget, out of the budget.
    const std::size_t before = m_dropped.Bytes();
    m_dropped.Add(tag, name, m_budget / 16);
    // Only the change in the filter's size is added, so repeated calls do not count it twice.
    m_bytes += m_dropped.Bytes() - before;
}

void SqliteSectionCache::ForgetKeys(CachedSection& section) {
    // Read before the section forgets its keys, which clears both flags. Keys are noted under the
    // row id, so a section without a row in the file cannot stay accounted.
    const bool known = section.KeysComplete() || section.KeysAccounted();
    if (known && section.Row().inFile) {
        section.ForEach([this, &section](const CachedEntry& entry) { NoteDropped(section.Row().id, entry.key); });
    }
    section.ForgetKeys();
    section.m_keysAccounted = known && section.Row().inFile;
}

// True when the keys can be dropped while the section itself stays held: they are in the file in
// rows of their own, nothing is unwritten, and all are known or noted. Once emptied, the section
// no longer qualifies.
bool SqliteSectionCache::KeepsAccountedShell(const CachedSection& section) const {
    const SectionRow& row = section.Row();
    return m_accounted && section.Present() && row.spilled && row.inFile && !section.Dirty() &&
           !section.m_entries.empty() && (section.KeysComplete() || section.KeysAccounted());
}

// False only means the key may exist. Look among the held entries first: a key appended after
// ForgetKeys is not in the filter.
bool SqliteSectionCache::KeyAbsent(const CachedSection& section, const std::string& key) const {
    return section.KeysAccounted() && !m_dropped.MayHold(section.Row().id, key);
}

// Splicing moves the list node to the front, the most recent end, and keeps the stored iterator
// valid.
void SqliteSectionCache::Touch(CachedSection& section) {
    m_recent.splice(m_recent.begin(), m_recent, section.m_recent);
}

// The name belongs to the map element, so the order, the dirty set and the recency list let go of
// it before the element is erased.
void SqliteSectionCache::Drop(std::unordered_map<std::string, CachedSection>::iterator it) {
    CachedSection& section = it->second;
    if (section.Present()) m_order.erase({section.Row().seq, section.m_name});
    section.Reset(SectionRow{}, false, true);
    m_recent.erase(section.m_recent);
    m_sections.erase(it);
}

CachedSection* SqliteSectionCache::Find(const std::string& name) {
    const auto found = m_sections.find(name);
    if (found != m_sections.end()) {
        Touch(found->second);
        return &found->second;
    }
    // The filter may say yes wrongly but not no, so a no proves absence. m_absent is one shared
    // object, reset by each such answer; null means the file has to be asked.
    if (m_complete || (m_accounted && !m_dropped.MayHold(kSectionNameTag, name))) {
        m_absent.Reset(SectionRow{}, false, true);
        return &m_absent;
    }
    return nullptr;
}

// Leaves the recency order as it is, and null means just "not held", not "absent".
CachedSection* SqliteSectionCache::Peek(const std::string& name) {
    const auto found = m_sections.find(name);
    return found == m_sections.end() ? nullptr : &found->second;
}

CachedSection& SqliteSectionCache::Hold(const std::string& name, const SectionRow& row, bool present,
                                        bool keysComplete) {
    auto [it, inserted] = m_sections.try_emplace(name);
    CachedSection& section = it->second;
    if (inserted) {
        section.m_total = &m_bytes;
        section.m_dirtySet = &m_dirty;
        // Map elements do not move on a rehash, so the address of the key stays good until the
        // element is erased.
        section.m_name = &it->first;
        m_recent.push_front(&it->first);
        section.m_recent = m_recent.begin();
    } else {
        // Must come before Reset, which overwrites the seq needed to find the old pair.
        if (section.Present()) m_order.erase({section.Row().seq, section.m_name});
        Touch(section);
    }
    section.Reset(row, present, keysComplete);
    section.Count(name.size() + kSectionOverhead, 0);
    if (present) m_order.emplace(row.seq, &it->first);
    return section;
}

CachedSection& SqliteSectionCache::PutPresent(const std::string& name, const SectionRow& row, bool keysComplete) {
    return Hold(name, row, true, keysComplete);
}

CachedSection& SqliteSectionCache::PutAbsent(const std::string& name) {
    // In a complete cache a missing name already means absent, so no entry is spent on it.
    if (m_complete) {
        const auto found = m_sections.find(name);
        if (found != m_sections.end()) Drop(found);
        m_absent.Reset(SectionRow{}, false, true);
        return m_absent;
    }
    return Hold(name, SectionRow{}, false, true);
}

// Keeps the row, whose id is still needed to delete it from the file. Only a section that is in
// the file becomes dirty; one never written has nothing to delete.
void SqliteSectionCache::MakeAbsent(CachedSection& section) {
    if (section.Present()) m_order.erase({section.Row().seq, section.m_name});
    const std::size_t name = section.m_name != nullptr ? section.m_name->size() : 0;
    const SectionRow row = section.Row();
    section.Reset(row, false, true);
    section.Count(name + kSectionOverhead, 0);
    section.MarkDirty(row.inFile);
}

// Expects an absent section with no entries, as MakeAbsent leaves it: its key list is then
// complete, and no older pair stays in m_order. The row's id and inFile carry over.
void SqliteSectionCache::Revive(CachedSection& section, std::int64_t seq, bool spilled) {
    SectionRow row = section.Row();
    row.seq = seq;
    row.spilled = spilled;
    section.m_row = row;
    section.m_present = true;
    section.m_keysComplete = true;
    if (section.m_name != nullptr) m_order.emplace(seq, section.m_name);
}

void SqliteSectionCache::MoveRow(CachedSection& section, const SectionRow& row) {
    // A new section's first row keeps its place in the order (its seq).
    if (section.Present() && section.m_name != nullptr && row.seq != section.Row().seq) {
        m_order.erase({section.Row().seq, section.m_name});
        m_order.emplace(row.seq, section.m_name);
    }
    // Assigned last, since the old seq was needed to find the pair in m_order.
    section.m_row = row;
}

}  // namespace tevo::config
