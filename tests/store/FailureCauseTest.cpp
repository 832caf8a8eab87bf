// LastFailure(): a failed call tells why, in the words of the system, of
// SQLite or of the server, never with a password; a call that succeeds
// leaves nothing to tell. The server cases run with TEVO_TEST_STORE_URI set
// (OnServer.Store) and skip without it.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

// The stream is a local, so its destructor flushes and closes the file before the function
// returns, and a store opened next sees every byte. Binary mode keeps line ends as given.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(StoreFailureCauseFileOnly, AFailedFileCallTellsWhyAndASucceedingOneTellsNothing) {
    TempDir dir;
    const std::string folder = dir.file("kb");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    WriteFile(dir.file("text.db"), "this is no database at all, just text that fills a page or so ......");
    // `cause` is looked for as a part of the message, not compared with the whole of it. The same
    // text file stands for two outcomes: without a key it gives CONFIG_FORMAT, with one
    // CONFIG_KEY, since the store then blames the key.
    const struct {
        const char* label;
        std::string path;
        std::string key;
        long code;
        std::string cause;
    } cases[] = {
        {"a folder", folder, "", CONFIG_IO_ERROR, "cannot open " + folder + ": Is a directory"},
        {"a file that is no database", dir.file("text.db"), "", CONFIG_FORMAT, "file is not a database"},
#if defined(TEVO_BUNDLED_SQLITE)
        {"a raw key", dir.file("new.db"), "raw:0011", CONFIG_UNSUPPORTED, "\"raw:\""},
        {"a key for a file that is no database", dir.file("text.db"), "secret", CONFIG_KEY,
         "the key does not open " + dir.file("text.db")},
#else
        {"a key where the build has no encryption", dir.file("new.db"), "secret", CONFIG_UNSUPPORTED, "no encryption"},
#endif
        {"an empty name", "", "", CONFIG_IO_ERROR, "name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CCryptConfigFile store;
        store.Initialize(c.path, c.key);
        // The cause is there straight after Initialize, before any read or write has been tried.
        EXPECT_NE(std::string::npos, store.LastFailure().find(c.cause)) << store.LastFailure();
        std::string value;
        EXPECT_EQ(c.code, store.ReadString("s", "k", "", value));
        EXPECT_NE(std::string::npos, store.LastFailure().find(c.cause)) << store.LastFailure();
        // Status() gives the same code as the failed read, and asking for it must not wipe the
        // cause, which is checked once more below.
        EXPECT_EQ(c.code, store.Status());
        EXPECT_NE(std::string::npos, store.LastFailure().find(c.cause)) << store.LastFailure();
    }

    // A missing file reads as empty: not found is no failure.
    CConfigFile fine;
    // Nothing creates fine.db before this read, so the lookup runs against a file that does not
    // exist.
    fine.Initialize(dir.file("fine.db"));
    std::string value;
    EXPECT_EQ(CONFIG_NOT_FOUND, fine.ReadString("s", "k", "", value));
    EXPECT_EQ("", fine.LastFailure());
    // A failure, then a call that succeeds: the cause goes with it.
    fine.Initialize(folder);
    // The same object now points at a folder, so there is a cause to lose; without this check the
    // empty string at the end would prove nothing.
    EXPECT_NE("", fine.LastFailure());
    fine.Initialize(dir.file("fine.db"));
    EXPECT_EQ(CONFIG_OK, fine.WriteString("s", "k", "v"));
    EXPECT_EQ("", fine.LastFailure());
}

TEST(StoreFailureCauseFileOnly, TheEndOfATransactionTellsWhyACallInItFailed) {
    TempDir dir;
    const std::string path = dir.file("kb.db");
    {
        CConfigFile writer;
        writer.Initialize(path);
        ASSERT_EQ(CONFIG_OK, writer.WriteString("s", "k", "v"));
    }
    CConfigFile store;
    store.Initialize(path);
    // `false` opens a read transaction, which is what makes the write below fail.
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
    EXPECT_EQ(CONFIG_UNSUPPORTED, store.WriteString("s", "k", "w"));
    const std::string cause = store.LastFailure();
    EXPECT_NE(std::string::npos, cause.find("read transaction")) << cause;
    // Even a commit reports the code of the call that failed inside, and the cause stays word for
    // word the same.
    EXPECT_EQ(CONFIG_UNSUPPORTED, store.EndTransaction(true));
    EXPECT_EQ(cause, store.LastFailure());
    std::string value;
    // The transaction is over despite its error code: the store reads again, and this success
    // clears the cause.
    EXPECT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    EXPECT_EQ("", store.LastFailure());
}

