/*
 * Keeps the entries in a vector, which gives their order, and beside it, once there are more than
 * kIndexFrom, a map from key hash to vector index. Locate chooses between scan and map by whether
 * the map is empty, so Append and Remove must keep the two in step. A pointer from Find holds
 * until the next Append or Remove, which may move the entries.
 */
#include "config/server/PgSection.h"

#include <algorithm>
#include <functional>

namespace tevo::config {

namespace {
// What each entry and each entry's place in a large section cost beyond
// their bytes, about.
constexpr std::size_t kEntryOverhead = 64;
constexpr std::size_t kPositionOverhead = 48;
}  // namespace

std::vector<PgSection::Entry>::iterator PgSection::Locate(const std::string& key) {
    if (m_positions.empty()) {
        return std::find_if(m_entries.begin(), m_entries.end(), [&key](const Entry& e) { return e.first == key; });
    }
    const auto [first, last] = m_positions.equal_range(std::hash<std::string>()(key));
    for (auto it = first; it != last; ++it) {
        // Different keys can share a hash, so the key itself decides.
        if (m_entries[it->second].first == key) return m_entries.begin() + static_cast<std::ptrdiff_t>(it->second);
    }
    return m_entries.end();
}

PgSection::Entry* PgSection::Find(const std::string& key) {
    const auto it = Locate(key);
    return it == m_entries.end() ? nullptr : &*it;
}

void PgSection::Append(std::string key, std::string value) {
    m_entries.emplace_back(std::move(key), std::move(value));
    if (!m_positions.empty()) {
        m_positions.emplace(std::hash<std::string>()(m_entries.back().first), m_entries.size() - 1);
    } else if (m_entries.size() > kIndexFrom) {
        // The 17th key gets here and all 17 places are indexed at once. Removals do not take the
        // index away again until the last entry goes.
        m_positions.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            m_positions.emplace(std::hash<std::string>()(m_entries[i].first), i);
        }
    }
}

void PgSection::Set(const std::string& key, const std::string& value) {
    if (Entry* entry = Find(key)) {
        entry->second = value;
    } else {
        Append(key, value);
    }
}

bool PgSection::Remove(const std::string& key) {
    const auto it = Locate(key);
    if (it == m_entries.end()) return false;
    const auto place = static_cast<std::size_t>(it - m_entries.begin());
    m_entries.erase(it);
    if (!m_positions.empty()) {
        // The keys after it move up one place.
        for (auto p = m_positions.begin(); p != m_positions.end();) {
            // With place 3 of 20 removed, its pair is dropped and places 4 to 19 become 3 to 18.
            if (p->second == place) {
                p = m_positions.erase(p);
                continue;
            }
            if (p->second > place) --p->second;
            ++p;
        }
    }
    return true;
}

std::size_t PgSection::Overhead() const {
    // Ten keys without an index count 640 bytes; twenty with one count 20 * 112 = 2240.
    return m_entries.size() * (kEntryOverhead + (m_positions.empty() ? 0 : kPositionOverhead));
}

}  // namespace tevo::config
