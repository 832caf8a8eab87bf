/*
 * Sorts clashing records into one group per kind as Add is called, keeping the place of each
 * group's first record, its full count and only the first few names; Lines then turns every group
 * into one message.
 */
#include "cli/NameClashes.h"

#include <algorithm>

#include "cli/InputOutput.h"

namespace tevo::tool {

void NameClashes::Add(const ClashKind& kind, const std::string& name, const TextPosition& at) {
    ++m_count;
    auto group =
        std::find_if(m_groups.begin(), m_groups.end(), [&kind](const Group& g) { return g.kind.one == kind.one; });
    // A new group starts at 0 because the shared increment below counts its first record too.
    if (group == m_groups.end()) group = m_groups.insert(m_groups.end(), Group{kind, at, 0, {}});
    ++group->count;
    if (group->names.size() < kNamesShown) group->names.push_back(Quoted(name));
}

std::vector<std::string> NameClashes::Lines(const std::string& file) const {
    std::vector<std::string> lines;
    for (const Group& group : m_groups) {
        std::string line = FaultPrefix(file, group.first) +
                           (group.count == 1 ? group.kind.one : std::to_string(group.count) + " " + group.kind.many) +
                           ": ";
        for (std::size_t i = 0; i < group.names.size(); ++i) {
            // Is true only when no name was left out: 3 of 3 give 'A', 'B' and 'C', while 3 of 5
            // give 'A', 'B', 'C' and then "and 2 more".
            const bool last = i + 1 == group.names.size() && group.count == group.names.size();
            line += (i == 0 ? "" : last ? " and " : ", ") + group.names[i];
        }
        if (group.count > group.names.size())
            line += " and " + std::to_string(group.count - group.names.size()) + " more";
        if (!group.kind.hint.empty()) line += " " + group.kind.hint;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tevo::tool
