// tevo-repo copy: a whole repository into another, byte for byte, into an
// empty one or (--replace) over one that holds something, between plain and
// encrypted files; and server URIs, which no message shows with their
// password.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#if defined(TEVO_POSTGRESQL)
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* const kOtherKnowledgeBase = R"({"format": "tevo-knowledge-base", "version": 1,
  "errors": [{"code": "ONLY-IN-TO", "title": "t", "model": "M", "description": "d",
              "kind": 1, "model_type": 2, "steps": ["s"]}],
  "functions": []})";

// A server URI that names no server that can be reached, with a password.
const char* const kServerUri = "postgresql://u:secret@/nodb?host=/nonexistent";

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult imported = RunTool({"-r", from, "import", SampleKnowledgeBase()});
        ASSERT_EQ(0, imported.exitCode) << Describe(imported);
    }

    // `args` run, expected to succeed; its standard output.
    std::string Succeeds(const std::vector<std::string>& args) {
        const RunResult result = RunTool(args);
        EXPECT_EQ(0, result.exitCode) << Describe(result);
        return result.out;
    }

    // The dump and the export of `repository` (opened with `keyArgs`).
    std::string DumpOf(const std::string& repository, std::vector<std::string> keyArgs = {}) {
        keyArgs.insert(keyArgs.begin(), {"-r", repository});
        keyArgs.push_back("dump");
        return Succeeds(keyArgs);
    }
    std::string ExportOf(const std::string& repository, std::vector<std::string> keyArgs = {}) {
        keyArgs.insert(keyArgs.begin(), {"-r", repository});
        keyArgs.push_back("export");
        return Succeeds(keyArgs);
    }

    // A key file holding `passphrase`, readable by its owner only.
    std::string Key(const std::string& name, const std::string& passphrase) {
        const std::string path = dir.File(name + ".key");
        WriteBytes(path, passphrase + "\n");
#if !defined(_WIN32)
        ::chmod(path.c_str(), 0600);
#endif
        return path;
    }

    // True when this build encrypts (only a build with the pinned SQLite can).
    bool CanEncrypt() {
        const RunResult probe = RunTool({"--key-file", Key("probe", "k"), "copy", from, dir.File("probe.db")});
        return !(probe.exitCode == 4 && probe.err.find("unsupported") != std::string::npos);
    }

    TempDir dir;
    std::string from = dir.File("from.db");
    std::string to = dir.File("to.db");
};

// The sections and key lines of a dump, to check the counts the copy reports.
std::string CountsOf(const std::string& dump) {
    std::size_t sections = 0;
    std::size_t keys = 0;
    for (const std::string& line : Lines(dump)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            ++sections;
        } else {
            ++keys;
        }
    }
    return std::to_string(sections) + " sections (" + std::to_string(keys) + " keys)";
}

TEST_F(CopyTest, CopiesEverySectionAndKeyIntoANewFile) {
    const std::string out = Succeeds({"copy", from, to});
    const std::string dump = DumpOf(from);
    EXPECT_EQ("copied " + CountsOf(dump) + " from " + from + " to " + to + "\n", out);
    EXPECT_EQ(dump, DumpOf(to));
    EXPECT_EQ(ExportOf(from), ExportOf(to));
}

