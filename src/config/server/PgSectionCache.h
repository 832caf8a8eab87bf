// PgSectionCache.h - the server engine's copy of the sections it has read:
// each section whole (PgSection.h), or known to be absent, within a budget
// of bytes. The sections used least recently go first; the one in use stays
// even when it alone is larger.
#ifndef TEVO_CONFIG_SERVER_PGSECTIONCACHE_H
#define TEVO_CONFIG_SERVER_PGSECTIONCACHE_H

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "config/server/PgSection.h"

namespace tevo::config {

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
