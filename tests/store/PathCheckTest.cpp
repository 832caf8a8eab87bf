// How the store tells at each operation that its open file is still the one
// at the path: on Linux a watch on the path's folders, looked at without a
// lookup of the path; a lookup of the path at every operation where there is
// no watch (TEVO_REPOSITORY_PATH_CHECK=stat, other POSIX systems); on Windows
// no check at all, since nobody can rename, replace or delete a file that
// SQLite has open there. What the checks catch is in
// tests/reliability/ChangingFileTest.cpp.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstddef>
#include <fstream>
#include <string>

#include "ConfigFile.h"
#include "config/sqlite/SqliteStore.h"
#include "support/Environment.h"
#include "support/TempDir.h"

namespace {

using tevo::config::SqliteStore;

constexpr const char* kSetting = "TEVO_REPOSITORY_PATH_CHECK";

// Sets or removes the setting for the life of the object.
class PathCheckSetting {
public:
    explicit PathCheckSetting(const char* value) {
        if (value != nullptr)
            tevo::test::SetEnvironment(kSetting, value);
        else
            tevo::test::UnsetEnvironment(kSetting);
    }
    ~PathCheckSetting() { tevo::test::UnsetEnvironment(kSetting); }
    PathCheckSetting(const PathCheckSetting&) = delete;
    PathCheckSetting& operator=(const PathCheckSetting&) = delete;
};

// Reads served from memory, with nothing done to the path, look it up only
// when there is no watch on it: once per read then.
TEST(PathCheckFileOnly, AReadLooksThePathUpOnlyWithoutAWatch) {
    struct Case {
        const char* label;
        const char* setting;  // TEVO_REPOSITORY_PATH_CHECK
        bool watched;         // whether this system watches the path
    };
#if defined(__linux__) || defined(_WIN32)
    constexpr bool kWatches = true;
#else
    constexpr bool kWatches = false;
#endif
    const Case cases[] = {
        {"no setting", nullptr, kWatches},
        {"another setting", "watch", kWatches},
        {"the lookup asked for", "stat", false},
    };
    constexpr std::size_t kReads = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PathCheckSetting setting(c.setting);
        TempDir dir;
        SqliteStore store;
        store.Bind(dir.file("kb.db"), "");
        ASSERT_EQ(CONFIG_OK, store.WriteString("section", "key", "value"));
        std::string value;
        // The first operation after the open looks the path up once, since the
        // file was opened before the watch began.
        ASSERT_EQ(CONFIG_OK, store.ReadString("section", "key", value));
        ASSERT_EQ(CONFIG_OK, store.ReadString("section", "key", value));
        const std::size_t before = store.PathLookups();
        for (std::size_t i = 0; i < kReads; ++i) {
            ASSERT_EQ(CONFIG_OK, store.ReadString("section", "key", value));
            ASSERT_EQ("value", value);
        }
        EXPECT_EQ(c.watched ? 0u : kReads, store.PathLookups() - before);
    }
}

// On Windows the per-operation check is dropped because SQLite's file layer
// opens the file without FILE_SHARE_DELETE: while a store has it open, it can
// be neither renamed, nor replaced by a rename, nor deleted. Once the store
// lets go, each of them works.
TEST(PathCheckFileOnly, WhileAStoreHasTheFileOpenWindowsRefusesToRenameReplaceOrDeleteIt) {
#if !defined(_WIN32)
    GTEST_SKIP() << "Windows only: elsewhere the file may be renamed under the store, which notices";
#else
    TempDir dir;
    const std::string path = dir.file("kb.db");
    const std::string moved = dir.file("moved.db");
    const std::string next = dir.file("next.db");
    std::ofstream(next, std::ios::binary) << "another file";
    auto rename = [&] { return ::MoveFileExA(path.c_str(), moved.c_str(), 0) != 0; };
    auto replace = [&] { return ::MoveFileExA(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; };
    auto remove = [&] { return ::DeleteFileA(path.c_str()) != 0; };
    {
        CConfigFile store;
        store.Initialize(path);
        ASSERT_EQ(CONFIG_OK, store.WriteString("section", "key", "value"));
        std::string value;
        ASSERT_EQ(CONFIG_OK, store.ReadString("section", "key", "", value));
        EXPECT_FALSE(rename()) << "renamed while open";
        EXPECT_FALSE(replace()) << "replaced by a rename while open";
        EXPECT_FALSE(remove()) << "deleted while open";
        ASSERT_EQ(CONFIG_OK, store.ReadString("section", "key", "", value));
        EXPECT_EQ("value", value);
    }
    EXPECT_TRUE(replace()) << "the closed file could not be replaced: the test shows nothing";
    EXPECT_TRUE(rename());
    EXPECT_TRUE(::DeleteFileA(moved.c_str()) != 0);
#endif
}

}  // namespace
