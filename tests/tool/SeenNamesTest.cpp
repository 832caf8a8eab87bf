// SeenNames: every name given again is told with the place of its first
// time, and no new name is taken for one seen, whether the names stayed in
// the batch in memory or went to the temporary store in batches, and also
// when the filter in front is so small that it answers "perhaps" for every
// name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/SeenNames.h"

namespace {

using tevo::tool::SeenNames;

// Names with NUL bytes, bytes above 0x7F, the empty name and names that
// differ in one byte among them.
std::string Name(std::size_t i) {
    switch (i % 4) {
    case 0: return "E-" + std::to_string(i);
    case 1: return std::string("n\0", 2) + std::to_string(i);
    case 2: return "\xff\xfe" + std::to_string(i / 4);
    default: return i == 3 ? std::string() : "E-" + std::to_string(i) + "x";
    }
}

TEST(SeenNamesTest, TellsEachRepeatWithThePlaceOfItsFirstTime) {
    const struct {
        const char* label;
        SeenNames::Limits limits;
        std::size_t names;
        bool batchesWritten;
    } cases[] = {
        {"in memory", {std::size_t{1} << 20, 64, 20}, 2000, false},
        {"batches in the store", {256, 16, 20}, 2000, true},
        {"one group", {512, 1, 20}, 600, true},
        {"a filter that always says perhaps", {256, 8, 0}, 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SeenNames seen(c.limits);
        for (std::size_t i = 0; i < c.names; ++i)
            ASSERT_EQ(seen.Claim(Name(i), "first " + std::to_string(i)), std::nullopt) << i;
        EXPECT_EQ(seen.Batches() > 0, c.batchesWritten);
        // Every name again, the first ones last; then a few new names, which
        // must not be taken for any seen.
        for (std::size_t i = c.names; i-- > 0;) {
            const std::optional<std::string> earlier = seen.Claim(Name(i), "again " + std::to_string(i));
            ASSERT_TRUE(earlier.has_value()) << i;
            EXPECT_EQ(*earlier, "first " + std::to_string(i));
        }
        for (std::size_t i = c.names; i < c.names + 50; ++i)
            EXPECT_EQ(seen.Claim(Name(i), "new " + std::to_string(i)), std::nullopt) << i;
        EXPECT_EQ(seen.Claim(Name(c.names), "third"), "new " + std::to_string(c.names));
    }
}

}  // namespace
