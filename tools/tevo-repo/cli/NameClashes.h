// NameClashes.h - the records of an import whose names are taken in the
// repository, gathered by the kind of clash, so that each kind is told on
// one line with its count and its first names rather than once a record.
#ifndef TEVO_TOOL_CLI_NAMECLASHES_H
#define TEVO_TOOL_CLI_NAMECLASHES_H

#include <cstddef>
#include <string>
#include <vector>

#include "formats/InputProblems.h"

namespace tevo::tool {

// How one kind of clash is told: `one` for a single record ("an error
// record exists already in kb.db"), `many` after the count for several
// ("error records exist already in kb.db"), then the names, then `hint`
// when not empty.
struct ClashKind {
    std::string one;
    std::string many;
    std::string hint;
};

class NameClashes {
public:
    // How many names of each kind are shown; the rest are counted.
    static constexpr std::size_t kNamesShown = 3;

    // Notes that the record named `name`, at `at` in the input, clashes as
    // `kind` says; the kind is known by its `one` text.
    void Add(const ClashKind& kind, const std::string& name, const TextPosition& at);

    bool Empty() const { return m_count == 0; }
    // Every record noted, of every kind.
    std::size_t Count() const { return m_count; }

    // One line for each kind, in the order of its first record, for the
    // input called `file` in messages: "FILE:LINE:COLUMN: 50 error records
    // exist already in kb.db: 'A', 'B', 'C' and 47 more (HINT)", the place
    // being that of its first record.
    std::vector<std::string> Lines(const std::string& file) const;

private:
    struct Group {
        ClashKind kind;
        TextPosition first;
        std::size_t count = 0;
        std::vector<std::string> names;  // the first kNamesShown
    };
    std::vector<Group> m_groups;
    std::size_t m_count = 0;
};

}  // namespace tevo::tool

#endif
