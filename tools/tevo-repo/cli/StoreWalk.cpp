#include "cli/StoreWalk.h"

namespace tevo::tool {

namespace {

// How many section names a page holds: in a file each page costs a pass
// over the file's sections (a million of them take eight).
constexpr std::size_t kSectionsPage = std::size_t{1} << 17;
// How many keys of a large section a page holds: each page costs a pass over
// the section's keys, which is cheaper.
constexpr std::size_t kKeysPage = std::size_t{1} << 16;
// A section of at most this many keys is read whole, in one call.
constexpr std::size_t kSmallSection = 1024;

}  // namespace

StoreWalk::StoreWalk(CConfigFile& store) : m_store(store) {}

const std::string& StoreWalk::Key() const { return m_whole ? m_entries[m_key].first : m_keys[m_key]; }

const std::string& StoreWalk::Value() const { return m_whole ? m_entries[m_key].second : m_value; }

bool StoreWalk::Check(long rc) {
    if (!ConfigFailed(rc)) return true;
    if (m_failure == CONFIG_OK) m_failure = rc;
    return false;
}

bool StoreWalk::Next() {
    if (m_failure != CONFIG_OK) return false;
    if (m_inSection) {
        if (NextKey()) {
            m_first = false;
            return true;
        }
        if (m_failure != CONFIG_OK) return false;
    }
    while (NextSection()) {
        // A section exists only while it holds a key, but a walk outside a
        // transaction may meet one removed since its name was read.
        if (NextKey()) {
            m_first = true;
            return true;
        }
        if (m_failure != CONFIG_OK) return false;
    }
    return false;
}

bool StoreWalk::NextSection() {
    if (m_inSection) {
        ++m_section;
        m_inSection = false;
    }
    if (m_section >= m_sections.size()) {
        m_sections.clear();
        m_section = 0;
        while (m_sections.empty() && !m_sectionCursor.end) {
            if (!Check(m_store.ReadSectionsPage(m_sectionCursor, kSectionsPage, m_sections))) return false;
        }
        if (m_sections.empty()) return false;
    }
    m_inSection = true;
    m_keyCursor = ConfigSectionCursor();
    m_keys.clear();
    m_entries.clear();
    m_key = 0;
    if (!Check(m_store.ReadSectionPage(Section(), m_keyCursor, kSmallSection, m_keys))) return false;
    m_whole = m_keyCursor.end;
    if (m_whole) {
        m_keys.clear();
        if (!Check(m_store.ReadSectionEntries(Section(), m_entries))) return false;
    }
    m_key = static_cast<std::size_t>(-1);  // before the first
    return true;
}

bool StoreWalk::NextKey() {
    ++m_key;
    if (m_whole) return m_key < m_entries.size();
    if (m_key >= m_keys.size()) {
        m_keys.clear();
        m_key = 0;
        while (m_keys.empty() && !m_keyCursor.end) {
            if (!Check(m_store.ReadSectionPage(Section(), m_keyCursor, kKeysPage, m_keys))) return false;
        }
        if (m_keys.empty()) return false;
    }
    // A key removed since its page was read (outside a transaction) reads
    // as the empty value, as ReadString gives it.
    return Check(m_store.ReadString(Section(), m_keys[m_key], "", m_value));
}

bool WalkTheSame(StoreWalk& a, StoreWalk& b) {
    for (;;) {
        const bool more = a.Next();
        if (more != b.Next()) return false;
        if (!more) return a.Failure() == CONFIG_OK && b.Failure() == CONFIG_OK;
        if (a.Section() != b.Section() || a.Key() != b.Key() || a.Value() != b.Value()) return false;
    }
}

}  // namespace tevo::tool
