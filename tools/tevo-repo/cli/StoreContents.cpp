/*
 * Reads a store into a flat list of section, key and value, and counts the sections in such a
 * list.
 */
#include "cli/StoreContents.h"

#include <tuple>
#include <utility>

namespace tevo::tool {

bool StoreValue::operator==(const StoreValue& other) const {
    return std::tie(section, key, value) == std::tie(other.section, other.key, other.value);
}

std::vector<StoreValue> ReadEverything(CConfigFile& store, long& failure) {
    std::vector<StoreValue> values;
    // A failure does not stop the reading, so the list may be incomplete. The caller passes
    // `failure` as CONFIG_OK, or the first error here goes unrecorded.
    auto check = [&failure](long rc) {
        if (ConfigFailed(rc) && failure == CONFIG_OK) failure = rc;
    };
    std::vector<std::string> sections;
    check(store.ReadSections(sections));
    for (const std::string& section : sections) {
        std::vector<std::string> keys;
        check(store.ReadSection(section, keys));
        for (const std::string& key : keys) {
            std::string value;
            check(store.ReadString(section, key, "", value));
            values.push_back({section, key, std::move(value)});
        }
    }
    return values;
}

// Counts changes of name between neighbours: a, a, b gives 2, but a, b, a would give 3, so a
// section's keys must stay adjacent.
std::size_t CountSections(const std::vector<StoreValue>& values) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i == 0 || values[i].section != values[i - 1].section) ++count;
    return count;
}

}  // namespace tevo::tool
