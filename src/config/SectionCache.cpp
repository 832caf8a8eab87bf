#include "config/SectionCache.h"

#include <utility>

namespace tevo::config {

std::size_t CachedSection::Position(const std::string& key) const {
    if (!m_index.empty()) {
        const auto found = m_index.find(key);
        return found == m_index.end() ? kNotFound : found->second;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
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

void CachedSection::Append(std::int64_t id, std::string key, std::string value) {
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

bool CachedSection::Erase(const std::string& key) {
    const std::size_t at = Position(key);
    if (at == kNotFound) return false;
    if (!m_index.empty()) m_index.erase(key);
    CachedEntry& entry = m_entries[at];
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
    m_index.clear();
    if (m_entries.size() > kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(m_entries[i].key, i);
    }
}

void CachedSection::Reset(std::int64_t id, bool present) {
    m_id = id;
    m_present = present;
    m_entries.clear();
    m_index.clear();
    m_live = 0;
}

void SectionCache::Clear() {
    m_order.clear();
    m_sections.clear();
    m_complete = false;
    m_loads = 0;
}

void SectionCache::MarkComplete() {
    // Once complete, a name not held is absent: the absent entries are no
    // longer needed.
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        it = it->second.Present() ? std::next(it) : m_sections.erase(it);
    }
    m_complete = true;
}

CachedSection* SectionCache::Find(const std::string& name) {
    const auto found = m_sections.find(name);
    if (found != m_sections.end()) return &found->second;
    if (m_complete) {
        m_absent.Reset(0, false);
        return &m_absent;
    }
    return nullptr;
}

CachedSection& SectionCache::PutPresent(const std::string& name, std::int64_t id) {
    auto [it, inserted] = m_sections.try_emplace(name);
    if (!inserted && it->second.Present()) m_order.erase(it->second.Id());
    it->second.Reset(id, true);
    m_order[id] = &it->first;
    return it->second;
}

CachedSection& SectionCache::PutAbsent(const std::string& name) {
    if (m_complete) {
        const auto found = m_sections.find(name);
        if (found != m_sections.end()) {
            m_order.erase(found->second.Id());
            m_sections.erase(found);
        }
        m_absent.Reset(0, false);
        return m_absent;
    }
    auto [it, inserted] = m_sections.try_emplace(name);
    if (!inserted && it->second.Present()) m_order.erase(it->second.Id());
    it->second.Reset(0, false);
    return it->second;
}

}  // namespace tevo::config
