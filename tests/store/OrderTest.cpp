// The order in which the store gives section and key names: first written
// first, replacing keeps the place, a removed name that comes back goes last.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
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

class StoreOrder : public testing::Test {
protected:
    void SetUp() override { store.Initialize(tevo::test::StoreAt(dir, "store.db")); }

    std::vector<std::string> Sections() {
        std::vector<std::string> names;
        EXPECT_EQ(CONFIG_OK, store.ReadSections(names));
        return names;
    }
    std::vector<std::string> Keys(const std::string& section) {
        std::vector<std::string> names;
        EXPECT_EQ(CONFIG_OK, store.ReadSection(section, names));
        return names;
    }
    void Write(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_EQ(CONFIG_OK, store.WriteString(section, key, value));
    }

    TempDir dir;
    CConfigFile store;
};

// Names written in an order that neither sorting nor hashing reproduces.
TEST_F(StoreOrder, NamesComeInFirstWrittenOrder) {
    for (const char* section : {"zeta", "alpha", "Mid", "beta"}) {
        for (const char* key : {"z", "10", "9", "a", "A"}) Write(section, key, "v");
    }
    EXPECT_THAT(Sections(), ElementsAre("zeta", "alpha", "Mid", "beta"));
    EXPECT_THAT(Keys("alpha"), ElementsAre("z", "10", "9", "a", "A"));

    CConfigFile other;
    other.Initialize(store.Path());
    std::vector<std::string> names;
    ASSERT_EQ(CONFIG_OK, other.ReadSections(names));
    EXPECT_THAT(names, ElementsAre("zeta", "alpha", "Mid", "beta")) << "order lost on reopening";
    names.clear();
    ASSERT_EQ(CONFIG_OK, other.ReadSection("beta", names));
    EXPECT_THAT(names, ElementsAre("z", "10", "9", "a", "A"));
}

TEST_F(StoreOrder, ReplacingAValueKeepsItsPlace) {
    Write("s", "first", "1");
    Write("s", "second", "2");
    Write("s", "third", "3");
    Write("t", "x", "x");
    Write("s", "first", "one");
    ASSERT_EQ(CONFIG_OK, store.WriteInteger("s", "second", 2));
    Write("t", "x", "y");
    EXPECT_EQ((std::vector<Entry>{{"s", "first", "one"}, {"s", "second", "2"}, {"s", "third", "3"}, {"t", "x", "y"}}),
              Dump(store));
}

TEST_F(StoreOrder, ASectionGoesWithItsLastKeyAndComesBackLast) {
    Write("a", "k1", "v");
    Write("a", "k2", "v");
    Write("b", "k", "v");
    Write("c", "k", "v");

    ASSERT_EQ(CONFIG_OK, store.DeleteKey("a", "k1"));
    EXPECT_TRUE(store.SectionExists("a"));
    EXPECT_THAT(Keys("a"), ElementsAre("k2"));
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("a", "k2"));
    EXPECT_FALSE(store.SectionExists("a"));
    std::vector<std::string> keys;
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadSection("a", keys));
    EXPECT_THAT(Sections(), ElementsAre("b", "c"));

    Write("a", "k1", "again");
    EXPECT_THAT(Sections(), ElementsAre("b", "c", "a"));

    ASSERT_EQ(CONFIG_OK, store.EraseSection("b"));
    EXPECT_FALSE(store.SectionExists("b"));
    EXPECT_FALSE(store.ValueExists("b", "k"));
    EXPECT_EQ(CONFIG_NOT_FOUND, store.EraseSection("b"));
    Write("b", "new", "v");
    EXPECT_THAT(Sections(), ElementsAre("c", "a", "b"));
    EXPECT_EQ((std::vector<Entry>{{"c", "k", "v"}, {"a", "k1", "again"}, {"b", "new", "v"}}), DumpFile(store.Path()));
}

TEST_F(StoreOrder, ADeletedKeyThatComesBackGoesLast) {
    Write("s", "a", "1");
    Write("s", "b", "2");
    Write("s", "c", "3");
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("s", "a"));
    Write("s", "a", "4");
    EXPECT_THAT(Keys("s"), ElementsAre("b", "c", "a"));
}

