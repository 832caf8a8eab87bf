// The nearest names that a hint offers ("did you mean ...?") and the edit
// distance under them, with its early stop.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/Suggestions.h"

namespace tevo::test {
namespace {

using tool::EditDistance;
using tool::NearestNames;

TEST(SuggestionsTest, TheEditDistanceStopsOnlyBeyondItsLimit) {
    struct Case {
        std::u32string a, b;
        std::size_t distance;
    };
    const std::vector<Case> cases = {
        {U"", U"", 0},          {U"abc", U"abc", 0},        {U"", U"abc", 3},
        {U"abc", U"", 3},       {U"abc", U"acb", 1},        {U"ab", U"ba", 1},
        {U"abcd", U"badc", 2},  {U"kitten", U"sitting", 3}, {U"mnt-0494507", U"mnt-049507", 1},
        {U"e101", U"e1001", 1}, {U"abcdef", U"fedcba", 5},  {U"\u00fcber", U"uber", 1},
        {U"xyz", U"abc", 3},    {U"ca", U"abc", 3},
    };
    EditDistance distance;
    for (const Case& c : cases) {
        for (std::size_t limit = 0; limit <= c.distance + 2; ++limit) {
            const std::size_t expected = c.distance <= limit ? c.distance : limit + 1;
            EXPECT_EQ(distance.Between(c.a, c.b, limit), expected)
                << "length " << c.a.size() << " to " << c.b.size() << ", limit " << limit;
        }
    }
}

TEST(SuggestionsTest, NearestNamesAreTheFewestEditsAwayInTheOrderOffered) {
    const std::vector<std::string> codes = {"MNT-0494507", "MNT-0494508", "GEN-0377314", "mnt-049450",
                                            "\u00dcBER-1", "Uber-1",      "MNT-04945070"};
    EXPECT_EQ(NearestNames("MNT-049507", codes), (std::vector<std::string>{"MNT-0494507"}));
    EXPECT_EQ(NearestNames("mnt-0494507", codes), (std::vector<std::string>{"MNT-0494507"})) << "case only";
    EXPECT_EQ(NearestNames("uber-2", codes), (std::vector<std::string>{"Uber-1"}));
    EXPECT_EQ(NearestNames("\u00fcber-1", codes), (std::vector<std::string>{"\u00dcBER-1", "Uber-1"}));
    EXPECT_EQ(NearestNames("QQQ-1234567", codes), std::vector<std::string>{});
    EXPECT_EQ(NearestNames("MNT-0494507", codes, 2), (std::vector<std::string>{"MNT-0494508", "mnt-049450"}));
}

}  // namespace
}  // namespace tevo::test
