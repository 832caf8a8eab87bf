// tevo-repo on encrypted repository files: where keys come from, what a key
// that does not fit reports, and rekey, also when it is killed.
#include <sys/stat.h>
#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "cli/Keys.h"
#include "support/Dumpable.h"
#include "support/Environment.h"
#include "tool/ToolRunner.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace tevo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* const kKnowledgeBase = R"({"format": "tevo-knowledge-base", "version": 1,
  "errors": [{"code": "E-1", "title": "SECRET-TITLE", "model": "M", "description": "SECRET-TEXT",
              "kind": 1, "model_type": 2, "steps": ["SECRET-STEP"]}],
  "functions": [{"name": "SECRET-FUNCTION", "title": "t", "description": "d", "type": 1, "use_count": 3}]})";

class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only a build with the pinned SQLite can encrypt.
        RunOptions withInput;
        withInput.input = kKnowledgeBase;
        const RunResult probe =
            RunTool({"-r", dir.File("probe.db"), "--key-file", Key("probe", "k"), "import", "-"}, withInput);
        if (probe.exitCode == 4 && probe.err.find("unsupported") != std::string::npos)
            GTEST_SKIP() << "a build without encryption";
        ASSERT_EQ(0, probe.exitCode) << Describe(probe);
    }

    // A key file holding `passphrase`, readable by its owner only (POSIX).
    std::string Key(const std::string& name, const std::string& passphrase, int mode = 0600) {
        const std::string path = dir.File(name + ".key");
        WriteBytes(path, passphrase + "\n");
#if defined(_WIN32)
        (void)mode;
#else
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
#endif
        return path;
    }

    RunResult Tool(std::vector<std::string> args, const std::string& input = "") {
        return RunToolOn(repo, std::move(args), input);
    }

    std::string ExportWith(const std::string& keyFile) {
        const RunResult result = keyFile.empty() ? Tool({"export"}) : Tool({"--key-file", keyFile, "export"});
        EXPECT_EQ(0, result.exitCode) << Describe(result);
        return result.out;
    }

    std::vector<std::string> ListDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
};

TEST_F(KeyTest, AKeyFileEncryptsAndEveryWayOfGivingTheKeyOpensTheFile) {
    const std::string key = Key("right", "correct horse");
    const RunResult imported = Tool({"--key-file", key, "import", "-"}, kKnowledgeBase);
    ASSERT_EQ(0, imported.exitCode) << Describe(imported);
    const std::string exported = ExportWith(key);
    EXPECT_THAT(exported, HasSubstr("SECRET-TITLE"));
    for (const char* marker : {"SECRET-TITLE", "SECRET-TEXT", "SECRET-STEP", "SECRET-FUNCTION"}) {
        EXPECT_THAT(*ReadBytes(repo), Not(HasSubstr(marker)));
    }

    // The repository's own setting.
    SetEnvironment(kKeyFileVariable, key);
    const RunResult fromSetting = Tool({"export"});
    UnsetEnvironment(kKeyFileVariable);
    EXPECT_EQ(0, fromSetting.exitCode) << Describe(fromSetting);
    EXPECT_EQ(exported, fromSetting.out);

    struct Case {
        const char* label;
        std::vector<std::string> args;
        int exitCode;
        std::string errHas;
    };
    const std::string wrong = Key("wrong", "battery staple");
    const std::vector<Case> cases = {
        {"no key", {"get", "E-1"}, 4, "needs its key"},
        {"a wrong key", {"--key-file", wrong, "get", "E-1"}, 5, "the key does not open the file"},
        {"a missing key file", {"--key-file", dir.File("none.key"), "get", "E-1"}, 4, "cannot read the key file"},
        {"an empty key file", {"--key-file", Key("empty", ""), "get", "E-1"}, 4, "gives no key"},
        {"--ask-key without a terminal", {"--ask-key", "get", "E-1"}, 2, "needs a terminal"},
        {"both --key-file and --ask-key",
         {"--key-file", key, "--ask-key", "get", "E-1"},
         2,
         "give at most one of --key-file and --ask-key"},
    };
    const std::string before = *ReadBytes(repo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = Tool(c.args);
        EXPECT_EQ(c.exitCode, result.exitCode) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_THAT(result.out, IsEmpty());
    }
    EXPECT_EQ(before, *ReadBytes(repo)) << "a failed opening changed the file";
}

