// The nearest names that a hint offers ("did you mean ...?") and the edit
// distance under them, with its early stop, counted by rows and by bit
// vectors alike.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/Suggestions.h"

namespace tevo::test {
namespace {

using tool::EditDistance;
using tool::NearestNames;
using tool::PatternDistance;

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

// Every pair of texts of up to five characters of three letters (where
// swaps, repeats and shifts all happen), and longer texts of a few letters
// and a character beyond ASCII around the width of the bit vectors: the
// bit vectors count what the rows count, at every limit.
TEST(SuggestionsTest, TheBitVectorDistanceCountsAsTheRowsDo) {
    std::vector<std::u32string> texts = {U""};
    for (std::size_t from = 0; texts.back().size() < 5;) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char32_t c : {U'a', U'b', U'c'}) texts.push_back(texts[i] + c);
        from = to;
    }
    EditDistance rows;
    for (const std::u32string& a : texts) {
        PatternDistance bits(a);
        for (const std::u32string& b : texts) {
            const std::size_t distance = rows.Between(a, b, 10);
            for (std::size_t limit = 0; limit <= distance + 1; ++limit) {
                const std::size_t expected = distance <= limit ? distance : limit + 1;
                ASSERT_EQ(bits.To(b, limit), expected) << a.size() << " to " << b.size() << ", limit " << limit;
            }
        }
    }
    unsigned state = 7;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    const std::u32string letters = U"ab\u00fcz";
    for (const std::size_t length :
         {std::size_t{30}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{90}}) {
        for (int round = 0; round < 40; ++round) {
            std::u32string a, b;
            for (std::size_t i = 0; i < length; ++i) a += letters[next() % letters.size()];
            b = a;
            // A few edits of each kind at random places.
            for (unsigned edits = next() % 8; edits > 0 && !b.empty(); --edits) {
                const std::size_t at = next() % b.size();
                switch (next() % 4) {
                case 0: b.erase(at, 1); break;
                case 1: b.insert(at, 1, letters[next() % letters.size()]); break;
                case 2: b[at] = letters[next() % letters.size()]; break;
                default:
                    if (at + 1 < b.size()) std::swap(b[at], b[at + 1]);
                }
            }
            const std::size_t distance = rows.Between(a, b, 200);
            PatternDistance bits(a);
            for (const std::size_t limit :
                 {std::size_t{0}, distance > 0 ? distance - 1 : 0, distance, std::size_t{200}})
                EXPECT_EQ(bits.To(b, limit), distance <= limit ? distance : limit + 1) << "length " << length;
        }
    }
}

// A code one to three edits from the one given, wherever the edits are,
// is offered; four edits, or a length four apart, are too many.
TEST(SuggestionsTest, NoNearCodeIsPassedOverWhereverItsEditsAre) {
    struct Case {
        const char* label;
        std::string stored;
        bool near;
    };
    const std::string given = "MNT-0494507";
    const std::vector<Case> cases = {
        {"deleted at the start", "NT-0494507", true},
        {"deleted in the middle", "MNT-049507", true},
        {"deleted at the end", "MNT-049450", true},
        {"inserted at the start", "XMNT-0494507", true},
        {"inserted in the middle", "MNT-04944507", true},
        {"inserted at the end", "MNT-04945077", true},
        {"replaced at the start", "LNT-0494507", true},
        {"replaced at the end", "MNT-0494508", true},
        {"swapped at the start", "NMT-0494507", true},
        {"swapped in the middle", "MNT-0449507", true},
        {"swapped at the end", "MNT-0494570", true},
        {"case only", "mnt-0494507", true},
        {"three swaps", "NMT-4094570", true},
        {"three characters longer", "MNT-0494507-XY", true},
        {"three characters shorter", "MNT-0494", true},
        {"three deleted, spread", "NT-09457", true},
        {"three shorter at the start", "-0494507", true},
        {"four characters longer", "MNT-0494507-XYZ", false},
        {"four characters shorter", "MNT-049", false},
        {"four replaced", "LNT-1494518", false},
        {"four swaps", "NMT-4049057", false},
        {"beyond ASCII, replaced", "MN\u00dc-0494507", true},
        {"beyond ASCII, longer by four", "MNT-0494507\u00fc\u00fc\u00fc\u00fc", false},
    };
    for (const Case& c : cases) {
        // Behind codes that are not near, and before one that is as near as
        // can be, which must not hide it when it is no nearer.
        const std::vector<std::string> stored = {"GEN-0379341", "MNT-0", c.stored, "MNT-9999999999"};
        const std::vector<std::string> expected =
            c.near ? std::vector<std::string>{c.stored} : std::vector<std::string>{};
        EXPECT_EQ(NearestNames(given, stored), expected) << c.label;
    }
}

// Once as many names are kept as are shown, one as near as those is
// passed over and a nearer one takes their place.
TEST(SuggestionsTest, AFullListOfNamesGivesWayOnlyToANearerOne) {
    const std::vector<std::string> codes = {"E-1001", "E-1002", "E-1003", "E-1004", "E-100", "E-1005", "e-10"};
    EXPECT_EQ(NearestNames("E-10", codes), (std::vector<std::string>{"e-10"}));
    EXPECT_EQ(NearestNames("E-10", codes, 2), (std::vector<std::string>{"e-10"}));
    EXPECT_EQ(NearestNames("E-1000", codes), (std::vector<std::string>{"E-1001", "E-1002", "E-1003"}));
    EXPECT_EQ(NearestNames("E-1000", codes, 5),
              (std::vector<std::string>{"E-1001", "E-1002", "E-1003", "E-1004", "E-100"}));
    EXPECT_EQ(NearestNames("E-1000", {"E-10", "E-2001", "E-3001", "E-1001", "E-2000"}, 2),
              (std::vector<std::string>{"E-1001", "E-2000"}));
}

}  // namespace
}  // namespace tevo::test
