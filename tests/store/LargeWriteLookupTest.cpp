// A write transaction into a file laid out by it knows every section of the
// file: when its cache lets sections (or the keys of a large section) go, it
// still answers "no such section" and "no such key" for the names it never
// wrote without a look-up in the file, and never answers so for a name it
// did write, however close to another name that name is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "config/sqlite/SqliteStore.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

namespace {

using tevo::config::SqliteStore;

constexpr std::size_t kBudget = 64 * 1024;
constexpr int kSections = 2000;   // about 300 KB of sections, far above the budget
constexpr int kIndexKeys = 5000;  // a section of a row per key, far above the budget

std::string SectionName(int s) { return "Section-" + std::to_string(s); }
std::string IndexKey(int k) { return "Code-" + std::to_string(k); }
std::string ValueOf(int s) { return std::to_string(s) + ":" + std::string(100, 'v'); }
const std::string kIndex = "INDEX";

class StoreLargeWriteLookups : public testing::Test {
protected:
    void SetUp() override {
        path = dir.file("store.db");
        store.Bind(path, "");
        store.SetCacheBudget(kBudget);
    }

    // In one write transaction on the missing file: kSections sections of
    // one key, and kIndexKeys keys of one section.
    void WriteMany() {
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        for (int s = 0; s < kSections; ++s) ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(s), "key", ValueOf(s)));
        for (int k = 0; k < kIndexKeys; ++k) ASSERT_EQ(CONFIG_OK, store.WriteString(kIndex, IndexKey(k), ""));
    }

    bool SectionExists(const std::string& name) {
        bool exists = true;
        const long rc = store.SectionExists(name, exists);
        EXPECT_TRUE(rc == CONFIG_OK || rc == CONFIG_NOT_FOUND) << rc;
        return exists;
    }
    bool KeyExists(const std::string& section, const std::string& key) {
        bool exists = true;
        const long rc = store.ValueExists(section, key, exists);
        EXPECT_TRUE(rc == CONFIG_OK || rc == CONFIG_NOT_FOUND) << rc;
        return exists;
    }

    TempDir dir{TempDir::Medium::kInMemory};
    std::string path;
    SqliteStore store;
};

TEST_F(StoreLargeWriteLookups, NamesNeverWrittenAreAnsweredWithoutLookingInTheFile) {
    WriteMany();
    const std::size_t before = store.FileLookups();
    int sectionsFound = 0;
    int keysFound = 0;
    for (int n = 0; n < 1000; ++n) {
        sectionsFound += SectionExists("New-" + std::to_string(n)) ? 1 : 0;
        keysFound += KeyExists(kIndex, "New-" + std::to_string(n)) ? 1 : 0;
    }
    EXPECT_EQ(0, sectionsFound);
    EXPECT_EQ(0, keysFound);
    // Each asked the file before; now only those for which the filter of the
    // names let go says "perhaps" (a small filter for this small budget).
    EXPECT_LT(store.FileLookups() - before, 2000u / 4);
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

TEST_F(StoreLargeWriteLookups, AnIndexFilledBetweenItsRecordsAnswersNewKeysWithoutLookingInTheFile) {
    // An import's order: each code is looked up in the index, then written
    // there, then its record's section; the index, itself far above the
    // budget, is the least recently used section whenever the sections
    // written since fill the cache.
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    const std::size_t before = store.FileLookups();
    int keysFound = 0;
    for (int k = 0; k < kIndexKeys; ++k) {
        keysFound += KeyExists(kIndex, IndexKey(k)) ? 1 : 0;
        ASSERT_EQ(CONFIG_OK, store.WriteString(kIndex, IndexKey(k), ""));
        ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(k), "key", ValueOf(k)));
    }
    EXPECT_EQ(0, keysFound);
    // Only the filter's "perhaps" asks the file; once the index was let go
    // whole, every key after it did.
    EXPECT_LT(store.FileLookups() - before, static_cast<std::size_t>(kIndexKeys) / 4);
    for (int k = 0; k < kIndexKeys; k += 97) EXPECT_TRUE(KeyExists(kIndex, IndexKey(k))) << IndexKey(k);
    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection(kIndex, keys));
    ASSERT_EQ(static_cast<std::size_t>(kIndexKeys), keys.size());
    for (int k = 0; k < kIndexKeys; ++k) ASSERT_EQ(IndexKey(k), keys[static_cast<std::size_t>(k)]);
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

