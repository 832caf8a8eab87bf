/*
 * Builds the calls that engines share on top of the virtual reads each engine supplies, and picks
 * the cause that explains a result code.
 */
#include "config/StoreEngine.h"

#include "ConfigResult.h"
#include "config/IntegerText.h"

namespace tevo::config {

long StoreEngine::ReadInteger(const std::string& section, const std::string& key, int& value) {
    std::string text;
    const long rc = ReadString(section, key, text);
    if (rc != CONFIG_OK) return rc;
    // Parsed into a local, so text that is no integer leaves the caller's `value` untouched.
    int parsed = 0;
    if (!ParseInteger(text, parsed)) return CONFIG_NOT_FOUND;
    value = parsed;
    return CONFIG_OK;
}

long StoreEngine::ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries) {
    entries.clear();
    // Ends the views given by an earlier call, since they point into m_viewed.
    m_viewed.clear();
    const long rc = ReadSectionEntries(section, m_viewed);
    if (rc != CONFIG_OK) return rc;
    entries.reserve(m_viewed.size());
    for (const auto& [key, value] : m_viewed) entries.emplace_back(key, value);
    return rc;
}

std::string StoreEngine::Cause(long result) const {
    if (!m_cause.empty()) return m_cause;
    // A code other than Status() gets an empty string, not the unrelated kept cause.
    return result == Status() ? m_statusCause : std::string();
}

}  // namespace tevo::config
