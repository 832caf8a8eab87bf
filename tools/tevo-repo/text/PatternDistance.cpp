#include "text/PatternDistance.h"

#include <algorithm>

namespace tevo::tool {

// The columns of the table of distances that EditDistance fills a row at a
// time are kept as bit vectors of their steps from one cell to the next
// (each +1, 0 or -1 going down a column), so that one column follows from
// the one before it in a few word operations; a swap of neighbours is seen
// from the matches of this character and of the one before it. The score
// follows the last row of the table: the distance from the whole pattern to
// the text read so far.
PatternDistance::PatternDistance(std::u32string pattern)
    : m_pattern(std::move(pattern)), m_fits(m_pattern.size() <= 64) {
    if (!m_fits) return;
    for (std::size_t i = 0; i < m_pattern.size(); ++i) {
        const char32_t c = m_pattern[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c < 128) {
            m_ascii[c] |= bit;
            continue;
        }
        const auto found =
            std::find_if(m_others.begin(), m_others.end(),
                         [c](const std::pair<char32_t, std::uint64_t>& other) { return other.first == c; });
        if (found != m_others.end())
            found->second |= bit;
        else
            m_others.emplace_back(c, bit);
    }
}

std::uint64_t PatternDistance::Positions(char32_t c) const {
    if (c < 128) return m_ascii[c];
    for (const auto& [other, bits] : m_others)
        if (other == c) return bits;
    return 0;
}

std::size_t PatternDistance::To(const std::u32string& text, std::size_t limit) {
    if (!m_fits) return m_rows.Between(m_pattern, text, limit);
    const std::size_t m = m_pattern.size();
    const std::size_t n = text.size();
    if (m == 0) return std::min(n, limit + 1);
    const std::uint64_t last = std::uint64_t{1} << (m - 1);
    // Bit i of each vector stands for row i + 1 of the current column: the
    // step from the cell above to it is +1 (plus) or -1 (minus), else 0;
    // same: the cell equals the one up and left of it.
    std::uint64_t plus = ~std::uint64_t{0};
    std::uint64_t minus = 0;
    std::uint64_t same = 0;
    std::uint64_t matchedBefore = 0;  // Positions of the text's character before
    std::size_t score = m;            // the last row's cell of the current column
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t matched = Positions(text[j]);
        const std::uint64_t swapped = ((~same & matched) << 1) & matchedBefore;
        same = (((matched & plus) + plus) ^ plus) | matched | minus | swapped;
        // The steps from the cell on the left, along the row.
        std::uint64_t rowPlus = minus | ~(same | plus);
        std::uint64_t rowMinus = same & plus;
        if (rowPlus & last)
            ++score;
        else if (rowMinus & last)
            --score;
        // The rest of the text can take off at most one edit a character.
        if (score > limit + (n - j - 1)) return limit + 1;
        // The first row steps by +1 along itself (the pattern's empty start
        // against ever more of the text).
        rowPlus = (rowPlus << 1) | 1;
        rowMinus <<= 1;
        plus = rowMinus | ~(same | rowPlus);
        minus = rowPlus & same;
        matchedBefore = matched;
    }
    return std::min(score, limit + 1);
}

}  // namespace tevo::tool