// A section too large to be read in one call (its keys come a page at a
// time, each value on its own) between small ones, keys in an order that
// sorting does not give, a key deleted and written again (last), bytes that
// the dump escapes: dump prints them in the store's order, and copy writes
// and checks every one.
TEST_F(CopyTest, DumpsAndCopiesSectionsOfAnySizeInTheirOrder) {
    const std::string file = dir.File("sizes.db");
    std::string expected = "[first]\nb = 1\na = \\x01\\\\\n\n[big]\n";
    {
        CConfigFile store;
        store.Initialize(file);
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        store.WriteString("first", "b", "1");
        store.WriteString("first", "a", "\x01\\");
        for (int i = 0; i < 3000; ++i) {
            const std::string key = "k" + std::to_string((i * 7) % 3000);
            store.WriteString("big", key, "v" + std::to_string(i));
            if (key != "k5") expected += key + " = v" + std::to_string(i) + "\n";
        }
        store.DeleteKey("big", "k5");
        store.WriteString("big", "k5", "back");
        store.WriteString("last", "only", "");
        ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    }
    expected += "k5 = back\n\n[last]\nonly = \n";
    EXPECT_EQ(expected, DumpOf(file));

    const std::string copy = dir.File("sizes-copy.db");
    EXPECT_EQ("copied 3 sections (3003 keys) from " + file + " to " + copy + "\n", Succeeds({"copy", file, copy}));
    EXPECT_EQ(expected, DumpOf(copy));
}

TEST_F(CopyTest, RefusesATargetThatHoldsSomethingUnlessReplacing) {
    RunOptions withInput;
    withInput.input = kOtherKnowledgeBase;
    const RunResult imported = RunTool({"-r", to, "import", "-"}, withInput);
    ASSERT_EQ(0, imported.exitCode) << Describe(imported);
    const std::string before = DumpOf(to);

    const RunResult refused = RunTool({"copy", from, to});
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_THAT(refused.err, HasSubstr(to));
    EXPECT_THAT(refused.err, HasSubstr("--replace"));
    EXPECT_THAT(refused.out, IsEmpty());
    EXPECT_EQ(before, DumpOf(to));

    Succeeds({"copy", "--replace", from, to});
    const std::string after = DumpOf(to);
    EXPECT_EQ(DumpOf(from), after);
    EXPECT_THAT(after, Not(HasSubstr("ONLY-IN-TO")));
    EXPECT_EQ(ExportOf(from), ExportOf(to));
}

// The way to put a new knowledge base in place under hosts that have the file
// open, on every platform: copy --replace writes it into the live file in one
// transaction, and a host sees it whole at its next operation.
TEST_F(CopyTest, ReplacingALiveFileShowsAHostThatHasItOpenTheNewKnowledgeBase) {
    RunOptions withInput;
    withInput.input = kOtherKnowledgeBase;
    const RunResult imported = RunTool({"-r", to, "import", "-"}, withInput);
    ASSERT_EQ(0, imported.exitCode) << Describe(imported);
    CTEVORepository live;
    live.Initialize(to);
    _TEVOREPOSITORY_INFO found;
    ASSERT_EQ(0, live.GetRepositoryofErrorCode("ONLY-IN-TO", found));

    Succeeds({"copy", "--replace", from, to});
    found = {};
    EXPECT_EQ(1, live.GetRepositoryofErrorCode("ONLY-IN-TO", found));
    found = {};
    EXPECT_EQ(0, live.GetRepositoryofErrorCode("TV200-E101", found));
    std::vector<_TEVOREPOSITORY_INFO> listed;
    ASSERT_EQ(0, live.GetRepositoryInfo(listed));
    std::vector<_TEVOREPOSITORY_INFO> expected;
    CTEVORepository source;
    source.Initialize(from);
    ASSERT_EQ(0, source.GetRepositoryInfo(expected));
    EXPECT_EQ(expected.size(), listed.size());

    // The host goes on writing into the file at the path.
    ASSERT_EQ(0, live.AddRepository({TEVO_ERROR_HARDWARE, "AFTER-COPY", "t", "m", "d", 1, {"s"}}));
    EXPECT_THAT(Succeeds({"-r", to, "get", "AFTER-COPY"}), HasSubstr("AFTER-COPY"));
}

TEST_F(CopyTest, RefusesAMissingSourceAndCreatesNothing) {
    const std::string missing = dir.File("missing.db");
    const RunResult result = RunTool({"copy", missing, to});
    EXPECT_EQ(2, result.exitCode) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr(missing));
    EXPECT_THAT(result.err, HasSubstr("does not exist"));
    EXPECT_FALSE(ReadBytes(missing).has_value());
    EXPECT_FALSE(ReadBytes(to).has_value());

    const RunResult same = RunTool({"copy", from, from});
    EXPECT_EQ(2, same.exitCode) << Describe(same);
}

