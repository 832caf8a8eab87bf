// The store's copy in memory keeps to its byte budget, whatever the file's
// size and however the file is walked, and never serves a value other than
// the file's: sections let go are read again, also inside a transaction that
// has not committed yet.
#include <algorithm>
#include <cstddef>
#include <random>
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
constexpr int kSections = 3000;  // more than the loads after which a small file is read whole
constexpr int kKeys = 4;

std::string SectionName(int s) { return "section-" + std::to_string(s); }
std::string KeyName(int k) { return "key-" + std::to_string(k); }
std::string ValueOf(int s, int k) { return std::to_string(s) + ":" + std::to_string(k) + ":" + std::string(100, 'v'); }

// A file of kSections sections of kKeys keys (about 1.5 MB, far above the
// budget), written by a store of its own.
void Fill(const std::string& path) {
    CConfigFile store;
    store.Initialize(path);
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeys; ++k) store.WriteString(SectionName(s), KeyName(k), ValueOf(s, k));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
}

class StoreCacheBudgetFileOnly : public testing::Test {
protected:
    void SetUp() override {
        path = dir.file("store.db");
        store.Bind(path, "");
        store.SetCacheBudget(kBudget);
    }
    // The budget, and one section beyond it: the one in use stays.
    void ExpectWithinBudget(const char* when) { EXPECT_LE(store.CacheBytes(), kBudget + 2048) << when; }

    TempDir dir{TempDir::Medium::kInMemory};
    std::string path;
    SqliteStore store;
};

TEST_F(StoreCacheBudgetFileOnly, ReadingEverySectionOfALargeFileStaysWithinTheBudget) {
    Fill(path);
    store.Bind(path, "");
    std::vector<int> order(kSections);
    for (int s = 0; s < kSections; ++s) order[s] = s;
    std::shuffle(order.begin(), order.end(), std::mt19937(20261224));
    // Twice, so that the second pass reads sections that were let go.
    for (int pass = 0; pass < 2; ++pass) {
        for (int s : order) {
            std::string value;
            ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), KeyName(s % kKeys), value));
            ASSERT_EQ(ValueOf(s, s % kKeys), value);
        }
        ExpectWithinBudget("after a pass over every section");
    }
    std::vector<std::string> sections;
    ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
    ASSERT_EQ(static_cast<std::size_t>(kSections), sections.size());
    for (int s = 0; s < kSections; ++s) ASSERT_EQ(SectionName(s), sections[s]) << "first-write order";
    ExpectWithinBudget("after listing every section");
}

TEST_F(StoreCacheBudgetFileOnly, ATransactionReadsItsOwnSectionsBackAfterTheyWereLetGo) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        for (int s = 0; s < kSections; ++s) {
            ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(s), KeyName(0), ValueOf(s, 0)));
        }
        ExpectWithinBudget("while writing");
        // The first sections have been let go; the transaction still sees
        // what it wrote to them.
        for (int s = 0; s < kSections; s += 7) {
            std::string value;
            ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), KeyName(0), value));
            ASSERT_EQ(ValueOf(s, 0), value);
            bool exists = false;
            ASSERT_EQ(CONFIG_OK, store.ValueExists(SectionName(s), KeyName(0), exists));
            ASSERT_TRUE(exists);
        }
        ASSERT_EQ(CONFIG_OK, store.EndTransaction(commit));
        std::string value;
        EXPECT_EQ(commit ? CONFIG_OK : CONFIG_NOT_FOUND, store.ReadString(SectionName(1), KeyName(0), value));
        std::vector<std::string> sections;
        ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
        EXPECT_EQ(commit ? static_cast<std::size_t>(kSections) : 0u, sections.size());
    }
}