TEST_F(StoreOrder, ListingsAppendToWhatTheVectorHolds) {
    Write("s", "k1", "v1");
    Write("s", "k2", "");
    Write("t", "k", "v");
    std::vector<std::string> names{"held"};
    ASSERT_EQ(CONFIG_OK, store.ReadSections(names));
    EXPECT_THAT(names, ElementsAre("held", "s", "t"));
    ASSERT_EQ(CONFIG_OK, store.ReadSection("s", names));
    EXPECT_THAT(names, ElementsAre("held", "s", "t", "k1", "k2"));
    std::vector<std::string> values{"held"};
    ASSERT_EQ(CONFIG_OK, store.ReadSectionValues("s", values));
    EXPECT_THAT(values, ElementsAre("held", "k1=v1", "k2="));
}

// Every key of `section` read with ReadSectionPage in pages of `limit`;
// checks that each page but the last is full and that only the last one
// ends the walk.
std::vector<std::string> Walk(CConfigFile& store, const std::string& section, std::size_t limit) {
    std::vector<std::string> keys;
    ConfigSectionCursor cursor;
    for (int pages = 0; !cursor.end; ++pages) {
        const std::size_t before = keys.size();
        EXPECT_EQ(CONFIG_OK, store.ReadSectionPage(section, cursor, limit, keys)) << "page " << pages;
        EXPECT_LE(keys.size() - before, std::max<std::size_t>(limit, 1)) << "page " << pages;
        if (!cursor.end) {
            EXPECT_EQ(std::max<std::size_t>(limit, 1), keys.size() - before) << "page " << pages;
        }
        if (pages > 10000) {
            ADD_FAILURE() << "the walk does not end";
            break;
        }
    }
    return keys;
}

// A small section (packed in one row) and a large one (a row per key), each
// written in an order that sorting does not give, with replaced values
// (which keep their place) and a deleted key written again (which goes
// last): every page size walks them in the order of ReadSection, from the
// object that wrote them and from one that reads the file afresh.
TEST_F(StoreOrder, PagesWalkASectionInTheOrderOfItsKeys) {
    for (const int count : {3, 100}) {
        const std::string section = "s" + std::to_string(count);
        for (int i = 0; i < count; ++i) Write(section, std::to_string((i * 37) % count) + "k", "v");
        Write(section, "1k", "replaced");
        ASSERT_EQ(CONFIG_OK, store.DeleteKey(section, "0k"));
        Write(section, "0k", "back");
        const std::vector<std::string> expected = Keys(section);
        ASSERT_EQ(static_cast<std::size_t>(count), expected.size());
        ASSERT_EQ("0k", expected.back());
        for (const std::size_t limit : {0, 1, 2, 7, 99, 100, 1000}) {
            EXPECT_EQ(expected, Walk(store, section, limit)) << count << " keys, pages of " << limit;
            CConfigFile reader;
            reader.Initialize(store.Path());
            EXPECT_EQ(expected, Walk(reader, section, limit)) << count << " keys, pages of " << limit << ", afresh";
        }
    }
}

TEST_F(StoreOrder, AWalkOfAMissingSectionFindsNothing) {
    Write("other", "k", "v");
    std::vector<std::string> keys{"held"};
    ConfigSectionCursor cursor;
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadSectionPage("missing", cursor, 10, keys));
    EXPECT_TRUE(cursor.end);
    EXPECT_THAT(keys, ElementsAre("held"));

    CConfigFile unbound;
    ConfigSectionCursor fresh;
    EXPECT_EQ(CONFIG_NOT_INITIALIZED, unbound.ReadSectionPage("other", fresh, 10, keys));
    EXPECT_FALSE(fresh.started);
    EXPECT_THAT(keys, ElementsAre("held"));
}

// Inside a transaction the pages show one state of the store: the
// transaction's own writes, and none that another object makes meanwhile.
TEST_F(StoreOrder, AWalkInsideATransactionSeesOneState) {
    for (int i = 0; i < 60; ++i) Write("big", "k" + std::to_string(i), "v");
    const std::vector<std::string> before = Keys("big");

    CConfigFile reader;
    reader.Initialize(store.Path());
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    std::vector<std::string> keys;
    ConfigSectionCursor cursor;
    ASSERT_EQ(CONFIG_OK, reader.ReadSectionPage("big", cursor, 25, keys));
    Write("big", "late", "v");
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("big", "k59"));
    while (!cursor.end) ASSERT_EQ(CONFIG_OK, reader.ReadSectionPage("big", cursor, 25, keys));
    EXPECT_EQ(CONFIG_OK, reader.EndTransaction(true));
    EXPECT_EQ(before, keys) << "the walk mixed two states";

    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    Write("big", "own", "v");
    const std::vector<std::string> own = Walk(store, "big", 7);
    EXPECT_EQ(CONFIG_OK, store.EndTransaction(false));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ("own", own.back()) << "the walk missed the transaction's own write";
    EXPECT_EQ(Keys("big"), Walk(store, "big", 7));
}

