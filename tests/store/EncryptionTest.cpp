// Encrypted files: a store initialised with a key creates and opens files
// whose every page, in the file and in its log, is encrypted; a key that does
// not open a file leaves it byte for byte as it was. In a build without
// encryption every keyed call reports CONFIG_UNSUPPORTED.
#include <sqlite3.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "config/sqlite/SqliteCipher.h"
#include "store/StoreTestSupport.h"
#include "support/Environment.h"
#include "support/TempDir.h"

namespace {

using store_test::Dump;
using store_test::Entry;
using store_test::ExpectEveryCallReports;
using store_test::ListDir;
using store_test::ReadBytes;
using store_test::Seed;
using store_test::WriteBytes;
using testing::IsEmpty;

const std::string kMarker = "PLAINTEXT-MARKER";
const std::vector<Entry> kSecret = {{"section " + kMarker, "key " + kMarker, "value " + kMarker},
                                    {"s", "k", std::string(20000, 'x') + kMarker}};

void SeedKeyed(const std::string& path, const std::string& key, const std::vector<Entry>& entries) {
    CCryptConfigFile store;
    store.Initialize(path, key);
    for (const Entry& e : entries) ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
}

std::vector<Entry> DumpKeyed(const std::string& path, const std::string& key) {
    CCryptConfigFile store;
    store.Initialize(path, key);
    EXPECT_EQ(CONFIG_OK, store.Status());
    return Dump(store);
}

// True when `text` stands in the file or in its log. On POSIX read by a child
// process, so that no descriptor of this process's open files is closed here
// (which would drop this process's locks on them); Windows keeps locks per
// handle.
bool InFileOrLog(const std::string& path, const std::string& text) {
    const auto found = [&] {
        for (const char* suffix : {"", "-wal"}) {
            const std::optional<std::string> bytes = ReadBytes(path + suffix);
            if (bytes && bytes->find(text) != std::string::npos) return true;
        }
        return false;
    };
#if defined(_WIN32)
    return found();
#else
    const pid_t child = fork();
    if (child == 0) _exit(found() ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
#endif
}

class StoreEncryptionFileOnly : public testing::Test {
protected:
    void SetUp() override {
        if (!tevo::config::CipherAvailable()) GTEST_SKIP() << "a build without encryption";
    }
    TempDir dir;
};

TEST_F(StoreEncryptionFileOnly, AKeyedStoreRoundTripsAndNothingIsInTheClear) {
    const std::string path = dir.file("secret.db");
    {
        CCryptConfigFile store;
        store.Initialize(path, "correct horse");
        EXPECT_THAT(ListDir(dir.path()), IsEmpty()) << "a keyed store created its file before a write";
        for (const Entry& e : kSecret) ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
        EXPECT_EQ(kSecret, Dump(store));
        // While the store has the file open, its changes sit in the log.
        EXPECT_FALSE(InFileOrLog(path, kMarker)) << "plaintext in the file or its log while open";
        EXPECT_FALSE(InFileOrLog(path, "SQLite format 3")) << "a plain database header";
    }
    EXPECT_FALSE(InFileOrLog(path, kMarker)) << "plaintext in the file after closing";
    EXPECT_EQ(kSecret, DumpKeyed(path, "correct horse"));

    // The same object works on, after a second Initialize with the key.
    CCryptConfigFile store;
    store.Initialize(path, "correct horse");
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("s", "k"));
    ASSERT_EQ(CONFIG_OK, store.UpdateFile());
    store.Initialize(path, "correct horse");
    EXPECT_EQ(std::vector<Entry>{kSecret[0]}, Dump(store));
    EXPECT_FALSE(InFileOrLog(path, kMarker));
}

// A key that does not open a file, or no key for an encrypted one: every call
// reports the code, and neither the file nor its log changes.
TEST_F(StoreEncryptionFileOnly, AKeyThatDoesNotOpenTheFileLeavesItByteForByte) {
    struct Case {
        const char* label;
        std::function<void(const std::string&)> make;
        const char* key;
        long code;
    };
    const Case cases[] = {
        {"wrong key",
         [](const std::string& p) {
             SeedKeyed(p, "right", {{"s", "k", "v"}});
         },
         "wrong", CONFIG_KEY},
        {"key for a plain file",
         [](const std::string& p) {
             Seed(p, {{"s", "k", "v"}});
         },
         "some key", CONFIG_KEY},
        {"key for a text file", [](const std::string& p) { WriteBytes(p, "[s]\nk=v\n"); }, "some key", CONFIG_KEY},
        {"no key for an encrypted file",
         [](const std::string& p) {
             SeedKeyed(p, "right", {{"s", "k", "v"}});
         },
         "", CONFIG_FORMAT},
        {"raw key bytes",
         [](const std::string& p) {
             SeedKeyed(p, "right", {{"s", "k", "v"}});
         },
         "raw:0123456789abcdef0123456789abcdef", CONFIG_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir here;
        const std::string path = here.file("file.db");
        c.make(path);
        const std::vector<std::string> files = ListDir(here.path());
        const std::optional<std::string> before = ReadBytes(path);
        {
            CCryptConfigFile store;
            store.Initialize(path, c.key);
            ExpectEveryCallReports(store, c.code);
        }
        EXPECT_EQ(files, ListDir(here.path()));
        EXPECT_EQ(before, ReadBytes(path));
    }
}

// The cipher is a file-system layer under SQLite; with another layer made the
// default (a host could), a keyed store refuses to run rather than write the
// file in the clear.
TEST_F(StoreEncryptionFileOnly, AKeyIsRefusedWhereTheCipherIsNotTheTopLayer) {
    sqlite3_vfs* cipher = sqlite3_vfs_find(nullptr);
    ASSERT_NE(nullptr, cipher);
    ASSERT_EQ(0, std::string(cipher->zName).rfind("multipleciphers", 0)) << cipher->zName;
    const std::string path = dir.file("bypassed.db");
    SeedKeyed(path, "a key", kSecret);
    const std::optional<std::string> before = ReadBytes(path);
#if defined(_WIN32)
    sqlite3_vfs* plain = sqlite3_vfs_find("win32");
#else
    sqlite3_vfs* plain = sqlite3_vfs_find("unix");
#endif
    ASSERT_NE(nullptr, plain);
    ASSERT_EQ(SQLITE_OK, sqlite3_vfs_register(plain, 1));
    {
        CCryptConfigFile store;
        store.Initialize(path, "a key");
        ExpectEveryCallReports(store, CONFIG_UNSUPPORTED);
    }
    sqlite3_vfs_register(cipher, 1);
    EXPECT_EQ(before, ReadBytes(path));
    EXPECT_EQ(kSecret, DumpKeyed(path, "a key"));
}

#if !defined(_WIN32)
// A key for a file whose log still holds committed frames (its writer died):
// a wrong key neither folds nor removes the log.
TEST_F(StoreEncryptionFileOnly, AWrongKeyLeavesAnotherWritersLogAlone) {
    const std::string path = dir.file("secret.db");
    SeedKeyed(path, "right", {{"s", "k", "v1"}});
    const pid_t child = fork();
    if (child == 0) {
        // A reader's snapshot, taken before the write, keeps the writer from
        // folding its frames into the file; the writer then dies.
        CCryptConfigFile reader;
        reader.Initialize(path, "right");
        std::string before;
        if (reader.BeginTransaction(false) != CONFIG_OK || reader.ReadString("s", "k", "", before) != CONFIG_OK) {
            _exit(2);
        }
        CCryptConfigFile store;
        store.Initialize(path, "right");
        const long rc = store.WriteString("s", "k", "v2");
        _exit(rc == CONFIG_OK ? 0 : 1);  // no close: the frames stay in the log
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::optional<std::string> file = ReadBytes(path);
    const std::optional<std::string> log = ReadBytes(path + "-wal");
    ASSERT_TRUE(log && !log->empty());
    {
        CCryptConfigFile store;
        store.Initialize(path, "wrong");
        std::string value;
        EXPECT_EQ(CONFIG_KEY, store.ReadString("s", "k", "", value));
    }
    EXPECT_EQ(file, ReadBytes(path));
    EXPECT_EQ(log, ReadBytes(path + "-wal"));
    std::string value;
    CCryptConfigFile store;
    store.Initialize(path, "right");
    EXPECT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    EXPECT_EQ("v2", value);
}
#endif

// A host hands the repository a store that it has initialised with a key.
TEST_F(StoreEncryptionFileOnly, TheRepositoryWorksOnAStoreHandedOverWithAKey) {
    const std::string path = dir.file("repository.db");
    {
        auto store = std::make_unique<CCryptConfigFile>();
        store->Initialize(path, "host key");
        CTEVORepository repo(std::move(store));
        _TEVOREPOSITORY_INFO record{TEVO_ERROR_HARDWARE, "E-" + kMarker, kMarker, "model", "", 7, {kMarker}};
        ASSERT_EQ(0, repo.AddRepository(record));
        ASSERT_EQ(0, repo.FunctionUseAdd("F-" + kMarker));
        EXPECT_FALSE(InFileOrLog(path, kMarker));
    }
    auto store = std::make_unique<CCryptConfigFile>();
    store->Initialize(path, "host key");
    CTEVORepository repo(std::move(store));
    _TEVOREPOSITORY_INFO found;
    ASSERT_EQ(0, repo.GetRepositoryofErrorCode("E-" + kMarker, found));
    EXPECT_EQ(kMarker, found.strTitle);
    EXPECT_EQ(std::vector<std::string>{kMarker}, found.vecResolve);
    EXPECT_FALSE(InFileOrLog(path, kMarker));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        tevo::test::SetEnvironment(name, value);
    }
    ~ScopedEnv() {
        if (m_old) {
            tevo::test::SetEnvironment(m_name, *m_old);
        } else {
            tevo::test::UnsetEnvironment(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The repository's key is the first line of the file that
// TEVO_REPOSITORY_KEY_FILE names; a key file that gives no key keeps the
// repository from opening its file at all.
TEST_F(StoreEncryptionFileOnly, TheRepositoryTakesItsKeyFromTheKeyFileSetting) {
    struct Case {
        const char* label;
        std::optional<std::string> keyFileText;  // nullopt: no such file
        long addResult;
    };
    const Case cases[] = {
        {"a line", std::string("s3cret\n"), 0},
        {"a line ending in CR LF, then more", std::string("s3cret\r\nsecond line\n"), 0},
        {"no line end", std::string("s3cret"), 0},
        {"an empty first line", std::string("\ns3cret\n"), CONFIG_KEY},
        {"an empty file", std::string(), CONFIG_KEY},
        {"no key file", std::nullopt, CONFIG_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir here;
        const std::string path = here.file("repository.db");
        const std::string keyFile = here.file("key");
        if (c.keyFileText) WriteBytes(keyFile, *c.keyFileText);
        {
            ScopedEnv env(kKeyFileVariable, keyFile);
            CTEVORepository repo;
            repo.Initialize(path);
            EXPECT_EQ(c.addResult, repo.AddRepository({TEVO_ERROR_HARDWARE, "E1", "t", "m", "d", 1, {"r"}}));
        }
        if (c.addResult != 0) {
            EXPECT_FALSE(ReadBytes(path)) << "a repository without its key created its file";
            continue;
        }
        CCryptConfigFile plain;
        plain.Initialize(path);
        EXPECT_EQ(CONFIG_FORMAT, plain.Status()) << "the file is not encrypted";
        CCryptConfigFile keyed;
        keyed.Initialize(path, "s3cret");
        std::string title;
        EXPECT_EQ(CONFIG_OK, keyed.ReadString("E1", "TITLE", "", title));
        EXPECT_EQ("t", title);
    }
    // Unset or empty, the key is the empty key of a plain file.
    for (const bool set : {false, true}) {
        TempDir here;
        const std::string path = here.file("repository.db");
        std::optional<ScopedEnv> env;
        if (set) env.emplace(kKeyFileVariable, "");
        CTEVORepository repo;
        repo.Initialize(path);
        ASSERT_EQ(0, repo.AddRepository({TEVO_ERROR_HARDWARE, "E1", "t", "m", "d", 1, {"r"}}));
        CCryptConfigFile plain;
        plain.Initialize(path);
        EXPECT_EQ(CONFIG_OK, plain.Status());
    }
}

// Without the cipher, a key is refused and nothing is read or written.
TEST(StoreWithoutEncryptionFileOnly, EveryKeyedCallReportsUnsupportedAndTouchesNoFile) {
    if (tevo::config::CipherAvailable()) GTEST_SKIP() << "a build with encryption";
    TempDir dir;
    const std::string missing = dir.file("missing.db");
    {
        CCryptConfigFile store;
        store.Initialize(missing, "secret");
        ExpectEveryCallReports(store, CONFIG_UNSUPPORTED);
    }
    EXPECT_THAT(ListDir(dir.path()), IsEmpty()) << "a keyed store created a file";
    const std::string ours = dir.file("ours.db");
    Seed(ours, {{"s", "k", "v"}});
    const auto before = ReadBytes(ours);
    {
        CCryptConfigFile store;
        store.Initialize(ours, "secret");
        ExpectEveryCallReports(store, CONFIG_UNSUPPORTED);
    }
    EXPECT_EQ(before, ReadBytes(ours)) << "a keyed store changed an unencrypted file";
}

}  // namespace
