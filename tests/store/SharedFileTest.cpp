// Two store objects on one file: whatever one of them has already read, it
// sees every change the other commits, and its own rolled-back changes never;
// the file's change count moves with every committed change, whoever made
// it, and with nothing else.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using store_test::Dump;
using store_test::DumpFile;
using store_test::Entry;
using store_test::Seed;

const std::vector<Entry> kSeed = {
    {"alpha", "k1", "a1"}, {"alpha", "k2", "a2"}, {"beta", "k1", "b1"}, {"gamma", "k1", "g1"}};

// How much of the file the reader has looked at before the other object
// changes it.
struct Warmup {
    const char* label;
    std::function<void(CConfigFile&)> read;
};

const Warmup kWarmups[] = {
    {"nothing read", [](CConfigFile&) {}},
    {"one section read",
     [](CConfigFile& store) {
         std::string value;
         store.ReadString("alpha", "k1", "", value);
     }},
    {"a missing section read", [](CConfigFile& store) { store.SectionExists("delta"); }},
    {"everything read", [](CConfigFile& store) { Dump(store); }},
};

struct Change {
    const char* label;
    std::function<void(CConfigFile&)> apply;
};

const Change kChanges[] = {
    {"value replaced", [](CConfigFile& s) { s.WriteString("alpha", "k1", "new"); }},
    {"key added", [](CConfigFile& s) { s.WriteString("alpha", "k3", "a3"); }},
    {"key deleted", [](CConfigFile& s) { s.DeleteKey("alpha", "k2"); }},
    {"last key deleted", [](CConfigFile& s) { s.DeleteKey("beta", "k1"); }},
    {"section erased", [](CConfigFile& s) { s.EraseSection("alpha"); }},
    {"section added", [](CConfigFile& s) { s.WriteString("delta", "k1", "d1"); }},
    {"section erased and written again",
     [](CConfigFile& s) {
         s.EraseSection("alpha");
         s.WriteString("alpha", "k9", "again");
     }},
    {"several changes in one transaction",
     [](CConfigFile& s) {
         s.BeginTransaction(true);
         s.EraseSection("gamma");
         s.WriteString("delta", "k1", "d1");
         s.WriteString("beta", "k1", "b2");
         s.EndTransaction(true);
     }},
};

TEST(StoreSharedFile, AReaderSeesEveryChangeAnotherObjectCommits) {
    for (const Warmup& warmup : kWarmups) {
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(warmup.label) + ", then " + change.label);
            TempDir dir;
            const std::string path = tevo::test::StoreAt(dir, "store.db");
            Seed(path, kSeed);

            CConfigFile reader;
            reader.Initialize(path);
            warmup.read(reader);
            {
                CConfigFile writer;
                writer.Initialize(path);
                change.apply(writer);
            }
            const std::vector<Entry> expected = DumpFile(path);
            ASSERT_NE(kSeed, expected);
            EXPECT_EQ(expected, Dump(reader));
            // A single read, not only the listing, gives the committed value.
            std::string value;
            const bool found = reader.ReadString("alpha", "k1", "", value) == CONFIG_OK;
            const bool stored =
                std::find(expected.begin(), expected.end(), Entry{"alpha", "k1", value}) != expected.end();
            EXPECT_EQ(found, stored) << value;
        }
    }
}

TEST(StoreSharedFile, ARolledBackTransactionLeavesNoTraceInTheWriterItself) {
    for (const Warmup& warmup : kWarmups) {
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(warmup.label) + ", then " + change.label + " rolled back");
            TempDir dir;
            const std::string path = tevo::test::StoreAt(dir, "store.db");
            Seed(path, kSeed);

            CConfigFile store;
            store.Initialize(path);
            warmup.read(store);
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
            change.apply(store);
            EXPECT_NE(kSeed, Dump(store)) << "the change is visible inside its transaction";
            store.EndTransaction(false);
            EXPECT_EQ(kSeed, Dump(store));
            EXPECT_EQ(kSeed, DumpFile(path));
        }
    }
}

TEST(StoreSharedFile, ManySectionsReadOneByOneStayTrueToTheFile) {
    // Enough sections that the reader stops loading them one at a time and
    // reads the whole file at once, part way through.
    constexpr int kSections = 5000;
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "store.db");
    CConfigFile writer;
    writer.Initialize(path);
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    for (int i = 0; i < kSections; ++i) writer.WriteString("s" + std::to_string(i), "k", std::to_string(i));
    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));

    CConfigFile reader;
    reader.Initialize(path);
    for (int i = 0; i < kSections; ++i) {
        std::string value;
        ASSERT_EQ(CONFIG_OK, reader.ReadString("s" + std::to_string(i), "k", "", value)) << i;
        ASSERT_EQ(std::to_string(i), value);
        if (i % 1000 == 999) {
            // Another object changes a section the reader has already seen.
            ASSERT_EQ(CONFIG_OK, writer.WriteString("s" + std::to_string(i - 500), "k", "changed"));
        }
    }
    for (int i = 499; i < kSections; i += 1000) {
        std::string value;
        reader.ReadString("s" + std::to_string(i), "k", "", value);
        EXPECT_EQ("changed", value) << i;
    }
    ASSERT_EQ(CONFIG_OK, writer.EraseSection("s0"));
    EXPECT_FALSE(reader.SectionExists("s0"));
    EXPECT_EQ(DumpFile(path), Dump(reader));
}

