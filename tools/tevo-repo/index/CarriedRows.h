// CarriedRows.h - the listing's rows (code, kind, model, title) of some of a
// ranked listing's results, copied out of the index's pages while those are
// read for the first time, so that the results that go out later need not
// read those pages again. The results fall into groups (a group: those that
// go out in one run, such as the results of one score); as a group that is
// carried only in part still needs its pages read again, the largest group
// still carried is dropped whole whenever the rows exceed the budget, and the
// smaller groups stay.
#ifndef TEVO_TOOL_INDEX_CARRIEDROWS_H
#define TEVO_TOOL_INDEX_CARRIEDROWS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// A result's part of a listing, as views into the text that holds it.
struct ListingRow {
    std::string_view code;
    std::uint32_t kind = 0;
    std::string_view model;
    std::string_view title;
};

class CarriedRows {
public:
    // For `results` results (numbered from 0) in groups of `sizes[g]`
    // results each; the rows carried take at most `budget` bytes.
    CarriedRows(const std::vector<std::size_t>& sizes, std::size_t results, std::size_t budget);

    // Copies `row` as that of result `result` of group `group`, unless the
    // group was dropped, then drops groups until the rows fit in the budget.
    // Each result is offered once at most, those of a group in ascending
    // order.
    void Offer(std::size_t group, std::size_t result, const ListingRow& row);

    // True, with `row` (valid while this lives, until the next Offer), when
    // the row of result `result` is carried.
    bool Find(std::size_t result, ListingRow& row) const;

private:
    struct Stored {
        std::uint32_t at = 0;  // where the code begins in the group's text; the model and title follow it
        std::uint32_t code = 0;
        std::uint32_t model = 0;
        std::uint32_t title = 0;
        std::uint32_t kind = 0;
    };
    struct Group {
        std::size_t size = 0;
        bool dropped = false;
        std::string text;
        std::vector<Stored> rows;
        std::size_t Bytes() const { return text.capacity() + rows.capacity() * sizeof(Stored); }
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;

    void Drop(Group& group);

    std::vector<Group> m_groups;
    std::vector<std::size_t> m_dropOrder;  // the groups, largest first
    std::size_t m_dropped = 0;             // where in m_dropOrder the groups not dropped begin
    std::vector<std::uint32_t> m_groupOf;  // per result: its group, or kNone
    std::vector<std::uint32_t> m_slot;     // per result: its row in its group's rows
    std::size_t m_budget;
    std::size_t m_bytes = 0;
};

}  // namespace tevo::tool

#endif