// The keys ReadKeyRange gives, or none with `expected` for the result.
std::vector<std::string> Range(CConfigFile& store, const std::string& section, const std::string& from,
                               const std::string& to, std::size_t limit, long expected = CONFIG_OK) {
    std::vector<std::string> keys{"held"};
    EXPECT_EQ(expected, store.ReadKeyRange(section, from, to, limit, keys)) << section << " " << from;
    EXPECT_FALSE(keys.empty());
    if (keys.empty() || keys.front() != "held") ADD_FAILURE() << "what the vector held was not kept";
    keys.erase(keys.begin());
    return keys;
}

// A range of keys comes in the order of their bytes, whatever order they
// were written in: in a small section (packed) and a large one (a row per
// key), from the object that wrote them and from one that reads the file
// afresh, a range that begins or ends between keys or at one, a prefix's
// range, bytes beyond ASCII (after every ASCII byte), a key and the
// longer keys that begin with it, and a limit.
TEST_F(StoreOrder, ARangeOfKeysComesInTheOrderOfTheirBytes) {
    const std::vector<std::string> named = {"b2", "a", "b10", std::string("b\xc3\xa9"), "b1", "B1", "ab", "b", "c"};
    for (const int filler : {0, 200}) {
        const std::string section = "s" + std::to_string(filler);
        for (const std::string& key : named) Write(section, key, "v");
        // Keys that sort after the others, so that the ranges above are the
        // same in a large section.
        for (int i = 0; i < filler; ++i) Write(section, "z" + std::to_string((i * 37) % filler), "v");
        ASSERT_EQ(CONFIG_OK, store.DeleteKey(section, "c"));
        Write(section, "c", "back");
        CConfigFile reader;
        reader.Initialize(store.Path());
        for (CConfigFile* from : {&store, &reader}) {
            SCOPED_TRACE(section + (from == &store ? " writer" : " reader"));
            const std::string e = "b\xc3\xa9";
            EXPECT_EQ(Range(*from, section, "b", "c", 10), (std::vector<std::string>{"b", "b1", "b10", "b2", e}));
            EXPECT_EQ(Range(*from, section, "b1", "b2", 10), (std::vector<std::string>{"b1", "b10"}));
            EXPECT_EQ(Range(*from, section, "b0", "b2", 1), (std::vector<std::string>{"b1"}));
            EXPECT_EQ(Range(*from, section, "", "a", 10), (std::vector<std::string>{"B1"}));
            EXPECT_EQ(Range(*from, section, "aa", "b", 0), (std::vector<std::string>{"ab"}));
            EXPECT_EQ(Range(*from, section, "b3", "c", 10), (std::vector<std::string>{e}));
            EXPECT_EQ(Range(*from, section, "bb", "bc", 10), (std::vector<std::string>{}));
            const std::vector<std::string> last =
                filler ? std::vector<std::string>{"c", "z0"} : std::vector<std::string>{"c"};
            EXPECT_EQ(Range(*from, section, "c", "", 2), last);
        }
    }
    EXPECT_EQ(Range(store, "missing", "a", "", 10, CONFIG_NOT_FOUND), (std::vector<std::string>{}));
    CConfigFile unbound;
    EXPECT_EQ(Range(unbound, "s0", "a", "", 10, CONFIG_NOT_INITIALIZED), (std::vector<std::string>{}));
}

// Inside a transaction a range sees that transaction's state: its own
// writes and deletions, and none that another object makes meanwhile.
TEST_F(StoreOrder, ARangeInsideATransactionSeesItsState) {
    for (int i = 0; i < 300; ++i) Write("big", "k" + std::to_string(i), "v");
    Write("small", "k1", "v");
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"big", {"k0", "k0own", "k10"}},
        {"small", {"k0own"}},
    };
    for (const auto& [section, expected] : cases) {
        SCOPED_TRACE(section);
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        Write(section, "k0own", "v");
        ASSERT_EQ(CONFIG_OK, store.DeleteKey(section, "k1"));
        EXPECT_EQ(Range(store, section, "k0", "k2", 3), expected);
        EXPECT_EQ(CONFIG_OK, store.EndTransaction(false));
    }
    CConfigFile reader;
    reader.Initialize(store.Path());
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    EXPECT_EQ(Range(reader, "big", "k1", "k11", 3), (std::vector<std::string>{"k1", "k10", "k100"}));
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("big", "k10"));
    EXPECT_EQ(Range(reader, "big", "k1", "k11", 3), (std::vector<std::string>{"k1", "k10", "k100"}));
    EXPECT_EQ(CONFIG_OK, reader.EndTransaction(true));
    EXPECT_EQ(Range(reader, "big", "k1", "k11", 3), (std::vector<std::string>{"k1", "k100", "k101"}));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What ReadSection and ReadString give for `section`, as pairs.