// A read transaction whose sections are all in memory runs without touching
// the file; when it needs the file after another object has committed (a
// section not in memory, a write), it goes on only if what it has read still
// stands, and otherwise fails as busy rather than mix two states of the file.
TEST(StoreSharedFileOnly, AReadTransactionNeverMixesTwoStatesOfTheFile) {
    struct Case {
        const char* label;
        bool everythingRead;  // before the transaction, else only "alpha"
        const char* changed;  // the section another object changes inside it
        bool thenWrite;       // then a write, else a read of "beta"
        long result;          // of that read or write, and of the transaction
        const char* beta;     // the value read
    };
    const Case cases[] = {
        {"a section not read yet changes", false, "beta", false, CONFIG_OK, "changed"},
        {"the section already read changes", false, "alpha", false, CONFIG_BUSY, nullptr},
        {"all in memory: reads keep to the state the transaction began with", true, "beta", false, CONFIG_OK, "b1"},
        {"all in memory: a write after another commit is refused like any write in it", true, "beta", true,
         CONFIG_UNSUPPORTED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("store.db");
        Seed(path, kSeed);
        CConfigFile reader;
        reader.Initialize(path);
        std::string value;
        if (c.everythingRead) {
            Dump(reader);
        } else {
            ASSERT_EQ(CONFIG_OK, reader.ReadString("alpha", "k1", "", value));
        }

        ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
        ASSERT_EQ(CONFIG_OK, reader.ReadString("alpha", "k1", "", value));
        EXPECT_EQ("a1", value);
        {
            CConfigFile writer;
            writer.Initialize(path);
            ASSERT_EQ(CONFIG_OK, writer.WriteString(c.changed, "k1", "changed"));
        }
        if (c.thenWrite) {
            EXPECT_EQ(c.result, reader.WriteString("delta", "k1", "d1"));
        } else {
            EXPECT_EQ(c.result, reader.ReadString("beta", "k1", "", value));
            if (c.beta != nullptr) {
                EXPECT_EQ(c.beta, value);
            }
        }
        EXPECT_EQ(c.result, reader.EndTransaction(true));

        // The next transaction sees the file as it now is.
        const std::vector<Entry> now = DumpFile(path);
        EXPECT_EQ(now, Dump(reader));
        EXPECT_EQ(now.end(), std::find(now.begin(), now.end(), Entry{"delta", "k1", "d1"}))
            << "the failed transaction's write is in the file";
    }
}

// The change count as `store` reads it; fails the test on a failure.
std::int64_t CountOf(CConfigFile& store) {
    std::int64_t count = -1;
    EXPECT_EQ(CONFIG_OK, store.ReadChangeCount(count)) << store.LastFailure();
    return count;
}

TEST(StoreChangeCountFileOnly, EveryChangeAnotherObjectCommitsRaisesTheCount) {
    for (const Warmup& warmup : kWarmups) {
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(warmup.label) + ", then " + change.label);
            TempDir dir;
            const std::string path = dir.file("store.db");
            Seed(path, kSeed);

            CConfigFile reader;
            reader.Initialize(path);
            warmup.read(reader);
            const std::int64_t before = CountOf(reader);
            CConfigFile writer;
            writer.Initialize(path);
            EXPECT_EQ(before, CountOf(writer)) << "two objects read one count of one file";
            change.apply(writer);
            const std::int64_t after = CountOf(reader);
            EXPECT_GT(after, before);
            EXPECT_EQ(after, CountOf(writer));
            warmup.read(reader);
            EXPECT_EQ(after, CountOf(reader)) << "reads moved the count";
        }
    }
}

TEST(StoreChangeCountFileOnly, EachCommittedWriteRaisesTheCountByOne) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    CConfigFile store;
    store.Initialize(path);
    EXPECT_EQ(0, CountOf(store)) << "a missing file";
    ASSERT_EQ(CONFIG_OK, store.WriteString("alpha", "k1", "a1"));
    // Laid out with a count drawn at random, raised by the write that made it.
    const std::int64_t made = CountOf(store);
    EXPECT_GE(made, 1) << "the write that made the file";
    ASSERT_EQ(CONFIG_OK, store.WriteString("alpha", "k2", "a2"));
    ASSERT_EQ(CONFIG_OK, store.WriteString("beta", "k1", "b1"));
    EXPECT_EQ(made + 2, CountOf(store)) << "two writes outside a transaction";
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, store.WriteString("alpha", "k3", "a3"));
    ASSERT_EQ(CONFIG_OK, store.EraseSection("beta"));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    EXPECT_EQ(made + 3, CountOf(store)) << "one transaction of two writes";
}

