// Transactions: nested scopes commit or roll back as one at the outermost end;
// other objects on the file see nothing before that, the object itself sees
// its changes at once.
#include <functional>
#include <optional>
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
using store_test::Entry;
using store_test::ReadBytes;
using store_test::Seed;
using store_test::WriteBytes;
using testing::ElementsAre;

// `writer` and `reader` are two objects on one file that already holds
// `initial`.
class StoreTransactions : public testing::Test {
protected:
    // Seed goes through a store object of its own that is closed before the two members open the
    // same path, so both start on a file that already holds the data.
    void SetUp() override {
        Seed(tevo::test::StoreAt(dir, "store.db"), initial);
        writer.Initialize(tevo::test::StoreAt(dir, "store.db"));
        reader.Initialize(tevo::test::StoreAt(dir, "store.db"));
    }

    // Uses "<missing>" as the default, which tells an absent key from one that holds an empty
    // string. Any result other than found or not found fails the test, so a refused read can't
    // pass as a missing key.
    std::string ReadOf(CConfigFile& store, const std::string& section, const std::string& key) {
        std::string value;
        const long result = store.ReadString(section, key, "<missing>", value);
        EXPECT_TRUE(result == CONFIG_OK || result == CONFIG_NOT_FOUND) << result;
        return value;
    }

    // Listed in the order in which Dump returns them, so it can be compared directly. "keep" has
    // two keys, so one can change while the other stays; "other" has one, so deleting that key
    // empties the section.
    const std::vector<Entry> initial = {{"keep", "k1", "v1"}, {"keep", "k2", "v2"}, {"other", "k", "v"}};
    // Members are destroyed in reverse order of declaration, so both store objects are gone before
    // the directory object. Keep it declared ahead of them.
    TempDir dir;
    CConfigFile writer;
    CConfigFile reader;
};

// The inner scope changes a value, adds a key and deletes one, so each kind of change has to wait
// for the outer commit.
TEST_F(StoreTransactions, NestedScopesBecomeVisibleOnlyAtTheOutermostCommit) {
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "outer", "1"));
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "inner", "2"));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("keep", "k1", "changed"));
    ASSERT_EQ(CONFIG_OK, writer.DeleteKey("other", "k"));
    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));

    // The writer still has its outer scope open here, so the reader has to get the old state
    // without an error.
    EXPECT_EQ(initial, Dump(reader)) << "an inner commit was visible before the outer one";
    EXPECT_FALSE(reader.SectionExists("new"));

    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    // The rewritten "k1" keeps its place before "k2", the new section comes after the existing
    // one, and "other" is gone because its only key was deleted.
    const std::vector<Entry> committed = {
        {"keep", "k1", "changed"}, {"keep", "k2", "v2"}, {"new", "outer", "1"}, {"new", "inner", "2"}};
    EXPECT_EQ(committed, Dump(reader));
    EXPECT_EQ(committed, Dump(writer));
}

// The inner scope ends with true, yet its change to "k1" has to vanish too: an inner commit counts
// for nothing until the outermost scope commits.
TEST_F(StoreTransactions, OutermostRollbackDiscardsEveryChange) {
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "k", "v"));
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("keep", "k1", "changed"));
    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.EraseSection("other"));
    ASSERT_EQ(CONFIG_OK, writer.DeleteKey("keep", "k2"));
    writer.EndTransaction(false);

    EXPECT_EQ(initial, Dump(writer));
    EXPECT_EQ(initial, Dump(reader));
    // A third object opened on the path reads what the file itself holds, independent of anything
    // the first two objects may keep in memory.
    EXPECT_EQ(initial, store_test::DumpFile(writer.Path()));
}

// An inner scope can't be undone alone: ending it with false dooms the whole transaction,
// including "before", written ahead of it, and "after", written behind it.
TEST_F(StoreTransactions, InnerRollbackMakesTheOuterCommitRollBack) {
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "before", "1"));
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("keep", "k1", "changed"));
    writer.EndTransaction(false);
    // The results of this write and of the commit below are not checked; the test fixes only the
    // final state, which has to equal the initial one.
    writer.WriteString("new", "after", "2");
    writer.EndTransaction(true);

    EXPECT_EQ(initial, Dump(reader));
    EXPECT_EQ(initial, Dump(writer));

    // The object works normally in the next transaction.
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "k", "v"));
    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    EXPECT_EQ("v", ReadOf(reader, "new", "k"));
}

