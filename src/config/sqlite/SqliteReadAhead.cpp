#include "config/sqlite/SqliteReadAhead.h"

#include <utility>

namespace tevo::config {

namespace {

// Rows at most this far apart count as a walk in row order (a section of
// another kind in between, say).
constexpr std::int64_t kInOrderGap = 4;

}  // namespace

void SqliteReadAhead::Clear() {
    m_bodies.clear();
    m_places.clear();
    m_next = 0;
    m_bytes = 0;
}

bool SqliteReadAhead::Take(const std::string& name, std::string& body) {
    const auto found = m_places.find(name);
    if (found == m_places.end() || found->second < m_next) return false;
    // The row stays until the walk passes it: a caller may read the same
    // section twice in a row (its keys, then its values).
    body = m_bodies[found->second];
    for (std::size_t passed = m_next; passed < found->second; ++passed) m_bodies[passed] = std::string();
    m_next = found->second;
    return true;
}

bool SqliteReadAhead::Follows(std::int64_t id) {
    const bool follows = m_lastId.has_value() && id > *m_lastId && id - *m_lastId <= kInOrderGap;
    m_lastId = id;
    return follows;
}

bool SqliteReadAhead::Hold(std::int64_t id, std::string name, std::string body) {
    m_lastId = id;
    m_bytes += name.size() + body.size();
    m_places.emplace(std::move(name), m_bodies.size());
    m_bodies.push_back(std::move(body));
    return m_bytes < kWindowBytes && static_cast<std::int64_t>(m_bodies.size()) < kWindowRows;
}

}  // namespace tevo::config