Pairs PairsOf(CConfigFile& store, const std::string& section) {
    std::vector<std::string> keys;
    EXPECT_EQ(CONFIG_OK, store.ReadSection(section, keys));
    Pairs pairs;
    for (const auto& key : keys) {
        std::string value;
        EXPECT_EQ(CONFIG_OK, store.ReadString(section, key, "", value));
        pairs.emplace_back(key, value);
    }
    return pairs;
}

Pairs EntriesOf(CConfigFile& store, const std::string& section, long expected = CONFIG_OK) {
    Pairs entries;
    EXPECT_EQ(expected, store.ReadSectionEntries(section, entries)) << section;
    return entries;
}

// A section read whole gives its keys and values in their order: a small
// and a large one, from the object that wrote them (from memory) and from
// one that reads the file, also sections read one after another in the
// order they were written (read ahead from the file) while the transaction
// that reads them, or another object between two transactions, changes
// some of them.
TEST_F(StoreOrder, ASectionReadWholeGivesItsKeysAndValuesInOrder) {
    for (int s = 0; s < 600; ++s) {
        const std::string section = "s" + std::to_string(s);
        Write(section, "b", std::string("v\0", 2) + std::to_string(s));
        Write(section, "a", "");
    }
    for (int i = 0; i < 40; ++i) Write("large", "k" + std::to_string((i * 7) % 40), "v" + std::to_string(i));
    Write("s3", "b", "replaced");

    CConfigFile reader;
    reader.Initialize(store.Path());
    for (CConfigFile* object : {&store, &reader}) {
        for (const char* section : {"s3", "large"}) EXPECT_EQ(PairsOf(*object, section), EntriesOf(*object, section));
        Pairs held{{"held", "h"}};
        EXPECT_EQ(CONFIG_NOT_FOUND, object->ReadSectionEntries("missing", held));
        EXPECT_EQ((Pairs{{"held", "h"}}), held);
    }

    // A budget too small to hold the file, so that the sections are read
    // from the file and a change leaves memory as soon as another is made.
    CConfigFile fresh;
    fresh.SetCacheBudget(1);
    fresh.Initialize(store.Path());
    ASSERT_EQ(CONFIG_OK, fresh.BeginTransaction(true));
    for (int s = 0; s < 300; ++s) {
        const std::string section = "s" + std::to_string(s);
        if (s == 100) {
            ASSERT_EQ(CONFIG_OK, fresh.WriteString("s101", "b", "own"));
            ASSERT_EQ(CONFIG_OK, fresh.EraseSection("s102"));
            ASSERT_EQ(CONFIG_OK, fresh.WriteString("elsewhere", "k", "v"));
        }
        if (s == 102) {
            EntriesOf(fresh, section, CONFIG_NOT_FOUND);
            continue;
        }
        const Pairs entries = EntriesOf(fresh, section);
        ASSERT_EQ(2u, entries.size()) << section;
        EXPECT_EQ(s == 3     ? "replaced"
                  : s == 101 ? "own"
                             : std::string("v\0", 2) + std::to_string(s),
                  entries[0].second)
            << section;
    }
    EXPECT_EQ(CONFIG_OK, fresh.EndTransaction(false));

    ASSERT_EQ(CONFIG_OK, fresh.BeginTransaction(false));
    EntriesOf(fresh, "s10");
    EntriesOf(fresh, "s11");
    EXPECT_EQ(CONFIG_OK, fresh.EndTransaction(true));
    Write("s20", "b", "changed by another");
    ASSERT_EQ(CONFIG_OK, fresh.BeginTransaction(false));
    for (int s = 12; s < 20; ++s) EntriesOf(fresh, "s" + std::to_string(s));
    EXPECT_EQ((Pairs{{"b", "changed by another"}, {"a", ""}}), EntriesOf(fresh, "s20"));
    EXPECT_EQ(CONFIG_OK, fresh.EndTransaction(true));
}