TEST_F(StoreLargeWriteLookups, ATransactionThatLaysTheFileOutLendsTheCacheToSqlitesPagesUntilItEnds) {
    // Into a new file the sections keep a quarter of the budget and SQLite's
    // page cache takes half of it on top; every other transaction, and any
    // after that one (committed or rolled back), has the whole budget and
    // the page cache as it was.
    const std::int64_t lent = static_cast<std::int64_t>(kBudget / 2 / 1024);
    std::int64_t pages = 0;  // after the first transaction: as the store opened the file
    struct Case {
        const char* what;
        bool newFile;
        bool commit;
    };
    const Case cases[] = {
        {"into a new file, rolled back", true, false},
        {"into a new file, committed", true, true},
        {"into the file it made", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        std::size_t most = 0;
        for (int s = 0; s < kSections; ++s) {
            ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(s), "key", ValueOf(s)));
            most = std::max(most, store.CacheBytes());
        }
        const std::int64_t during = store.PageCacheKiB();
        if (c.newFile)
            EXPECT_LE(most, kBudget / 4 + 1024);
        else
            EXPECT_GT(most, kBudget / 2);
        ASSERT_EQ(CONFIG_OK, store.EndTransaction(c.commit));
        if (pages == 0) pages = store.PageCacheKiB();
        EXPECT_GT(pages, 0);
        EXPECT_EQ(pages, store.PageCacheKiB());
        EXPECT_EQ(pages + (c.newFile ? lent : 0), during);
    }
}

TEST_F(StoreLargeWriteLookups, NamesWrittenAreFoundAfterTheCacheLetThemGo) {
    WriteMany();
    for (int s = 0; s < kSections; s += 97) {
        SCOPED_TRACE(SectionName(s));
        EXPECT_TRUE(SectionExists(SectionName(s)));
        std::string value;
        EXPECT_EQ(CONFIG_OK, store.ReadString(SectionName(s), "key", value));
        EXPECT_EQ(ValueOf(s), value);
    }
    for (int k = 0; k < kIndexKeys; k += 97) EXPECT_TRUE(KeyExists(kIndex, IndexKey(k))) << IndexKey(k);
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

TEST_F(StoreLargeWriteLookups, NamesThatDifferOnlyInBytesAFoldingWouldIgnoreAreOthers) {
    WriteMany();
    // Each written name (the first sections and keys were let go first)
    // beside names that a case-insensitive, blank-trimming or NUL-ending
    // comparison would take for it.
    struct Case {
        const char* what;
        std::string written;
        std::vector<std::string> others;
    };
    const std::vector<Case> cases = {
        {"section",
         SectionName(0),
         {"section-0", "SECTION-0", "Section-0 ", " Section-0", std::string("Section-0\0", 10)}},
        {"section",
         SectionName(1),
         {"Section-01", "Section-1\xC2\xA0",
          "Section\xE2\x80\x90"
          "1"}},
        {"key", IndexKey(0), {"code-0", "CODE-0", "Code-0 ", std::string("Code-0\0", 7)}},
        {"key", IndexKey(1), {"Code-01", "Code-1\t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const bool section = std::string(c.what) == "section";
        EXPECT_TRUE(section ? SectionExists(c.written) : KeyExists(kIndex, c.written));
        for (const std::string& other : c.others) {
            EXPECT_FALSE(section ? SectionExists(other) : KeyExists(kIndex, other)) << testing::PrintToString(other);
        }
    }
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

TEST_F(StoreLargeWriteLookups, ARollbackAfterManyWritesLeavesNothingAndForgetsWhatItKnew) {
    WriteMany();
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(false));
    // Another writer fills the file then; what the first store knew of its
    // own transaction must not hide it.
    {
        CConfigFile other;
        other.Initialize(path);
        EXPECT_TRUE(store_test::Dump(other).empty());
        ASSERT_EQ(CONFIG_OK, other.WriteString(SectionName(5), "key", "theirs"));
        ASSERT_EQ(CONFIG_OK, other.WriteString(kIndex, IndexKey(5), "theirs"));
    }
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    EXPECT_TRUE(SectionExists(SectionName(5)));
    EXPECT_TRUE(KeyExists(kIndex, IndexKey(5)));
    EXPECT_FALSE(SectionExists(SectionName(6)));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

}  // namespace