// The repository's editing pattern: change, then test what it changed, all in
// one write transaction.
TEST_F(StoreTransactions, ChangesAreVisibleAtOnceToTheSameObject) {
    ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, writer.WriteInteger("new", "n", 41));
    // The number is stored as decimal text, which is why the dump at the end expects "41".
    EXPECT_EQ(41, writer.ReadInteger("new", "n", 0));
    EXPECT_TRUE(writer.SectionExists("new"));
    EXPECT_TRUE(writer.ValueExists("new", "n"));
    std::vector<std::string> names;
    ASSERT_EQ(CONFIG_OK, writer.ReadSections(names));
    // A section created inside the open transaction is listed after the ones that were there
    // before.
    EXPECT_THAT(names, ElementsAre("keep", "other", "new"));

    ASSERT_EQ(CONFIG_OK, writer.WriteString("keep", "k1", "changed"));
    EXPECT_EQ("changed", ReadOf(writer, "keep", "k1"));
    ASSERT_EQ(CONFIG_OK, writer.EraseSection("keep"));
    EXPECT_FALSE(writer.SectionExists("keep"));
    // "k2" was never touched by name, so its absence shows that erasing the section took its keys
    // along.
    EXPECT_EQ("<missing>", ReadOf(writer, "keep", "k2"));
    ASSERT_EQ(CONFIG_OK, writer.DeleteKey("other", "k"));
    // A section exists only as long as it has a key, so deleting the last one removes it.
    EXPECT_FALSE(writer.SectionExists("other"));

    EXPECT_EQ("v1", ReadOf(reader, "keep", "k1")) << "seen by another object before commit";
    EXPECT_FALSE(reader.SectionExists("new"));
    ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    EXPECT_EQ((std::vector<Entry>{{"new", "n", "41"}}), Dump(reader));
}

TEST_F(StoreTransactions, ReadTransactionSeesCommittedData) {
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    EXPECT_EQ(initial, Dump(reader));
    ASSERT_EQ(CONFIG_OK, reader.EndTransaction(true));

    // This write has no explicit transaction and is committed by the time it returns. The reader
    // has just read everything, so its next transaction has to notice the change and not answer
    // from the earlier state.
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "k", "v"));
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    EXPECT_EQ("v", ReadOf(reader, "new", "k"));
    ASSERT_EQ(CONFIG_OK, reader.EndTransaction(true));
}

// A read transaction holds no write lock and promises its snapshot: every
// kind of write inside it is refused with CONFIG_UNSUPPORTED, on any file,
// and fails the transaction, which then reports the same at its end. The
// file is left as it was (a missing one is not created).
TEST(StoreReadTransaction, RefusesEveryWriteInsideItAndChangesNothing) {
    struct FileCase {
        const char* label;
        std::function<void(const std::string&)> make;
        // When true, the whole store is dumped before the transaction begins, so the refusal is
        // also tested on an object that has already read its contents.
        bool readEverythingFirst;
    };
    const std::vector<Entry> seed = {{"s", "k", "v"}, {"s", "n", "1"}};
    const FileCase files[] = {
        {"file of ours, nothing in memory", [&seed](const std::string& path) { Seed(path, seed); }, false},
        {"file of ours, everything in memory", [&seed](const std::string& path) { Seed(path, seed); }, true},
        {"missing file", [](const std::string&) {}, false},
        {"empty file", [](const std::string& path) { WriteBytes(path, ""); }, false},
    };
    struct WriteCase {
        const char* label;
        std::function<long(CConfigFile&)> write;
    };
    // Against the seeded file each of these would really change something: overwrite "k", create
    // section "t", delete "n" or erase "s". An unchanged file therefore proves the refusal.
    const WriteCase writes[] = {
        {"WriteString", [](CConfigFile& s) { return s.WriteString("s", "k", "changed"); }},
        {"WriteInteger", [](CConfigFile& s) { return s.WriteInteger("t", "n", 5); }},
        {"DeleteKey", [](CConfigFile& s) { return s.DeleteKey("s", "n"); }},
        {"EraseSection", [](CConfigFile& s) { return s.EraseSection("s"); }},
        {"a write scope",
         [](CConfigFile& s) {
             // The inner scope is ended even though its begin was refused, so that the
             // EndTransaction in the loop below closes the outer read scope. The result of the
             // begin is what gets checked.
             const long begun = s.BeginTransaction(true);
             s.EndTransaction(true);
             return begun;
         }},
    };
    for (const FileCase& file : files) {
        for (const WriteCase& write : writes) {
            SCOPED_TRACE(std::string(file.label) + ", " + write.label);
            // Each pairing of file and write gets a fresh directory, so no case sees what another
            // left behind.
            TempDir dir;
            const std::string path = dir.file("store.db");
            file.make(path);
            // Gives nullopt for the missing file, so the comparison at the end also fails if the
            // store created one.
            const std::optional<std::string> before = ReadBytes(path);
            {
                // The inner block closes the store before the file is read again, as ReadBytes
                // must not run while this process has the file open in a store.
                CConfigFile store;
                store.Initialize(path);
                if (file.readEverythingFirst) Dump(store);
                ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
                EXPECT_EQ(CONFIG_UNSUPPORTED, write.write(store));
                std::string value;
                EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadString("s", "k", "dflt", value))
                    << "the transaction goes on after a refused write";
                EXPECT_EQ(CONFIG_UNSUPPORTED, store.EndTransaction(true));
                // The next transaction is not affected.
                std::vector<std::string> sections;
                EXPECT_EQ(CONFIG_OK, store.ReadSections(sections));
            }
            EXPECT_EQ(before, ReadBytes(path));
        }
    }
}

}  // namespace
