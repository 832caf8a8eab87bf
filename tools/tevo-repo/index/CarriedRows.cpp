/*
 * Keeps copied rows in memory, with one text buffer and one array of offsets per group. Offer
 * appends a row to its group and notes, per result, the group and the position in it; Find follows
 * those two numbers back and builds views into the buffer. A later append or drop may move or free
 * that text, which is why a found row must be used before the next Offer. Once Drop has emptied a
 * group, Offer and Find both pass over it.
 */
#include "index/CarriedRows.h"

#include <algorithm>
#include <numeric>

namespace tevo::tool {

CarriedRows::CarriedRows(const std::vector<std::size_t>& sizes, std::size_t results, std::size_t budget)
    : m_groups(sizes.size()),
      m_dropOrder(sizes.size()),
      m_groupOf(results, kNone),
      m_slot(results, 0),
      m_budget(budget) {
    for (std::size_t g = 0; g < sizes.size(); ++g) m_groups[g].size = sizes[g];
    std::iota(m_dropOrder.begin(), m_dropOrder.end(), 0);
    // Stable, so groups of equal size keep their order: sizes 5, 9, 5 give the drop order 1, 0, 2.
    std::stable_sort(m_dropOrder.begin(), m_dropOrder.end(),
                     [this](std::size_t a, std::size_t b) { return m_groups[a].size > m_groups[b].size; });
}

void CarriedRows::Offer(std::size_t group, std::size_t result, const ListingRow& row) {
    Group& into = m_groups[group];
    if (into.dropped) return;
    const std::size_t bytes = row.code.size() + row.model.size() + row.title.size();
    // The offsets are 32 bits: a group whose text would not fit goes.
    if (bytes > UINT32_MAX - into.text.size()) {
        Drop(into);
        return;
    }
    const std::size_t before = into.Bytes();
    Stored stored;
    // Taken before the append below, while the text still ends where this row's code will begin.
    stored.at = static_cast<std::uint32_t>(into.text.size());
    stored.code = static_cast<std::uint32_t>(row.code.size());
    stored.model = static_cast<std::uint32_t>(row.model.size());
    stored.title = static_cast<std::uint32_t>(row.title.size());
    stored.kind = row.kind;
    into.text.append(row.code).append(row.model).append(row.title);
    m_slot[result] = static_cast<std::uint32_t>(into.rows.size());
    m_groupOf[result] = static_cast<std::uint32_t>(group);
    into.rows.push_back(stored);
    m_bytes += into.Bytes() - before;
    while (m_bytes > m_budget && m_dropped < m_dropOrder.size()) Drop(m_groups[m_dropOrder[m_dropped]]);
}

void CarriedRows::Drop(Group& group) {
    if (!group.dropped) {
        m_bytes -= group.Bytes();
        group.dropped = true;
        // Swapped with empty ones because clear() may keep the capacity, which Bytes() counts.
        std::string().swap(group.text);
        std::vector<Stored>().swap(group.rows);
    }
    // Past the groups at the front of m_dropOrder that are dropped (one may
    // have gone out of turn).
    while (m_dropped < m_dropOrder.size() && m_groups[m_dropOrder[m_dropped]].dropped) ++m_dropped;
}

bool CarriedRows::Find(std::size_t result, ListingRow& row) const {
    const std::uint32_t group = m_groupOf[result];
    // Tested before the rows are touched: results of a dropped group still have their m_groupOf
    // and m_slot, but the row these lead to is gone.
    if (group == kNone || m_groups[group].dropped) return false;
    const Group& from = m_groups[group];
    const Stored& stored = from.rows[m_slot[result]];
    const std::string_view text(from.text);
    row.code = text.substr(stored.at, stored.code);
    row.model = text.substr(stored.at + stored.code, stored.model);
    row.title = text.substr(stored.at + stored.code + stored.model, stored.title);
    row.kind = stored.kind;
    return true;
}

}  // namespace tevo::tool