// --ask-key reads the key from the terminal with echo off, twice when the
// file is created, and the two must agree.
TEST_F(KeyTest, AskKeyReadsTheTerminalTwiceWhenCreating) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here";
    RunOptions create;
    create.input = kKnowledgeBase;
    create.terminalInput = "typed key\ntyped key\n";
    const RunResult created = RunTool({"-r", repo, "--ask-key", "import", "-"}, create);
    ASSERT_EQ(0, created.exitCode) << Describe(created) << created.terminal;
    EXPECT_THAT(created.terminal, HasSubstr("New key for the repository file"));
    EXPECT_THAT(created.terminal, HasSubstr("The same again"));
    EXPECT_THAT(created.terminal, Not(HasSubstr("typed key"))) << "the key was echoed";
    EXPECT_EQ(0, Tool({"--key-file", Key("typed", "typed key"), "get", "E-1"}).exitCode);

    RunOptions open;
    open.terminalInput = "typed key\n";
    const RunResult opened = RunTool({"-r", repo, "--ask-key", "get", "E-1"}, open);
    EXPECT_EQ(0, opened.exitCode) << Describe(opened);
    EXPECT_THAT(opened.out, HasSubstr("SECRET-TITLE"));

    RunOptions differ;
    differ.input = kKnowledgeBase;
    differ.terminalInput = "one key\nanother key\n";
    const RunResult refused = RunTool({"-r", dir.File("other.db"), "--ask-key", "import", "-"}, differ);
    EXPECT_EQ(2, refused.exitCode) << Describe(refused);
    EXPECT_THAT(refused.err, HasSubstr("the two keys typed differ"));
    EXPECT_FALSE(ReadBytes(dir.File("other.db"))) << "a file was created without an agreed key";
}

#if !defined(_WIN32)
// POSIX: a file's mode bits tell who may read it.
TEST_F(KeyTest, AKeyFileThatOthersMayReadIsWarnedAbout) {
    const RunResult open = Tool({"--key-file", Key("open", "k", 0644), "import", "-"}, kKnowledgeBase);
    EXPECT_EQ(0, open.exitCode) << Describe(open);
    EXPECT_THAT(open.err, HasSubstr("may be read by its group or by others"));
    const RunResult closed = Tool({"--key-file", Key("open", "k", 0600), "export"});
    EXPECT_EQ(0, closed.exitCode) << Describe(closed);
    EXPECT_THAT(closed.err, Not(HasSubstr("may be read")));
}
#endif

#if defined(_WIN32)
// Windows cannot put a new file in the place of one that is open, which
// rekey's all-or-nothing replacement needs: rekey says so and changes nothing.
TEST_F(KeyTest, RekeyIsRefusedOnWindowsAndLeavesTheFileAsItWas) {
    const std::string first = Key("first", "first key");
    ASSERT_EQ(0, Tool({"import", "-"}, kKnowledgeBase).exitCode);
    const std::string before = *ReadBytes(repo);
    const RunResult result = Tool({"rekey", "--new-key-file", first});
    EXPECT_EQ(2, result.exitCode) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr("rekey is not available on this system"));
    EXPECT_EQ(before, *ReadBytes(repo));
    EXPECT_THAT(ListDir(), ::testing::UnorderedElementsAre("repo.db", "first.key", "probe.db", "probe.key"));
}
#else
// POSIX: the new file is renamed over the old one while programs have it open.

TEST_F(KeyTest, RekeyChangesEncryptsAndDecryptsWithTheSameContent) {
    ASSERT_EQ(0, Tool({"import", "-"}, kKnowledgeBase).exitCode);
    const std::string plain = ExportWith("");
    const std::string first = Key("first", "first key");
    const std::string second = Key("second", "second key");

    RunResult result = Tool({"rekey", "--new-key-file", first});
    ASSERT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_EQ(plain, ExportWith(first));
    EXPECT_THAT(*ReadBytes(repo), Not(HasSubstr("SECRET-TITLE")));

    result = Tool({"--key-file", first, "rekey", "--new-key-file", second});
    ASSERT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_EQ(plain, ExportWith(second));
    EXPECT_EQ(5, Tool({"--key-file", first, "export"}).exitCode);

    result = Tool({"--key-file", second, "rekey", "--decrypt"});
    ASSERT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_EQ(plain, ExportWith(""));
    EXPECT_THAT(ListDir(),
                ::testing::UnorderedElementsAre("repo.db", "first.key", "second.key", "probe.db", "probe.key"))
        << "rekey left files behind";

    struct Case {
        const char* label;
        std::vector<std::string> args;
        int exitCode;
    };
    const std::vector<Case> refused = {
        {"no new key", {"rekey"}, 2},
        {"two new keys", {"rekey", "--decrypt", "--new-key-file", first}, 2},
        {"the wrong current key", {"--key-file", second, "rekey", "--new-key-file", first}, 5},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.exitCode, Tool(c.args).exitCode);
        EXPECT_EQ(plain, ExportWith(""));
    }
    const RunResult missing = RunTool({"-r", dir.File("missing.db"), "rekey", "--new-key-file", first});
    EXPECT_EQ(1, missing.exitCode) << Describe(missing);
}

