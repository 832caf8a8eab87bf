// Which repository the tool works on when -r names none: TEVO_REPOSITORY,
// then the user's configuration file, then the machine's, then
// tevo-repository.db in the current directory; and what it says when it
// finds none, or cannot take a configuration file.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each place that may name a repository, and the one code stored in the
// repository that place names.
enum Place { kOption, kEnvironment, kUserConfig, kSystemConfig };
const char* const kCodes[] = {"FROM-OPTION", "FROM-ENVIRONMENT", "FROM-USER", "FROM-SYSTEM"};

class RepositoryLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int place = kOption; place <= kSystemConfig; ++place) {
            const std::string file = Repository(static_cast<Place>(place));
            const RunResult added =
                RunTool({"-r", file, "add", "--code", kCodes[place], "--title", "t", "--kind", "1"});
            ASSERT_EQ(added.exitCode, 0) << Describe(added);
        }
        std::filesystem::create_directories(std::filesystem::u8path(userConfigHome) / "tevo-repo");
        std::filesystem::create_directories(std::filesystem::u8path(dir.File("work")));
    }

    std::string Repository(Place place) const { return dir.File(std::string(kCodes[place]) + ".db"); }
    std::string UserConfig() const { return userConfigHome + "/tevo-repo/config"; }

    // Runs `args` in the folder "work" with the user's configuration folder
    // and the machine's configuration file in the test's folder.
    RunResult Run(const std::vector<std::string>& args, const std::optional<std::string>& environment = {}) {
        RunOptions options;
        options.repository = environment;
        options.workingDirectory = std::filesystem::u8path(dir.File("work"));
        options.environment = {{"XDG_CONFIG_HOME", userConfigHome}, {"TEVO_REPO_SYSTEM_CONFIG", systemConfig}};
        return RunTool(args, options);
    }

    TempDir dir;
    std::string userConfigHome = dir.File("config-home");
    std::string systemConfig = dir.File("etc-config");
};

#if !defined(_WIN32)
// (On Windows the user's configuration lies in the application-data folder,
// which the environment does not move.)
TEST_F(RepositoryLocationTest, EachPlaceNamesTheRepositoryWhenNoEarlierOneDoes) {
    const struct {
        const char* label;
        std::vector<Place> given;
        Place used;
    } cases[] = {
        {"-r beats all", {kOption, kEnvironment, kUserConfig, kSystemConfig}, kOption},
        {"TEVO_REPOSITORY beats the configuration files", {kEnvironment, kUserConfig, kSystemConfig}, kEnvironment},
        {"the user's file beats the machine's", {kUserConfig, kSystemConfig}, kUserConfig},
        {"the machine's file alone", {kSystemConfig}, kSystemConfig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto given = [&c](Place place) {
            return std::find(c.given.begin(), c.given.end(), place) != c.given.end();
        };
        std::filesystem::remove(std::filesystem::u8path(UserConfig()));
        std::filesystem::remove(std::filesystem::u8path(systemConfig));
        if (given(kUserConfig)) WriteBytes(UserConfig(), "repository = " + Repository(kUserConfig) + "\n");
        if (given(kSystemConfig))
            WriteBytes(systemConfig, "# the shop floor's\n\nrepository=" + Repository(kSystemConfig) + "\n");
        std::vector<std::string> args = {"list"};
        if (given(kOption)) args = {"-r", Repository(kOption), "list"};
        const RunResult result =
            Run(args, given(kEnvironment) ? std::optional<std::string>(Repository(kEnvironment)) : std::nullopt);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        for (int place = kOption; place <= kSystemConfig; ++place) {
            if (place == c.used)
                EXPECT_THAT(result.out, HasSubstr(kCodes[place]));
            else
                EXPECT_THAT(result.out, Not(HasSubstr(kCodes[place])));
        }
    }
}

TEST_F(RepositoryLocationTest, AUserFileThatNamesNoneLeavesItToTheMachinesAndARelativePathIsTheFilesOwn) {
    WriteBytes(UserConfig(), "# nothing here yet\n   \n");
    std::filesystem::copy_file(std::filesystem::u8path(Repository(kSystemConfig)),
                               std::filesystem::u8path(dir.File("etc-kb.db")));
    // Relative to the folder of the file, not to the current directory
    // ("work").
    WriteBytes(systemConfig, "\xEF\xBB\xBF  repository =  etc-kb.db  \r\n");
    const RunResult result = Run({"list"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_THAT(result.out, HasSubstr(kCodes[kSystemConfig]));

    // A change goes to the file named, also when it is missing.
    WriteBytes(UserConfig(), "repository = new.db\n");
    const RunResult added = Run({"add", "--code", "NEW-1", "--title", "t", "--kind", "1"});
    EXPECT_EQ(added.exitCode, 0) << Describe(added);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(userConfigHome + "/tevo-repo/new.db")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir.File("work/tevo-repository.db"))));
}

