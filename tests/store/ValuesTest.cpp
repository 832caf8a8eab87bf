// What the store keeps: integers as decimal text read back strictly, and any
// byte string as a section name, key name or value.
#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using store_test::Dump;
using store_test::DumpFile;
using store_test::Entry;
using testing::ElementsAre;

// No case below expects 99 from a stored text, so getting it back means the default was used.
constexpr int kDefault = 99;

// One stored text and the number it must read as; kDefault in `expected` means the text is
// refused.
struct IntegerCase {
    const char* label;
    std::optional<std::string> stored;  // nullopt: the key is missing
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failures then show the label.
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.label; }

class StoreReadInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(StoreReadInteger, ReadsDecimalTextWithin32BitsElseTheDefault) {
    const IntegerCase& c = GetParam();
    TempDir dir;
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    // Makes section "s" exist in every case, so MissingKey tests an absent key in a present
    // section.
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "other", "5"));
    if (c.stored) {
        ASSERT_EQ(CONFIG_OK, store.WriteString("s", "n", *c.stored));
    }
    EXPECT_EQ(c.expected, store.ReadInteger("s", "n", kDefault)) << "stored " << testing::PrintToString(c.stored);
    // The parser that callers of ReadSectionEntries use reads alike.
    int parsed = kDefault;
    // The parser's return value is not looked at. `parsed` starts as the default and has to keep
    // it when the text is refused; with no stored text the parser isn't called and the comparison
    // holds trivially.
    if (c.stored) ConfigParseInteger(*c.stored, parsed);
    EXPECT_EQ(c.expected, parsed) << "ConfigParseInteger of " << testing::PrintToString(c.stored);
}

// The limits are tested on both sides: "2147483647" reads as INT_MAX, while "2147483648" gives 99.
// Blanks around the number are accepted but not inside it, and an empty text reads as 0, not as
// the default. TrailingNul passes its length, since a bare literal would end at the "1". Labels
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreReadInteger,
    testing::Values(IntegerCase{"Plain", "12", 12}, IntegerCase{"BlanksAndMinus", " -7 ", -7},
                    IntegerCase{"Plus", "+3", 3}, IntegerCase{"Empty", "", 0}, IntegerCase{"Zero", "0", 0},
                    IntegerCase{"LeadingZeros", "007", 7}, IntegerCase{"Max", "2147483647", INT_MAX},
                    IntegerCase{"Min", "-2147483648", INT_MIN}, IntegerCase{"AboveMax", "2147483648", kDefault},
                    IntegerCase{"BelowMin", "-2147483649", kDefault},
                    IntegerCase{"Beyond64Bits", "99999999999999999999", kDefault},
                    IntegerCase{"TrailingLetter", "12a", kDefault}, IntegerCase{"Letter", "a", kDefault},
                    IntegerCase{"InnerBlank", "1 2", kDefault}, IntegerCase{"Hexadecimal", "0x10", kDefault},
                    IntegerCase{"SignOnly", "-", kDefault}, IntegerCase{"TwoSigns", "+-1", kDefault},
                    IntegerCase{"BlankAfterSign", "- 1", kDefault}, IntegerCase{"Fraction", "1.5", kDefault},
                    IntegerCase{"TrailingNul", std::string("1\0", 2), kDefault},
                    IntegerCase{"MissingKey", std::nullopt, kDefault}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.label); });

// Checks the stored text as well as the number, so a writer and reader that agreed on some other
// notation would still fail.
TEST(StoreWriteInteger, WritesDecimalTextThatReadsBack) {
    TempDir dir;
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    struct Case {
        int value;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0"}, Case{42, "42"}, Case{-42, "-42"}, Case{INT_MAX, "2147483647"}, Case{INT_MIN, "-2147483648"}}) {
        SCOPED_TRACE(c.text);
        // Every pass overwrites the same key, so each value also has to replace the previous text
        // completely, as "42" is replaced by "-42".
        ASSERT_EQ(CONFIG_OK, store.WriteInteger("s", "n", c.value));
        std::string text;
        EXPECT_EQ(CONFIG_OK, store.ReadString("s", "n", "", text));
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.value, store.ReadInteger("s", "n", kDefault));
    }
}

// `bytes` is a std::string, so it carries its length and may contain NUL bytes.
struct BytesCase {
    const char* label;
    std::string bytes;
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.label; }

// The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
// never end.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

class StoreBytes : public testing::TestWithParam<BytesCase> {};