// What ViewSectionEntries gives for `section`, copied, after checking that
// a failed or empty view leaves nothing.
Pairs ViewedOf(CConfigFile& store, const std::string& section, long expected = CONFIG_OK) {
    std::vector<ConfigEntryView> views{{"stale", "view"}};
    EXPECT_EQ(expected, store.ViewSectionEntries(section, views)) << section;
    if (expected != CONFIG_OK) {
        EXPECT_TRUE(views.empty()) << section;
    }
    return Pairs(views.begin(), views.end());
}

// A section viewed whole gives what it gives read whole, in every place the
// store takes it from: a packed section from the file (read ahead as a walk
// reads them one after another) and from memory after a write of the
// transaction, a section of a row per key, one that is gone, one that never
// was; and each view replaces what the one before held.
TEST_F(StoreOrder, ASectionViewedWholeGivesWhatItGivesReadWhole) {
    for (int s = 0; s < 300; ++s) {
        const std::string section = "s" + std::to_string(s);
        Write(section, "b", std::string("v\0", 2) + std::to_string(s));
        Write(section, "a", "");
        if (s % 3 == 0) Write(section, "c" + std::to_string(s), std::string(s, 'c'));
    }
    for (int i = 0; i < 40; ++i) Write("large", "k" + std::to_string((i * 7) % 40), "v" + std::to_string(i));

    CConfigFile fresh;
    fresh.SetCacheBudget(1);
    fresh.Initialize(store.Path());
    for (CConfigFile* object : {&store, &fresh}) {
        ASSERT_EQ(CONFIG_OK, object->BeginTransaction(true));
        ASSERT_EQ(CONFIG_OK, object->WriteString("s150", "b", "own"));
        ASSERT_EQ(CONFIG_OK, object->EraseSection("s151"));
        for (int s = 0; s < 300; ++s) {
            const std::string section = "s" + std::to_string(s);
            if (s == 151) {
                ViewedOf(*object, section, CONFIG_NOT_FOUND);
                continue;
            }
            const Pairs viewed = ViewedOf(*object, section);
            EXPECT_EQ(EntriesOf(*object, section), viewed) << section;
            ASSERT_FALSE(viewed.empty()) << section;
            EXPECT_EQ(s == 150 ? "own" : std::string("v\0", 2) + std::to_string(s), viewed[0].second) << section;
        }
        EXPECT_EQ(PairsOf(*object, "large"), ViewedOf(*object, "large"));
        ViewedOf(*object, "missing", CONFIG_NOT_FOUND);
        EXPECT_EQ(CONFIG_OK, object->EndTransaction(false));
        // Outside a transaction each view is a call of its own.
        EXPECT_EQ(PairsOf(*object, "s9"), ViewedOf(*object, "s9"));
        EXPECT_EQ(PairsOf(*object, "large"), ViewedOf(*object, "large"));
    }
}

// Every section name read with ReadSectionsPage in pages of `limit`; checks
// that each page but the last is full and that only the last one ends the
// walk.
std::vector<std::string> WalkSections(CConfigFile& store, std::size_t limit) {
    std::vector<std::string> sections;
    ConfigSectionCursor cursor;
    for (int pages = 0; !cursor.end; ++pages) {
        const std::size_t before = sections.size();
        EXPECT_EQ(CONFIG_OK, store.ReadSectionsPage(cursor, limit, sections)) << "page " << pages;
        EXPECT_LE(sections.size() - before, std::max<std::size_t>(limit, 1)) << "page " << pages;
        if (!cursor.end) {
            EXPECT_EQ(std::max<std::size_t>(limit, 1), sections.size() - before) << "page " << pages;
        }
        if (pages > 10000) {
            ADD_FAILURE() << "the walk does not end";
            break;
        }
    }
    return sections;
}

