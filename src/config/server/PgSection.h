// PgSection.h - one section of the server engine as it holds it in memory:
// its keys and values in first-write order.
#ifndef TEVO_CONFIG_SERVER_PGSECTION_H
#define TEVO_CONFIG_SERVER_PGSECTION_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tevo::config {

// One section: its keys and values in first-write order. A large one (the
// index of codes, the function catalogue) also keeps where each key is, so
// that finding one does not walk them all.
class PgSection {
public:
    using Entry = std::pair<std::string, std::string>;  // key, value

    const std::vector<Entry>& Entries() const { return m_entries; }
    bool Present() const { return !m_entries.empty(); }
    // The entry of `key`, or null.
    Entry* Find(const std::string& key);
    // Adds a key that is not there, at the end.
    void Append(std::string key, std::string value);
    // Sets the value of `key`, adding it at the end when it is not there.
    void Set(const std::string& key, const std::string& value);
    // Removes `key`; false when it was not there.
    bool Remove(const std::string& key);
    // About how many bytes it takes beyond those of its keys and values.
    std::size_t Overhead() const;

private:
    // Sections with more keys than this keep m_positions.
    static constexpr std::size_t kIndexFrom = 16;
    std::vector<Entry>::iterator Locate(const std::string& key);

    std::vector<Entry> m_entries;
    std::unordered_multimap<std::size_t, std::size_t> m_positions;  // the hash of a key, its place
};

}  // namespace tevo::config

#endif
