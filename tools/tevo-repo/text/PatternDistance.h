// PatternDistance.h - the edit distance from one text to each of many
// others, as EditDistance counts it, computed a column at a time with the
// text's characters as bits of a machine word: a few operations per
// character of the other text, for hints that look at a million codes.
#ifndef TEVO_TOOL_TEXT_PATTERNDISTANCE_H
#define TEVO_TOOL_TEXT_PATTERNDISTANCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/EditDistance.h"

namespace tevo::tool {

class PatternDistance {
public:
    // The distance from `pattern` to the texts that the calls give.
    explicit PatternDistance(std::u32string pattern);

    // The edits (a character inserted, deleted or replaced, or two
    // neighbours swapped) that turn the pattern into `text`, as
    // EditDistance::Between(pattern, text, limit) gives them: the number
    // when it is at most `limit`, else limit + 1.
    std::size_t To(const std::u32string& text, std::size_t limit);

private:
    // The positions of `c` in the pattern, one bit each.
    std::uint64_t Positions(char32_t c) const;

    std::u32string m_pattern;
    bool m_fits;                                               // at most 64 characters: one word of bits
    std::uint64_t m_ascii[128] = {};                           // Positions of the ASCII characters
    std::vector<std::pair<char32_t, std::uint64_t>> m_others;  // and of the rest
    EditDistance m_rows;                                       // for a longer pattern
};

}  // namespace tevo::tool

#endif