TEST_F(CopyTest, CopiesBetweenPlainAndEncryptedFiles) {
    if (!CanEncrypt()) GTEST_SKIP() << "a build without encryption";
    const std::string key = Key("to", "correct horse");
    const std::string dump = DumpOf(from);

    // Plain into encrypted: TO's key from --to-key-file; FROM needs none.
    const std::string encrypted = dir.File("encrypted.db");
    Succeeds({"copy", "--to-key-file", key, from, encrypted});
    EXPECT_THAT(*ReadBytes(encrypted), Not(HasSubstr("SQLite format 3")));
    EXPECT_EQ(dump, DumpOf(encrypted, {"--key-file", key}));
    const RunResult noKey = RunTool({"-r", encrypted, "dump"});
    EXPECT_EQ(4, noKey.exitCode) << Describe(noKey);

    // Encrypted into plain: FROM's key from the global --key-file.
    const std::string plain = dir.File("plain.db");
    Succeeds({"--key-file", key, "copy", encrypted, plain});
    EXPECT_THAT(*ReadBytes(plain), HasSubstr("SQLite format 3"));
    EXPECT_EQ(dump, DumpOf(plain));
    EXPECT_EQ(ExportOf(from), ExportOf(plain));

    // A FROM key that does not fit: exit 5, nothing written.
    const std::string wrong = dir.File("wrong.db");
    const RunResult wrongKey = RunTool({"--key-file", Key("wrong", "battery staple"), "copy", encrypted, wrong});
    EXPECT_EQ(5, wrongKey.exitCode) << Describe(wrongKey);
    EXPECT_FALSE(ReadBytes(wrong).has_value());
}

// Whatever the store does with a server it cannot reach (a build without a
// server engine takes the URI for a file name that cannot be created), the
// URI's password never reaches the output; a key for a server store, and
// rekey of one, are usage errors.
// A password typed with the characters that end parts of a URI never
// reaches a message either; one on the command line draws one warning that
// tells where it belongs, and one in TEVO_REPOSITORY (not on the command
// line) none.
TEST_F(CopyTest, APasswordOnTheCommandLineIsWarnedOfOnceAndNeverShown) {
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::optional<std::string> repository;
        int warnings;
    } cases[] = {
        {"'#' in the password", {"-r", "postgresql://u:se#cret@/nodb?host=/nonexistent", "get", "A"}, {}, 1},
        {"'/' in the password", {"-r", "postgresql://u:se/cret@/nodb?host=/nonexistent", "get", "A"}, {}, 1},
        {"'?' in the password", {"-r", "postgresql://u:se?cret@/nodb?host=/nonexistent", "get", "A"}, {}, 1},
        {"--repository=", {"--repository=postgresql:///nodb?host=/nonexistent&password=secret", "get", "A"}, {}, 1},
        {"both sides of a copy",
         {"copy", "postgresql://u:secret@/a?host=/nonexistent", "postgresql://u:secret@/b?host=/nonexistent"},
         {},
         1},
        {"no password", {"-r", "postgresql://u@/nodb?host=/nonexistent", "get", "A"}, {}, 0},
        {"in TEVO_REPOSITORY", {"get", "A"}, std::string("postgresql://u:secret@/nodb?host=/nonexistent"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.repository = c.repository;
        const RunResult result = RunTool(c.args, options);
        EXPECT_NE(0, result.exitCode) << Describe(result);
        std::size_t warnings = 0;
        for (std::size_t at = result.err.find("~/.pgpass"); at != std::string::npos;
             at = result.err.find("~/.pgpass", at + 1))
            ++warnings;
        EXPECT_EQ(static_cast<std::size_t>(c.warnings), warnings) << result.err;
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("cret")));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("\"se\"")));
#if defined(TEVO_POSTGRESQL)
        // The store's cause follows the tool's own line (a build without the
        // server engine has none to give).
        EXPECT_THAT(result.err, HasSubstr("\ntevo-repo: postgresql://"));
