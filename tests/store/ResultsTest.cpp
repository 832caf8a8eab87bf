// What each call of the store reports: before Initialize, with an encryption
// key, for missing keys and sections, on a file that does not exist yet, and
// when Initialize switches to another file.
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "config/sqlite/SqliteCipher.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using store_test::Dump;
using store_test::DumpFile;
using store_test::Entry;
using store_test::ExpectEveryCallReports;
using store_test::ListDir;
using store_test::ReadBytes;
using store_test::Seed;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(StoreResults, EveryCallBeforeInitializeReportsNotInitialized) {
    CConfigFile store;
    EXPECT_EQ(CONFIG_NOT_INITIALIZED, store.Status());
    EXPECT_EQ("", store.Path());
    ExpectEveryCallReports(store, CONFIG_NOT_INITIALIZED);
}

TEST(StoreResults, ResultTextNamesEachCodeAndNothingElse) {
    std::set<std::string> texts;
    for (long code = CONFIG_OK; code <= CONFIG_KEY; ++code) {
        const std::string text = ConfigResultText(code);
        EXPECT_NE("", text) << code;
        EXPECT_NE("unknown result", text) << code;
        texts.insert(text);
    }
    EXPECT_EQ(9u, texts.size()) << "two codes share a description";
    EXPECT_STREQ("not found", ConfigResultText(CONFIG_NOT_FOUND));
    for (long other : {-1L, 9L, 100L, static_cast<long>(INT_MIN)}) {
        EXPECT_STREQ("unknown result", ConfigResultText(other)) << other;
    }
}

TEST(StoreResultsFileOnly, EmptyKeyOrPlainInitializeOpensTheFileUnencrypted) {
    TempDir dir;
    const std::string path = dir.file("ours.db");
    Seed(path, {{"s", "k", "v"}});

    // A key does not open a plain file (or, without encryption, is refused).
    const long keyed = tevo::config::CipherAvailable() ? CONFIG_KEY : CONFIG_UNSUPPORTED;
    CCryptConfigFile store;
    store.Initialize(path, "secret");
    ASSERT_EQ(keyed, store.WriteString("s", "k", "w"));

    store.Initialize(path, "");
    EXPECT_EQ(CONFIG_OK, store.Status());
    EXPECT_EQ((std::vector<Entry>{{"s", "k", "v"}}), Dump(store));
    EXPECT_EQ(CONFIG_OK, store.WriteString("s", "k2", "v2"));

    store.Initialize(path, "secret");
    std::vector<std::string> sections;
    ASSERT_EQ(keyed, store.ReadSections(sections));

    store.Initialize(path);
    EXPECT_EQ((std::vector<Entry>{{"s", "k", "v"}, {"s", "k2", "v2"}}), Dump(store));
}

// Every call that only reads, as a labelled case, with what it must report on
// a file that does not exist.
struct ReadCall {
    const char* label;
    std::function<void(CConfigFile&)> call;
};

TEST(StoreResultsFileOnly, ReadsOnAMissingFileReportAnEmptyStoreAndCreateNothing) {
    const std::vector<ReadCall> calls = {
        {"ReadString",
         [](CConfigFile& s) {
             std::string value = "stale";
             EXPECT_EQ(CONFIG_NOT_FOUND, s.ReadString("s", "k", "dflt", value));
             EXPECT_EQ("dflt", value);
         }},
        {"ReadInteger", [](CConfigFile& s) { EXPECT_EQ(17, s.ReadInteger("s", "k", 17)); }},
        {"ReadSection",
         [](CConfigFile& s) {
             std::vector<std::string> keys;
             EXPECT_EQ(CONFIG_NOT_FOUND, s.ReadSection("s", keys));
             EXPECT_THAT(keys, IsEmpty());
         }},
        {"ReadSections",
         [](CConfigFile& s) {
             std::vector<std::string> sections;
             EXPECT_EQ(CONFIG_OK, s.ReadSections(sections));
             EXPECT_THAT(sections, IsEmpty());
         }},
        {"ReadSectionValues",
         [](CConfigFile& s) {
             std::vector<std::string> values;
             EXPECT_EQ(CONFIG_NOT_FOUND, s.ReadSectionValues("s", values));
             EXPECT_THAT(values, IsEmpty());
         }},
        {"ValueExists", [](CConfigFile& s) { EXPECT_FALSE(s.ValueExists("s", "k")); }},
        {"SectionExists", [](CConfigFile& s) { EXPECT_FALSE(s.SectionExists("s")); }},
        {"UpdateFile", [](CConfigFile& s) { EXPECT_EQ(CONFIG_NOT_FOUND, s.UpdateFile()); }},
        {"EraseSection", [](CConfigFile& s) { EXPECT_EQ(CONFIG_NOT_FOUND, s.EraseSection("s")); }},
        {"DeleteKey", [](CConfigFile& s) { EXPECT_EQ(CONFIG_NOT_FOUND, s.DeleteKey("s", "k")); }},
        {"ReadTransaction",
         [](CConfigFile& s) {
             EXPECT_EQ(CONFIG_OK, s.BeginTransaction(false));
             EXPECT_FALSE(s.SectionExists("s"));
             EXPECT_EQ(CONFIG_OK, s.EndTransaction(true));
         }},
    };
    for (const ReadCall& c : calls) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("store.db");
        {
            CConfigFile store;
            store.Initialize(path);
            EXPECT_EQ(CONFIG_OK, store.Status());
            c.call(store);
            EXPECT_THAT(ListDir(dir.path()), IsEmpty()) << "created while open";
            EXPECT_EQ(CONFIG_OK, store.Status());
        }
        EXPECT_THAT(ListDir(dir.path()), IsEmpty()) << "created on close";
    }
}