// The new file is the old one's in owner, group and permissions, whichever
// way it is rekeyed: a private file stays private, also once decrypted. The
// superuser gives it to another user; anyone else keeps their own files.
TEST_F(KeyTest, RekeyKeepsTheOwnerGroupAndPermissionsOfTheFile) {
    ASSERT_EQ(0, Tool({"import", "-"}, kKnowledgeBase).exitCode);
    const std::string plain = ExportWith("");
    const std::string first = Key("first", "first key");
    const std::string second = Key("second", "second key");
    const bool superuser = ::geteuid() == 0;
    const uid_t owner = superuser ? 12345 : ::geteuid();
    const gid_t group = superuser ? 23456 : ::getegid();
    const struct {
        const char* label;
        std::vector<std::string> args;
        mode_t mode;
        std::string keyAfter;  // that opens the file afterwards ("": none)
    } cases[] = {
        {"encrypted for the first time", {"rekey", "--new-key-file", first}, 0600, first},
        {"under a new key", {"--key-file", first, "rekey", "--new-key-file", second}, 0640, second},
        {"decrypted", {"--key-file", second, "rekey", "--decrypt"}, 0600, ""},
        {"encrypted again, open to others", {"rekey", "--new-key-file", first}, 0664, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(0, ::chown(repo.c_str(), owner, group));
        ASSERT_EQ(0, ::chmod(repo.c_str(), c.mode));
        const RunResult result = Tool(c.args);
        ASSERT_EQ(0, result.exitCode) << Describe(result);
        struct stat info {};
        ASSERT_EQ(0, ::stat(repo.c_str(), &info));
        EXPECT_EQ(c.mode, info.st_mode & 07777);
        EXPECT_EQ(owner, info.st_uid);
        EXPECT_EQ(group, info.st_gid);
        EXPECT_EQ(plain, ExportWith(c.keyAfter));
    }
}

// A user who may write the file but may not give a new file its owner (only
// the superuser may) is refused, and the file stays as it was: its bytes,
// owner and permissions.
TEST_F(KeyTest, RekeyThatCannotKeepTheOwnerChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user's to rekey";
    ASSERT_EQ(0, Tool({"import", "-"}, kKnowledgeBase).exitCode);
    const std::string before = *ReadBytes(repo);
    // The folder and the file are open to the other user, who may write
    // both but owns neither.
    ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0777));
    ASSERT_EQ(0, ::chmod(repo.c_str(), 0666));
    RunOptions asNobody;
    asNobody.user = 65534;
    const RunResult result = RunToolOn(repo, {"rekey", "--decrypt"}, asNobody);
    EXPECT_EQ(4, result.exitCode) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr("owner"));
    EXPECT_THAT(result.err, HasSubstr("left as it was"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(repo.c_str(), &info));
    EXPECT_EQ(0u, info.st_uid);
    EXPECT_EQ(0666u, info.st_mode & 07777);
    EXPECT_EQ(before, *ReadBytes(repo));
    EXPECT_THAT(ListDir(), ::testing::UnorderedElementsAre("repo.db", "probe.db", "probe.key"))
        << "rekey left files behind";
}