// One section written key by key far past the budget in one transaction
// (a copy writes an index of a million codes so): its keys are in the file
// as they come, so memory lets them go, and it reads back whole and in order.
TEST_F(StoreCacheBudgetFileOnly, ALargeSectionWrittenInOneTransactionStaysWithinTheBudget) {
    constexpr int kMany = 4000;  // about 500 KB of keys and values
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, store.WriteString("before", KeyName(0), "v"));
    for (int k = 0; k < kMany; ++k) ASSERT_EQ(CONFIG_OK, store.WriteString("large", KeyName(k), ValueOf(1, k)));
    ExpectWithinBudget("while writing");
    ASSERT_EQ(CONFIG_OK, store.WriteString("large", KeyName(7), "replaced"));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection("large", keys));
    ASSERT_EQ(static_cast<std::size_t>(kMany), keys.size());
    for (int k = 0; k < kMany; ++k) ASSERT_EQ(KeyName(k), keys[k]) << "first-write order";
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.ReadString("large", KeyName(7), value));
    EXPECT_EQ("replaced", value);
    ASSERT_EQ(CONFIG_OK, store.ReadString("large", KeyName(kMany - 1), value));
    EXPECT_EQ(ValueOf(1, kMany - 1), value);
}

TEST_F(StoreCacheBudgetFileOnly, ChangesToSectionsLetGoAreKeptAndKeyOrderHolds) {
    Fill(path);
    store.Bind(path, "");
    // Walk away from section 0, change it, walk away again, read it back.
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(0), KeyName(0), value));
    for (int s = 1; s < kSections; ++s) ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), KeyName(0), value));
    ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(0), KeyName(1), "changed"));
    ASSERT_EQ(CONFIG_OK, store.DeleteKey(SectionName(0), KeyName(2)));
    ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(0), "new", "appended"));
    for (int s = 1; s < kSections; ++s) ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), KeyName(0), value));
    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection(SectionName(0), keys));
    EXPECT_EQ((std::vector<std::string>{KeyName(0), KeyName(1), KeyName(3), "new"}), keys);
    ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(0), KeyName(1), value));
    EXPECT_EQ("changed", value);
    ExpectWithinBudget("at the end");
    // A second store on the file agrees.
    CConfigFile other;
    other.Initialize(path);
    std::vector<std::string> otherKeys;
    ASSERT_EQ(CONFIG_OK, other.ReadSection(SectionName(0), otherKeys));
    EXPECT_EQ(keys, otherKeys);
}

// A caller that walks the sections in the file's order (a listing) gets the
// following sections read ahead; each must come whole and in key order, also
// when its keys were written long after it was made, when sections between
// were removed, and when the walk runs inside a write transaction.
TEST_F(StoreCacheBudgetFileOnly, WalkingSectionsInOrderReadsEachWholeAndInOrder) {
    Fill(path);
    store.Bind(path, "");
    // Keys added later, so that their rows lie far from the section's first
    // ones (and, by name, sort before them); every tenth section removed.
    for (int s = 0; s < kSections; s += 3) {
        ASSERT_EQ(CONFIG_OK, store.WriteString(SectionName(s), "added-later", "L" + std::to_string(s)));
    }
    for (int s = 5; s < kSections; s += 10) ASSERT_EQ(CONFIG_OK, store.EraseSection(SectionName(s)));
    const auto expectedKeys = [](int s) {
        std::vector<std::string> keys;
        for (int k = 0; k < kKeys; ++k) keys.push_back(KeyName(k));
        if (s % 3 == 0) keys.push_back("added-later");
        return keys;
    };
    for (const bool inWriteTransaction : {false, true}) {
        SCOPED_TRACE(inWriteTransaction ? "inside a write transaction" : "one call at a time");
        store.Bind(path, "");
        store.SetCacheBudget(kBudget);
        if (inWriteTransaction) {
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        }
        for (int s = 0; s < kSections; ++s) {
            std::vector<std::string> keys;
            const long rc = store.ReadSection(SectionName(s), keys);
            if (s % 10 == 5) {
                ASSERT_EQ(CONFIG_NOT_FOUND, rc) << s;
                continue;
            }
            ASSERT_EQ(CONFIG_OK, rc) << s;
            ASSERT_EQ(expectedKeys(s), keys) << s;
            std::string value;
            ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), KeyName(kKeys - 1), value));
            ASSERT_EQ(ValueOf(s, kKeys - 1), value);
            if (s % 3 == 0) {
                ASSERT_EQ(CONFIG_OK, store.ReadString(SectionName(s), "added-later", value));
                ASSERT_EQ("L" + std::to_string(s), value);
            }
        }
        ExpectWithinBudget("after the walk");
        if (inWriteTransaction) {
            ASSERT_EQ(CONFIG_OK, store.EndTransaction(false));
        }
    }
}

}  // namespace
