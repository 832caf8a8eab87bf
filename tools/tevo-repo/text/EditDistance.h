// EditDistance.h - the number of edits between two texts, for the hints
// that name what a mistyped name may have meant.
#ifndef TEVO_TOOL_TEXT_EDITDISTANCE_H
#define TEVO_TOOL_TEXT_EDITDISTANCE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tevo::tool {

// The number of edits (a character inserted, deleted or replaced, or two
// neighbours swapped) that turn one text into another, with the working
// rows kept from call to call.
class EditDistance {
public:
    // The edits that turn `a` into `b`; limit + 1 as soon as it is clear
    // that they are more than `limit`.
    std::size_t Between(const std::u32string& a, const std::u32string& b, std::size_t limit);

private:
    std::vector<std::size_t> m_before, m_previous, m_current;
    std::size_t m_rowLowest = 0;  // the lowest of the row before the last
};

}  // namespace tevo::tool

#endif