// What leaves the store as it was leaves the count as it was, seen by the
// object that did it and by another.
TEST(StoreChangeCountFileOnly, NothingButACommittedChangeMovesTheCount) {
    struct Case {
        const char* label;
        std::function<void(CConfigFile&)> apply;
    };
    const Case cases[] = {
        {"every section read", [](CConfigFile& s) { Dump(s); }},
        {"a read transaction",
         [](CConfigFile& s) {
             s.BeginTransaction(false);
             Dump(s);
             s.EndTransaction(true);
         }},
        {"a write transaction that writes nothing",
         [](CConfigFile& s) {
             s.BeginTransaction(true);
             s.SectionExists("alpha");
             s.EndTransaction(true);
         }},
        {"removals of what is not there",
         [](CConfigFile& s) {
             s.DeleteKey("alpha", "missing");
             s.EraseSection("missing");
         }},
        {"a rolled-back transaction",
         [](CConfigFile& s) {
             s.BeginTransaction(true);
             s.WriteString("alpha", "k1", "new");
             s.WriteString("delta", "k1", "d1");
             s.EraseSection("beta");
             s.EndTransaction(false);
         }},
        {"a transaction that failed",
         [](CConfigFile& s) {
             s.BeginTransaction(false);
             s.WriteString("alpha", "k1", "refused in a read transaction");
             s.EndTransaction(true);
         }},
        {"the log folded", [](CConfigFile& s) { s.UpdateFile(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("store.db");
        Seed(path, kSeed);
        CConfigFile store;
        store.Initialize(path);
        CConfigFile other;
        other.Initialize(path);
        const std::int64_t before = CountOf(other);
        c.apply(store);
        EXPECT_EQ(before, CountOf(store));
        EXPECT_EQ(before, CountOf(other));
        EXPECT_EQ(kSeed, Dump(other));
    }
}

// A read transaction reads one state of the file, and its count is that
// state's, however often another object commits meanwhile.
TEST(StoreChangeCountFileOnly, AReadTransactionKeepsItsCountWhileAnotherObjectCommits) {
    for (const Warmup& warmup : kWarmups) {
        SCOPED_TRACE(warmup.label);
        TempDir dir;
        const std::string path = dir.file("store.db");
        Seed(path, kSeed);
        CConfigFile reader;
        reader.Initialize(path);
        warmup.read(reader);
        CConfigFile writer;
        writer.Initialize(path);

        ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
        const std::int64_t seen = CountOf(reader);
        ASSERT_EQ(CONFIG_OK, writer.WriteString("alpha", "k1", "changed"));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("delta", "k1", "d1"));
        EXPECT_EQ(seen, CountOf(reader));
        EXPECT_EQ(kSeed, Dump(reader)) << "the state that the count is of";
        EXPECT_EQ(seen, CountOf(reader));
        EXPECT_EQ(CONFIG_OK, reader.EndTransaction(true));

        EXPECT_EQ(seen + 2, CountOf(reader)) << "after the transaction";
    }
}

// In a write transaction the count is that of its changes so far: a read of
// it counts them, so that the count read is never one that another state of
// the file has (or will have) too.
TEST(StoreChangeCountFileOnly, AWriteTransactionCountsItsChangesBeforeItReadsTheCount) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    Seed(path, kSeed);
    CConfigFile store;
    store.Initialize(path);
    CConfigFile other;
    other.Initialize(path);
    const std::int64_t start = CountOf(other);

    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    EXPECT_EQ(start, CountOf(store)) << "nothing changed yet";
    ASSERT_EQ(CONFIG_OK, store.WriteString("alpha", "k1", "changed"));
    const std::int64_t changed = CountOf(store);
    EXPECT_GT(changed, start);
    EXPECT_EQ(changed, CountOf(store)) << "no change since the last read";
    ASSERT_EQ(CONFIG_OK, store.WriteString("delta", "k1", "d1"));
    const std::int64_t more = CountOf(store);
    EXPECT_GT(more, changed);
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    EXPECT_EQ(more, CountOf(other));
    EXPECT_EQ(more, CountOf(store));

    // Rolled back, the changes take their counting with them.
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, store.WriteString("alpha", "k1", "rolled back"));
    EXPECT_GT(CountOf(store), more);
    store.EndTransaction(false);
    EXPECT_EQ(more, CountOf(other));
    EXPECT_EQ(more, CountOf(store));
}

}  // namespace
