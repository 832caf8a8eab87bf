// SpillSort: pairs come back in the order of their keys, pairs of equal keys
// in the order they were added, whether they stayed in memory, went into one
// run or into so many runs that they are merged in rounds; the memory of the
// pairs held goes back once no pair needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formats/SpillSort.h"
#include "support/TempDir.h"

namespace {

using tevo::tool::SpillSort;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keys from a small set (many equal ones), with NUL bytes, bytes above 0x7F
// and the empty key among them; each value tells the pair's place.
Pairs MakePairs(std::size_t count) {
    const std::vector<std::string> keys = {"b", "a", std::string("a\0b", 3), "", "\xff", "ab", "a"};
    Pairs pairs;
    for (std::size_t i = 0; i < count; ++i)
        pairs.emplace_back(keys[(i * 7 + i / 3) % keys.size()], "value " + std::to_string(i));
    return pairs;
}

TEST(SpillSortTest, GivesThePairsByKeyAndEqualKeysInTheirOrder) {
    const struct {
        const char* label;
        std::size_t pairs;
        std::size_t memory;
    } cases[] = {
        {"none", 0, 1 << 20},
        {"in memory", 500, 1 << 20},
        {"a few runs", 2000, 4096},
        {"runs merged in rounds", 20000, 1024},  // far more runs than are merged at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Pairs pairs = MakePairs(c.pairs);
        SpillSort sort(dir.path(), "test", c.memory);
        for (const auto& [key, value] : pairs) sort.Add(key, value);
        EXPECT_EQ(sort.Count(), pairs.size());

        Pairs expected = pairs;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Pairs got;
        std::string key;
        std::string value;
        while (sort.Next(key, value)) got.emplace_back(key, value);
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(sort.Next(key, value));
    }
}

// The export fills one sort while it reads another, and holds several that
// it has read: a sort whose pairs are all in runs, or all read, must not keep
// its buffers (a sort of a million records kept about 8 MiB).
TEST(SpillSortTest, HoldsNoBufferOnceItsPairsAreInRunsOrRead) {
    const struct {
        const char* label;
        std::size_t pairs;
        std::size_t memory;
        bool spilled;
    } cases[] = {
        {"in memory", 500, 1 << 20, false},
        {"a few runs", 2000, 4096, true},
        {"runs merged in rounds", 20000, 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        SpillSort sort(dir.path(), "test", c.memory);
        for (const auto& [key, value] : MakePairs(c.pairs)) sort.Add(key, value);
        EXPECT_GT(sort.HeldBytes(), 0u) << "while pairs are added";
        std::string key;
        std::string value;
        ASSERT_TRUE(sort.Next(key, value));
        if (c.spilled) {
            EXPECT_EQ(sort.HeldBytes(), 0u) << "every pair in a run";
        } else {
            EXPECT_GT(sort.HeldBytes(), 0u) << "the pairs still to read";
        }
        std::size_t read = 1;
        while (sort.Next(key, value)) ++read;
        EXPECT_EQ(read, c.pairs);
        EXPECT_EQ(sort.HeldBytes(), 0u) << "every pair read";
    }
}

}  // namespace