TEST_F(RepositoryLocationTest, WithNothingFoundAReaderNamesEachPlaceLookedAtInOrder) {
    const RunResult result = Run({"list"});
    EXPECT_EQ(result.exitCode, 2) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tevo-repo: no repository file found: -r/--repository is not given, TEVO_REPOSITORY is "
              "not set, no " +
                  UserConfig() + ", no " + systemConfig + ", and no tevo-repository.db in the current directory\n");

    // A file that names none is told as such; one that names a missing
    // repository is named with it.
    WriteBytes(systemConfig, "# later\n");
    EXPECT_THAT(Run({"list"}).err, HasSubstr("no " + UserConfig() + ", " + systemConfig + " names no repository"));
    WriteBytes(UserConfig(), "repository = gone.db\n");
    const RunResult gone = Run({"get", "X"});
    EXPECT_EQ(gone.exitCode, 2) << Describe(gone);
    EXPECT_THAT(gone.err, HasSubstr("gone.db that " + UserConfig() + " names does not exist"));

    // The default in the current directory is still the last place.
    std::filesystem::remove(std::filesystem::u8path(UserConfig()));
    std::filesystem::copy_file(std::filesystem::u8path(Repository(kUserConfig)),
                               std::filesystem::u8path(dir.File("work/tevo-repository.db")));
    const RunResult fallback = Run({"list"});
    EXPECT_EQ(fallback.exitCode, 0) << Describe(fallback);
    EXPECT_THAT(fallback.out, HasSubstr(kCodes[kUserConfig]));
}
#endif

TEST_F(RepositoryLocationTest, AConfigurationFileItCannotTakeIsToldByLineAndNeverShowsAPassword) {
    const struct {
        const char* label;
        std::string text;
        int exitCode;
        std::string message;  // after "tevo-repo: "
    } cases[] = {
        {"no '='", "# kb\nkb.db\n", 2, ":2: expected NAME = VALUE (repository = FILE), found 'kb.db'"},
        {"an unknown name", "repositry = kb.db\n", 2, ":1: unknown name 'repositry' (expected repository)"},
        {"given twice", "repository = a.db\n\nrepository = b.db\n", 2, ":3: repository is given twice"},
        {"no value", "repository =\n", 2, ":1: repository names no file"},
        {"a URI with a password without its name", "postgresql://u:secret@/nodb?host=/nonexistent\n", 2,
         ":1: expected NAME = VALUE (repository = FILE), found 'postgresql://u@/nodb?host=/nonexistent'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(systemConfig, c.text);
        const RunResult result = Run({"list"});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(result.err, "tevo-repo: " + systemConfig + c.message + "\n");
        // Given a repository, the files are not read.
        EXPECT_EQ(Run({"list"}, Repository(kEnvironment)).exitCode, 0);
    }
    // A server store named there is shown without its password.
    WriteBytes(systemConfig, "repository = postgresql://u:secret@/nodb?host=/nonexistent\n");
    const RunResult server = Run({"get", "A"});
    EXPECT_NE(server.exitCode, 0) << Describe(server);
    EXPECT_THAT(server.err, HasSubstr("postgresql://u@/nodb"));
    EXPECT_THAT(server.out + server.err, Not(HasSubstr("secret")));
}

TEST_F(RepositoryLocationTest, HelpTellsTheOrder) {
    const RunResult help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    std::string text;
    for (const std::string& line : Lines(help.out)) text += line + " ";
    std::size_t at = 0;
    for (const char* place : {"-r/--repository", "TEVO_REPOSITORY", "tevo-repo/config", "/etc/tevo-repo/config",
                              "tevo-repository.db in the current"}) {
        at = text.find(place, at);
        EXPECT_NE(at, std::string::npos) << place;
    }
}

}  // namespace
}  // namespace tevo::test