TEST(StoreResultsFileOnly, FirstWriteCreatesTheFile) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    CConfigFile store;
    store.Initialize(path);
    std::string value;
    ASSERT_EQ(CONFIG_NOT_FOUND, store.ReadString("s", "k", "", value));
    ASSERT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(CONFIG_OK, store.WriteInteger("s", "k", 5));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(5, store.ReadInteger("s", "k", 0));
}

TEST(StoreResultsFileOnly, WriteWhereTheFileCannotBeCreatedReportsIoError) {
    TempDir dir;
    const std::string path = dir.file("no-such-dir/store.db");
    CConfigFile store;
    store.Initialize(path);
    std::string value;
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("s", "k", "dflt", value));
    EXPECT_EQ(CONFIG_IO_ERROR, store.WriteString("s", "k", "v"));
    EXPECT_THAT(ListDir(dir.path()), IsEmpty());
}

TEST(StoreResults, MissingKeysAndSectionsGiveTheDefault) {
    TempDir dir;
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));

    struct Case {
        const char* label;
        const char* section;
        const char* key;
    };
    for (const Case& c : {Case{"missing key", "s", "other"}, Case{"missing section", "t", "k"},
                          Case{"key differs in case", "s", "K"}, Case{"section differs in case", "S", "k"}}) {
        SCOPED_TRACE(c.label);
        std::string value = "stale";
        EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString(c.section, c.key, "dflt", value));
        EXPECT_EQ("dflt", value);
        EXPECT_EQ(-3, store.ReadInteger(c.section, c.key, -3));
        EXPECT_FALSE(store.ValueExists(c.section, c.key));
        EXPECT_EQ(CONFIG_NOT_FOUND, store.DeleteKey(c.section, c.key));
    }

    std::vector<std::string> names{"kept"};
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadSection("t", names));
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadSectionValues("t", names));
    EXPECT_THAT(names, ElementsAre("kept"));
    EXPECT_FALSE(store.SectionExists("t"));
    EXPECT_EQ(CONFIG_NOT_FOUND, store.EraseSection("t"));
    EXPECT_EQ((std::vector<Entry>{{"s", "k", "v"}}), Dump(store)) << "a miss changed the store";
}

TEST(StoreResults, WriteReplacesTheValueAndLeavesOtherKeysAlone) {
    TempDir dir;
    CConfigFile store;
    store.Initialize(tevo::test::StoreAt(dir, "store.db"));
    for (const Entry& e :
         std::vector<Entry>{{"s", "k1", "one"}, {"s", "k2", "two"}, {"s", "k3", "three"}, {"t", "k2", "other"}}) {
        ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
    }
    EXPECT_EQ(CONFIG_OK, store.WriteString("s", "k2", "2"));
    EXPECT_EQ(CONFIG_OK, store.WriteInteger("s", "k3", 3));
    EXPECT_EQ(CONFIG_OK, store.WriteString("s", "k1", ""));
    const std::vector<Entry> expected = {{"s", "k1", ""}, {"s", "k2", "2"}, {"s", "k3", "3"}, {"t", "k2", "other"}};
    EXPECT_EQ(expected, Dump(store));
    EXPECT_EQ(expected, DumpFile(store.Path()));
}

// The names of the files under `dir` that this process holds open.
std::vector<std::string> OpenFilesIn(const std::string& dir) {
    std::vector<std::string> open;
#if defined(_WIN32)
    // Windows will not rename a file that a program holds open without
    // sharing its deletion, as SQLite opens its files.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir))) {
        std::filesystem::path moved = entry.path();
        moved += ".probe";
        std::error_code ec;
        std::filesystem::rename(entry.path(), moved, ec);
        if (ec) {
            open.push_back(entry.path().filename().u8string());
        } else {
            std::filesystem::rename(moved, entry.path(), ec);
        }
    }
#else
    const std::filesystem::path canonical = std::filesystem::canonical(dir);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.parent_path() == canonical) open.push_back(target.filename().string());
    }
#endif
    return open;
}

TEST(StoreResultsFileOnly, InitializeAgainSwitchesFilesAndClosesTheOldOne) {
    TempDir first;
    TempDir second;
    CConfigFile store;
    store.Initialize(first.file("a.db"));
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "in a"));
    ASSERT_THAT(OpenFilesIn(first.path()), testing::Not(IsEmpty())) << "cannot see the store's open files";

    store.Initialize(second.file("b.db"));
    EXPECT_EQ(second.file("b.db"), store.Path());
    EXPECT_THAT(OpenFilesIn(first.path()), IsEmpty()) << "the first file is still open";
    std::string value;
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("s", "k", "", value));
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "in b"));

    EXPECT_EQ((std::vector<Entry>{{"s", "k", "in a"}}), DumpFile(first.file("a.db")));
    EXPECT_EQ((std::vector<Entry>{{"s", "k", "in b"}}), DumpFile(second.file("b.db")));

    store.Initialize(first.file("a.db"));
    EXPECT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    EXPECT_EQ("in a", value);
}

// A store that a host has switched off, e.g. after finding the file unusable.
class DisablingStore : public CConfigFile {
public:
    using CConfigFile::Disable;
};

TEST(StoreResults, DisableHoldsUntilTheNextInitialize) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "store.db");
    Seed(path, {{"s", "k", "v"}});
    DisablingStore store;
    store.Initialize(path);
    store.Disable(CONFIG_IO_ERROR);
    ExpectEveryCallReports(store, CONFIG_IO_ERROR);

    store.Initialize(path);
    EXPECT_EQ(CONFIG_OK, store.Status());
    EXPECT_EQ((std::vector<Entry>{{"s", "k", "v"}}), Dump(store));
}

}  // namespace