// The same bytes as section, key and value at once, beside a plain entry, so
// that the odd name cannot merge with or hide its neighbour.
TEST_P(StoreBytes, RoundTripAsSectionKeyAndValue) {
    const std::string& b = GetParam().bytes;
    TempDir dir;
    // Section `b` gets two keys on purpose: after `b` is deleted from it below, "k" still keeps
    // the section alive for EraseSection to remove.
    const std::vector<Entry> expected = {{"plain", "k", "v"}, {b, b, b}, {b, "k", "v"}};
    {
        CConfigFile store;
        store.Initialize(tevo::test::StoreAt(dir, "store.db"));
        for (const Entry& e : expected) {
            ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
        }
        std::string value;
        EXPECT_EQ(CONFIG_OK, store.ReadString(b, b, "dflt", value));
        EXPECT_EQ(b, value);
        EXPECT_TRUE(store.ValueExists(b, b));
        EXPECT_TRUE(store.SectionExists(b));
        EXPECT_EQ(expected, Dump(store));
    }
    // The first store object is closed by now, so this dump comes from a new object that has to
    // load the names from the file.
    EXPECT_EQ(expected, DumpFile(tevo::test::StoreAt(dir, "store.db"))) << "changed on reopening";

    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    EXPECT_EQ(CONFIG_OK, store.DeleteKey(b, b));
    EXPECT_FALSE(store.ValueExists(b, b));
    EXPECT_EQ(CONFIG_OK, store.EraseSection(b));
    EXPECT_FALSE(store.SectionExists(b));
    // The plain entry has to survive both removals, which shows that they matched the odd name
    // exactly.
    EXPECT_EQ((std::vector<Entry>{{"plain", "k", "v"}}), Dump(store));
}

// The NUL cases give an explicit length or count, because a string built from a bare literal would
// stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(Cases, StoreBytes,
                         testing::Values(BytesCase{"InnerNul", std::string("a\0b", 3)},
                                         BytesCase{"LoneNul", std::string(1, '\0')},
                                         BytesCase{"Newline", "line1\nline2"},
                                         BytesCase{"CarriageReturnLineFeed", "\r\n"}, BytesCase{"CloseBracket", "]"},
                                         BytesCase{"OpenBracket", "["}, BytesCase{"Equals", "="},
                                         BytesCase{"IniSyntax", "[s]\nk=v\n;c"}, BytesCase{"NonUtf8", "\xff\xfe"},
                                         BytesCase{"OuterBlanks", "  x\t "}, BytesCase{"Empty", ""},
                                         BytesCase{"AllByteValues", AllByteValues()}),
                         [](const testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.label); });

// Names that a store comparing C strings, folding case or trimming would
// merge; each must stay its own entry.
TEST(StoreBytes, NamesCompareByteForByte) {
    // As C strings, "a\0b" and "a\0c" both equal "a"; "A" differs only in case, and "a " and " a"
    // only in blanks. The last two are the composed and decomposed UTF-8 forms of the same letter,
    // which Unicode normalization would merge.
    const std::vector<std::string> names = {
        "a", std::string("a\0b", 3), std::string("a\0c", 3), "A", "a ", " a", "", "\xc3\xa4", "a\xcc\x88"};
    TempDir dir;
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    std::vector<Entry> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        // The value is the index of the name, so if two names merged, the later index would
        // overwrite the earlier one and show which pair collided.
        ASSERT_EQ(CONFIG_OK, store.WriteInteger("s", names[i], static_cast<int>(i)));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The same names now serve as sections. None of them is "s", so these entries can't mix
        // with the ones above.
        ASSERT_EQ(CONFIG_OK, store.WriteInteger(names[i], "k", static_cast<int>(i)));
    }
    // Expected entries follow the order of the writes: first all keys of "s", then one section for
    // each name.
    for (size_t i = 0; i < names.size(); ++i) {
        expected.push_back({"s", names[i], std::to_string(i)});
    }
    for (size_t i = 0; i < names.size(); ++i) {
        expected.push_back({names[i], "k", std::to_string(i)});
    }
    EXPECT_EQ(expected, Dump(store));
    for (size_t i = 0; i < names.size(); ++i) {
        // The default of -1 is no valid index, so a name that isn't found can't pass for a match.
        EXPECT_EQ(static_cast<int>(i), store.ReadInteger("s", names[i], -1)) << testing::PrintToString(names[i]);
    }
}

TEST(StoreBytes, OneMebibyteValueRoundTrips) {
    std::string big(1 << 20, '\0');
    // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
    // is 36. A block that was swapped or repeated is therefore likely to show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    TempDir dir;
    {
        CConfigFile store;
        store.Initialize(tevo::test::StoreAt(dir, "store.db"));
        ASSERT_EQ(CONFIG_OK, store.WriteString("s", "big", big));
        // A small entry written behind the big one checks that the large value doesn't disturb its
        // neighbour or the key order.
        ASSERT_EQ(CONFIG_OK, store.WriteString("s", "after", "small"));
    }
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.ReadString("s", "big", "", value));
    EXPECT_EQ(big.size(), value.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print both 1 MiB strings, as EXPECT_EQ
    // would try to do.
    EXPECT_TRUE(value == big) << "the 1 MiB value came back changed";
    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection("s", keys));
    EXPECT_THAT(keys, ElementsAre("big", "after"));
}

}  // namespace
