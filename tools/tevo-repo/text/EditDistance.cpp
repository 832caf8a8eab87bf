/*
 * Computes the edit distance one row per character of `a`, keeping three rows: the one being
 * filled and the two before it. The rows are members that every call overwrites, so one object
 * cannot serve two threads at once.
 */
#include "text/EditDistance.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tevo::tool {

std::size_t EditDistance::Between(const std::u32string& a, const std::u32string& b, std::size_t limit) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    m_before.assign(m + 1, 0);
    m_previous.resize(m + 1);
    m_current.assign(m + 1, 0);
    // Row 0: the first j characters of `b` are j insertions away from an empty text.
    std::iota(m_previous.begin(), m_previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= n; ++i) {
        m_current[0] = i;
        std::size_t lowest = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            m_current[j] = std::min({m_previous[j] + 1, m_current[j - 1] + 1, m_previous[j - 1] + cost});
            // "ab" to "ba" is m_before[0] + 1 = 1 edit, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                m_current[j] = std::min(m_current[j], m_before[j - 2] + 1);
            lowest = std::min(lowest, m_current[j]);
        }
        // No later row goes below the lowest of this one and the one
        // before it (a swap reaches back two rows).
        if (std::min(lowest, i > 1 ? m_rowLowest : lowest) > limit) return limit + 1;
        m_rowLowest = lowest;
        std::swap(m_before, m_previous);
        std::swap(m_previous, m_current);
    }
    // The last swap left the finished row in m_previous.
    return std::min(m_previous[m], limit + 1);
}

}  // namespace tevo::tool
