// StoreWalk.h - every section and key of a store, one key at a time in the
// store's order, for the commands that print a store's whole content (dump)
// or write it elsewhere and check that it reads back the same (copy, rekey).
// The walk holds a page of section names and one small section, or a page
// of a large section's keys, never the whole store.
#ifndef TEVO_TOOL_CLI_STOREWALK_H
#define TEVO_TOOL_CLI_STOREWALK_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ConfigFile.h"

namespace tevo::tool {

class StoreWalk {
public:
    // A walk of `store`, which must outlive it; run it inside a transaction
    // of the store so that every key comes from one state.
    explicit StoreWalk(CConfigFile& store);

    // Moves to the next key: true when there is one, false at the end and
    // after a failure (Failure() tells which).
    bool Next();

    // The section, key and value the walk stands at (after Next gave true).
    const std::string& Section() const { return m_sections[m_section]; }
    const std::string& Key() const;
    const std::string& Value() const;
    // True when the key is the first of its section.
    bool FirstOfSection() const { return m_first; }

    // The first failure of the store's calls, or CONFIG_OK.
    long Failure() const { return m_failure; }

private:
    bool Check(long rc);
    bool NextSection();
    bool NextKey();

    CConfigFile& m_store;
    long m_failure = CONFIG_OK;
    ConfigSectionCursor m_sectionCursor;
    std::vector<std::string> m_sections;  // the page of section names
    std::size_t m_section = 0;            // the current one in it
    bool m_inSection = false;             // a section of the page is being walked
    // A small section is read whole; a large one a page of keys at a time,
    // each value on its own.
    bool m_whole = false;
    std::vector<std::pair<std::string, std::string>> m_entries;
    ConfigSectionCursor m_keyCursor;
    std::vector<std::string> m_keys;
    std::size_t m_key = 0;
    std::string m_value;
    bool m_first = false;
};

// Walks `a` and `b` side by side to their end or to the first key in which
// they differ (section, key or value, or one ending first). True when they
// hold the same; false also when either failed (see their Failure()).
bool WalkTheSame(StoreWalk& a, StoreWalk& b);

}  // namespace tevo::tool

#endif
