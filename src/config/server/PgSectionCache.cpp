/*
 * Holds sections in a map and their names in a list ordered by use, with a running total of bytes.
 * Put and Resized correct the total, then trim from the tail of the list until the budget is met
 * or the tail is the section to keep. Code that changes a held section in place has to call
 * Resized afterwards, since the total does not follow by itself.
 */
#include "config/server/PgSectionCache.h"

namespace tevo::config {

namespace {
// What a held section costs beyond its entries, about.
constexpr std::size_t kSectionOverhead = 96;
}  // namespace

std::size_t PgSectionCache::SizeOf(const std::string& name, const PgSection& section) {
    std::size_t bytes = kSectionOverhead + name.size() + section.Overhead();
    for (const auto& [key, value] : section.Entries()) bytes += key.size() + value.size();
    return bytes;
}

PgSection* PgSectionCache::Find(const std::string& name) {
    const auto it = m_sections.find(name);
    if (it == m_sections.end()) return nullptr;
    // Splicing relinks the node, so the iterator kept in Held stays valid.
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return &it->second.section;
}

PgSection& PgSectionCache::Put(const std::string& name, PgSection section) {
    auto it = m_sections.find(name);
    if (it == m_sections.end()) {
        m_uses.push_front(name);
        // Starts at 0 bytes, so that Resized subtracts nothing before adding the full size.
        it = m_sections.emplace(name, Held{std::move(section), 0, m_uses.begin()}).first;
    } else {
        it->second.section = std::move(section);
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    }
    Resized(name);
    return it->second.section;
}

void PgSectionCache::Resized(const std::string& name) {
    const auto it = m_sections.find(name);
    if (it == m_sections.end()) return;
    m_bytes -= it->second.bytes;
    it->second.bytes = SizeOf(name, it->second.section);
    m_bytes += it->second.bytes;
    Trim(name);
}

void PgSectionCache::Trim(const std::string& keep) {
    while (m_bytes > m_budget && !m_uses.empty() && m_uses.back() != keep) {
        const auto it = m_sections.find(m_uses.back());
        m_bytes -= it->second.bytes;
        m_sections.erase(it);
        m_uses.pop_back();
    }
}

void PgSectionCache::Clear() {
    m_sections.clear();
    m_uses.clear();
    m_bytes = 0;
}

}  // namespace tevo::config