// Sections written in an order that sorting does not give, small ones
// (packed in a row) and large ones (a row per key), one that lost its last
// key and came back (which goes last), one erased and written again, one
// erased for good: every page size walks them in the order of ReadSections,
// from the object that wrote them, from one that reads the file afresh
// (paging from the file) and from one that holds the whole file (paging
// from memory).
TEST_F(StoreOrder, PagesWalkTheSectionsInTheOrderOfReadSections) {
    for (int i = 0; i < 40; ++i) {
        const std::string section = "s" + std::to_string((i * 17) % 40);
        const int keys = i % 10 == 3 ? 80 : 2;
        for (int k = 0; k < keys; ++k) Write(section, "k" + std::to_string(k), "v");
    }
    Write("s1", "k0", "replaced");
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("s2", "k0"));
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("s2", "k1"));
    Write("s2", "k", "back");
    ASSERT_EQ(CONFIG_OK, store.EraseSection("s5"));
    Write("s5", "k", "again");
    ASSERT_EQ(CONFIG_OK, store.EraseSection("s6"));
    const std::vector<std::string> expected = Sections();
    ASSERT_EQ(39u, expected.size());
    ASSERT_EQ("s5", expected.back());
    ASSERT_EQ("s2", expected[expected.size() - 2]);

    for (const std::size_t limit : {0, 1, 2, 7, 38, 39, 40, 1000}) {
        EXPECT_EQ(expected, WalkSections(store, limit)) << "pages of " << limit << ", the writer";
        CConfigFile afresh;
        afresh.Initialize(store.Path());
        EXPECT_EQ(expected, WalkSections(afresh, limit)) << "pages of " << limit << ", afresh";
        CConfigFile whole;
        whole.Initialize(store.Path());
        std::vector<std::string> all;
        ASSERT_EQ(CONFIG_OK, whole.ReadSections(all));  // reads a small file whole
        EXPECT_EQ(expected, WalkSections(whole, limit)) << "pages of " << limit << ", held whole";
    }
}

TEST_F(StoreOrder, AWalkOfAStoreWithoutSectionsEndsAtOnce) {
    std::vector<std::string> sections{"held"};
    ConfigSectionCursor cursor;
    EXPECT_EQ(CONFIG_OK, store.ReadSectionsPage(cursor, 10, sections)) << "a missing store";
    EXPECT_TRUE(cursor.end);
    EXPECT_THAT(sections, ElementsAre("held"));

    Write("only", "k", "v");
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("only", "k"));
    ConfigSectionCursor emptied;
    EXPECT_EQ(CONFIG_OK, store.ReadSectionsPage(emptied, 10, sections)) << "a store emptied";
    EXPECT_TRUE(emptied.end);
    EXPECT_THAT(sections, ElementsAre("held"));

    CConfigFile unbound;
    ConfigSectionCursor fresh;
    EXPECT_EQ(CONFIG_NOT_INITIALIZED, unbound.ReadSectionsPage(fresh, 10, sections));
    EXPECT_FALSE(fresh.started);
    EXPECT_FALSE(fresh.end);
    EXPECT_THAT(sections, ElementsAre("held"));
}

// Inside a transaction the pages show one state of the store: none of the
// changes another object makes meanwhile, and the transaction's own
// (also with a cache too small to hold them, so that they are written to
// the file before it is asked).
TEST_F(StoreOrder, ASectionsWalkInsideATransactionSeesOneState) {
    for (int i = 0; i < 30; ++i) Write("s" + std::to_string(i), "k", "v");
    const std::vector<std::string> before = Sections();

    CConfigFile reader;
    reader.Initialize(store.Path());
    std::string value;
    ASSERT_EQ(CONFIG_OK, reader.ReadString("s0", "k", "", value));  // holds a part of the file
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    std::vector<std::string> sections;
    ConfigSectionCursor cursor;
    ASSERT_EQ(CONFIG_OK, reader.ReadSectionsPage(cursor, 12, sections));
    Write("late", "k", "v");
    ASSERT_EQ(CONFIG_OK, store.EraseSection("s29"));
    while (!cursor.end) ASSERT_EQ(CONFIG_OK, reader.ReadSectionsPage(cursor, 12, sections));
    EXPECT_EQ(CONFIG_OK, reader.EndTransaction(true));
    EXPECT_EQ(before, sections) << "the walk mixed two states";

    std::vector<std::string> expected = Sections();
    expected.erase(std::find(expected.begin(), expected.end(), "s3"));
    expected.push_back("own");
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1}}) {
        CConfigFile writer;
        writer.Initialize(store.Path());
        if (budget != 0) writer.SetCacheBudget(budget);
        ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("own", "k", "v"));
        ASSERT_EQ(CONFIG_OK, writer.EraseSection("s3"));
        EXPECT_EQ(expected, WalkSections(writer, 7)) << "cache budget " << budget;
        EXPECT_EQ(CONFIG_OK, writer.EndTransaction(false));
    }
    EXPECT_EQ(Sections(), WalkSections(store, 7)) << "the writes rolled back";
}

}  // namespace