#if defined(TEVO_POSTGRESQL)
using tevo::test::FreshDatabase;
using tevo::test::ServerExec;
using tevo::test::ServerUnderTest;

// A server that is not there: no server needed for this one.
TEST(ServerStoreFailureCause, ARefusedConnectionTellsWhyWithoutThePassword) {
    CConfigFile store;
    // A host that starts with a slash is a socket directory to libpq, so no network is involved.
    // The password is given twice, once before the @ and once as a parameter, and both forms must
    // stay out of the message.
    store.Initialize("postgresql://alice:se#cret@/kb?host=/nonexistent-tevo-socket&password=hunter2");
    std::string value;
    EXPECT_EQ(CONFIG_IO_ERROR, store.ReadString("s", "k", "", value));
    const std::string cause = store.LastFailure();
    EXPECT_NE(std::string::npos, cause.find("/nonexistent-tevo-socket")) << cause;
    EXPECT_NE(std::string::npos, cause.find("No such file or directory")) << cause;
    // "cret" is what follows the # in "se#cret"; it catches a message that hides or cuts the
    // password only up to that character.
    for (const char* secret : {"se#cret", "cret", "hunter2"}) EXPECT_EQ(std::string::npos, cause.find(secret)) << cause;
}

TEST(ServerStoreFailureCause, TheServerSaysWhatWentWrong) {
    if (ServerUnderTest().empty()) GTEST_SKIP() << "no server: TEVO_TEST_STORE_URI is not set";
    const std::string uri = FreshDatabase();
    {
        // This row is needed later: the read inside the transaction expects CONFIG_OK for it.
        CConfigFile owner;
        owner.Initialize(uri);
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v"));
    }
    // Roles belong to the whole server, not to one database, so the process id keeps runs side by
    // side from clashing.
    const std::string role = "tevo_nobody_" + std::to_string(getpid());
    // LOGIN lets the role connect, so that its failure comes from the read and not from the
    // connection.
    ServerExec(uri, "CREATE ROLE " + role + " LOGIN");
    const struct {
        const char* label;
        std::string uri;
        long code;
        const char* cause;
    } cases[] = {
        {"a missing database", tevo::config::WithDatabase(uri, "tevo_no_such_database"), CONFIG_IO_ERROR,
         "\"tevo_no_such_database\" does not exist"},
        {"a role that may not read", uri + "&user=" + role, CONFIG_READ_ONLY, "permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CConfigFile store;
        store.Initialize(c.uri);
        std::string value;
        EXPECT_EQ(c.code, store.ReadString("s", "k", "", value));
        EXPECT_NE(std::string::npos, store.LastFailure().find(c.cause)) << store.LastFailure();
    }

    // A connection lost inside a transaction: the call that finds it gone
    // fails and says so.
    const std::string name = "tevo_lost_" + std::to_string(getpid());
    CConfigFile store;
    // The name marks this one session, so the terminate call below can pick it out of
    // pg_stat_activity. Appending with & relies on a URI that already has a query part.
    store.Initialize(uri + "&application_name=" + name);
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
    // Proves that the connection works inside the transaction before it is cut.
    ASSERT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    ServerExec(uri, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + name + "'");
    // A section not read before, so that the store has to ask the server. On a live connection the
    // answer would be CONFIG_NOT_FOUND, as nothing was written there.
    EXPECT_EQ(CONFIG_IO_ERROR, store.ReadString("other", "k", "", value));
    EXPECT_NE(std::string::npos, store.LastFailure().find("connection")) << store.LastFailure();
    // Ending the transaction fails too, even though it asks for no commit.
    EXPECT_EQ(CONFIG_IO_ERROR, store.EndTransaction(false));
    EXPECT_NE("", store.LastFailure());
}
#endif

}  // namespace