// A program that has the file open when rekey replaces it goes on with the
// new file at its next operation: it writes nothing into the old one, and
// needs the new key.
TEST_F(KeyTest, AnObjectThatHasTheFileOpenGoesOnWithTheRekeyedFile) {
    const std::string first = Key("first", "first key");
    const std::string second = Key("second", "second key");
    ASSERT_EQ(0, Tool({"--key-file", first, "import", "-"}, kKnowledgeBase).exitCode);
    auto store = std::make_unique<CCryptConfigFile>();
    store->Initialize(repo, "first key");
    CTEVORepository live(std::move(store));
    _TEVOREPOSITORY_INFO found;
    ASSERT_EQ(0, live.GetRepositoryofErrorCode("E-1", found));

    const RunResult rekeyed = Tool({"--key-file", first, "rekey", "--new-key-file", second});
    ASSERT_EQ(0, rekeyed.exitCode) << Describe(rekeyed);
    EXPECT_EQ(CONFIG_KEY, live.AddRepository({TEVO_ERROR_HARDWARE, "E-2", "t", "m", "d", 1, {}}));
    EXPECT_EQ(CONFIG_KEY, live.GetRepositoryofErrorCode("E-1", found));
    const RunResult listed = Tool({"--key-file", second, "list"});
    EXPECT_EQ(0, listed.exitCode) << Describe(listed);
    EXPECT_THAT(listed.out, Not(HasSubstr("E-2")));
}

// Killed at any moment, rekey leaves the file whole under the old key or the
// new one.
TEST_F(KeyTest, RekeyKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    ASSERT_EQ(0, Tool({"import", "-"}, kKnowledgeBase).exitCode);
    const std::string plain = ExportWith("");
    std::vector<std::string> keys = {""};
    std::mt19937 random(20261224);
    int oldFound = 0;
    int newFound = 0;
    constexpr int kKills = 16;
    for (int round = 0; round < kKills; ++round) {
        const std::string next = Key("key" + std::to_string(round), "key number " + std::to_string(round));
        std::vector<std::string> args = {ToolBinary(), "-r", repo};
        if (!keys.back().empty()) {
            args.push_back("--key-file");
            args.push_back(keys.back());
        }
        for (const char* word : {"rekey", "--new-key-file"}) args.push_back(word);
        args.push_back(next);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(0, posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ));
        // A rekey derives up to three keys (about 25 ms each) and copies the
        // file: kill anywhere in that span or just after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const RunResult underNew = Tool({"--key-file", next, "export"});
        const RunResult underOld = keys.back().empty() ? Tool({"export"}) : Tool({"--key-file", keys.back(), "export"});
        const bool isNew = underNew.exitCode == 0;
        const bool isOld = underOld.exitCode == 0;
        ASSERT_TRUE(isNew != isOld) << "round " << round << ": " << Describe(underNew) << Describe(underOld);
        EXPECT_EQ(plain, isNew ? underNew.out : underOld.out) << "round " << round;
        if (isNew) {
            keys.push_back(next);
            ++newFound;
        } else {
            ++oldFound;
        }
    }
    std::printf("rekey killed %d times: %d left the old file, %d the new one\n", kKills, oldFound, newFound);
}
#endif

// The tool, in this process: as soon as it holds a key taken from a key
// file, no core dump can show it (nor what it reads under it).
TEST(ToolKeys, AKeyTakenFromAKeyFileMakesTheProcessNotDumpable) {
    if (!kDumpableKnown) GTEST_SKIP() << "the system does not say whether a process is dumpable";
    struct Case {
        const char* label;
        bool option;  // --key-file, else TEVO_REPOSITORY_KEY_FILE
    };
    const Case cases[] = {{"--key-file", true}, {kKeyFileVariable, false}};
    TempDir dir;
    const std::string keyFile = dir.File("repo.key");
    WriteBytes(keyFile, "passphrase\n");
#if !defined(_WIN32)
    ::chmod(keyFile.c_str(), 0600);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DumpableForTest dumpable;
        tool::KeyOptions options;
        if (c.option) {
            options.keyFile = keyFile;
            UnsetEnvironment(kKeyFileVariable);
        } else {
            SetEnvironment(kKeyFileVariable, keyFile);
        }
        tool::SetKeyOptions(options);
        const std::optional<CSecret> key = tool::KeyForRepository(dir.File("repo.db"), false);
        UnsetEnvironment(kKeyFileVariable);
        tool::SetKeyOptions(tool::KeyOptions());
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ("passphrase", std::string(key->Data(), key->Size()));
        EXPECT_FALSE(ProcessDumpable());
    }
}

}  // namespace
}  // namespace tevo::test