#endif
    }
}

TEST_F(CopyTest, ServerUrisAreShownWithoutTheirPassword) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int exitCode;  // kFails: any but 0; kAny: whatever the store makes of it
        std::string errHas;
    };
    constexpr int kFails = -1;
    constexpr int kAny = -2;
    const std::string key = Key("k", "pass");
    const std::vector<Case> cases = {
        {"copy to a server", {"copy", from, kServerUri}, kFails, "postgresql://u@/nodb?host=/nonexistent"},
        {"copy from a server", {"copy", kServerUri, to}, kAny, ""},
        {"get on a server", {"-r", kServerUri, "get", "A"}, kFails, ""},
        {"a key for a server",
         {"-r", kServerUri, "--key-file", key, "get", "A"},
         2,
         "encryption is for repository files"},
        {"a key for TO on a server",
         {"copy", "--to-key-file", key, from, kServerUri},
         2,
         "encryption is for repository files"},
        {"a key for FROM on a server",
         {"--key-file", key, "copy", kServerUri, to},
         2,
         "encryption is for repository files"},
        {"rekey of a server store", {"-r", kServerUri, "rekey", "--decrypt"}, 2, "rekey is for repository files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = RunTool(c.args);
        if (c.exitCode == kFails) {
            EXPECT_NE(0, result.exitCode) << Describe(result);
        } else if (c.exitCode != kAny) {
            EXPECT_EQ(c.exitCode, result.exitCode) << Describe(result);
        }
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("secret")));
    }
}

#if defined(TEVO_POSTGRESQL)
// A new, empty database on the server under test (TEVO_TEST_STORE_URI, see
// scripts/postgres-server); its URI. Empty when no server is under test.
std::string FreshServerDatabase() {
    const char* base = std::getenv("TEVO_TEST_STORE_URI");
    if (base == nullptr || *base == '\0') return "";
    const std::string uri = base;
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) return "";
    // A name of our own making, never from input.
    const std::string name = "tevo_tool_copy_" + std::to_string(::getpid());
    std::unique_ptr<PGresult, decltype(&PQclear)> made(PQexec(conn.get(), ("CREATE DATABASE " + name).c_str()),
                                                       &PQclear);
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) return "";
    // postgresql:///DB?host=...: the database is the path of the URI.
    const std::size_t path = uri.find('/', uri.find("://") + 3);
    const std::size_t query = uri.find('?');
    return uri.substr(0, path) + "/" + name + (query == std::string::npos ? "" : uri.substr(query));
}

// File -> server -> file keeps every byte, as export and dump show.
TEST_F(CopyTest, OnServerAFileCopiedToAServerAndBackIsTheSame) {
    const std::string server = FreshServerDatabase();
    if (server.empty()) GTEST_SKIP() << "no PostgreSQL server under test (TEVO_TEST_STORE_URI)";
    const std::string back = dir.File("back.db");
    Succeeds({"copy", from, server});
    EXPECT_EQ(ExportOf(server), ExportOf(from));
    EXPECT_EQ(DumpOf(server), DumpOf(from));
    Succeeds({"copy", server, back});
    EXPECT_EQ(ExportOf(back), ExportOf(from));
    EXPECT_EQ(DumpOf(back), DumpOf(from));
    // The tool's other commands work on the server as on a file.
    EXPECT_EQ(Succeeds({"-r", server, "get", "TV200-E101"}), Succeeds({"-r", from, "get", "TV200-E101"}));
    const RunResult again = RunTool({"copy", from, server});
    EXPECT_EQ(again.exitCode, 3) << Describe(again);
}
#endif

}  // namespace
}  // namespace tevo::test
