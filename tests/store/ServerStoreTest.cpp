// What only the server engine has: a database whose schema is another
// application's, roles that may only read, a server restarted under running
// operations, passwords in the URI. The tests that need a server run with
// TEVO_TEST_STORE_URI set (scripts/postgres-server run) and skip without it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "config/ServerUri.h"
#include "store/StoreTestSupport.h"
#include "support/TestStore.h"

#if defined(TEVO_POSTGRESQL)
#include "config/server/PgSchema.h"
#include "config/server/PgStore.h"
#endif

namespace {

using store_test::ExpectEveryCallReports;

TEST(ServerStoreUri, OnlyAPostgresqlSchemeNamesAServer) {
    for (const char* server : {"postgresql://h/db", "postgres://h/db", "PostgreSQL:///db?host=/tmp"}) {
        EXPECT_TRUE(ConfigIsServerUri(server)) << server;
    }
    for (const char* file : {"postgresql:db", "postgres:/h/db", "postgresql.db", "dir/postgresql://x", "",
                             "file:postgresql://h", " postgresql://h/db"}) {
        EXPECT_FALSE(ConfigIsServerUri(file)) << file;
    }
}

TEST(ServerStoreUri, APasswordIsNeverShown) {
    struct Case {
        const char* uri;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://alice:s3cret@db.example:5433/kb", "postgresql://alice@db.example:5433/kb"},
        {"postgres://bob:pw@h/db?sslmode=verify-full", "postgres://bob@h/db?sslmode=verify-full"},
        {"postgresql://h/db?password=hunter2", "postgresql://h/db"},
        {"postgresql://h/db?sslmode=require&password=x&connect_timeout=3",
         "postgresql://h/db?sslmode=require&connect_timeout=3"},
        {"postgresql://h/db?pass%77ord=x", "postgresql://h/db"},
        {"POSTGRESQL://u:p@h", "POSTGRESQL://u@h"},
        {"postgresql://carol@h/db?passfile=/etc/pass", "postgresql://carol@h/db?passfile=/etc/pass"},
        {"postgresql:///db?host=/run/sock&user=u", "postgresql:///db?host=/run/sock&user=u"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, ConfigRedactedUri(c.uri)) << c.uri;
    }
    // Through the store: a server that cannot be reached, so nothing is
    // connected, and the path it keeps has no password.
    CConfigFile store;
    store.Initialize("postgresql://alice:s3cret@/kb?host=/nonexistent-tevo-socket&password=hunter2");
    EXPECT_EQ("postgresql://alice@/kb?host=/nonexistent-tevo-socket", store.Path());
    EXPECT_TRUE(ConfigFailed(store.Status()));
    std::string value;
    EXPECT_TRUE(ConfigFailed(store.ReadString("s", "k", "", value)));
    EXPECT_EQ(std::string::npos, store.Path().find("s3cret"));
}

TEST(ServerStoreUri, AnotherDatabaseKeepsTheServerAndTheParameters) {
    struct Case {
        const char* uri;
        const char* other;
    };
    const Case cases[] = {
        {"postgresql:///tevo_test?host=/tmp/s&user=u", "postgresql:///db?host=/tmp/s&user=u"},
        {"postgres://h:5432/kb", "postgres://h:5432/db"},
        {"postgresql://h", "postgresql://h/db"},
        {"PostgreSQL://h?sslmode=require", "PostgreSQL://h/db?sslmode=require"},
        {"kb.db", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.other, tevo::config::WithDatabase(c.uri, "db")) << c.uri;
    }
}

TEST(ServerStoreUri, AKeyWithAServerIsRefused) {
    CCryptConfigFile store;
    store.Initialize("postgresql://alice:s3cret@/kb?host=/nonexistent-tevo-socket", "secret");
    ExpectEveryCallReports(store, CONFIG_UNSUPPORTED);
    EXPECT_EQ("postgresql://alice@/kb?host=/nonexistent-tevo-socket", store.Path());
}

#if !defined(TEVO_POSTGRESQL)
TEST(ServerStoreUri, ABuildWithoutTheServerEngineRefusesEveryCall) {
    CConfigFile store;
    store.Initialize("postgresql://u:p@/kb?host=/nonexistent-tevo-socket");
    ExpectEveryCallReports(store, CONFIG_UNSUPPORTED);
    EXPECT_EQ("postgresql://u@/kb?host=/nonexistent-tevo-socket", store.Path());
}
#else

using tevo::test::FreshDatabase;
using tevo::test::ServerExec;
using tevo::test::ServerQueryInt;
using tevo::test::ServerUnderTest;

#define SKIP_WITHOUT_SERVER() \
    if (ServerUnderTest().empty()) GTEST_SKIP() << "no server: TEVO_TEST_STORE_URI is not set"

TEST(ServerStore, AMissingSchemaReadsAsAnEmptyStoreAndTheFirstWriteMakesIt) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    CConfigFile store;
    store.Initialize(uri);
    EXPECT_EQ(CONFIG_OK, store.Status());
    std::string value;
    EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("s", "k", "d", value));
    std::vector<std::string> names;
    EXPECT_EQ(CONFIG_OK, store.ReadSections(names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(CONFIG_NOT_FOUND, store.EraseSection("s"));
    EXPECT_EQ(CONFIG_NOT_FOUND, store.UpdateFile());
    const char* schemas = "SELECT count(*) FROM pg_namespace WHERE nspname = 'tevo_repository'";
    EXPECT_EQ(0, ServerQueryInt(uri, schemas)) << "a read or a removal made the schema";
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));
    EXPECT_EQ(1, ServerQueryInt(uri, schemas));
    EXPECT_EQ(CONFIG_OK, store.UpdateFile());
    EXPECT_EQ(1, ServerQueryInt(uri,
                                "SELECT count(*) FROM tevo_repository.meta"
                                " WHERE name = 'application' AND value = 'tevo-repository'"));
}

// The store on a server keeps no change count, and says so without failing
// the transaction around the question, before its schema exists and after.
TEST(ServerStore, KeepsNoChangeCountAndSaysSoWithoutFailingATransaction) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    CConfigFile store;
    store.Initialize(uri);
    for (const bool schemaMade : {false, true}) {
        SCOPED_TRACE(schemaMade ? "with its schema" : "before its schema");
        std::int64_t count = -7;
        EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count));
        EXPECT_EQ(-7, count);
        EXPECT_NE("", store.LastFailure());
        for (const bool write : {false, true}) {
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(write));
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count));
            if (write) {
                EXPECT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));
            }
            EXPECT_EQ(CONFIG_OK, store.EndTransaction(true)) << (write ? "write" : "read");
        }
        EXPECT_EQ(-7, count);
    }
    std::string value;
    EXPECT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    EXPECT_EQ("v", value);
}

TEST(ServerStore, ASchemaThatIsNotOursIsNeverWritten) {
    SKIP_WITHOUT_SERVER();
    struct Case {
        const char* label;
        std::string make;  // fixed SQL that lays the schema out
    };
    const std::string ours = tevo::config::kPgSchemaSql;
    const Case cases[] = {
        {"another application's table",
         "CREATE SCHEMA tevo_repository;"
         "CREATE TABLE tevo_repository.sections (id int, label text);"
         "INSERT INTO tevo_repository.sections VALUES (1, 'theirs')"},
        {"our tables and one more", ours + ";CREATE TABLE tevo_repository.extra (x int)"},
        {"another application's marker", ours + ";UPDATE tevo_repository.meta SET value = 'other' WHERE name = "
                                                "'application'"},
        {"a newer format", ours + ";UPDATE tevo_repository.meta SET value = '2' WHERE name = 'format'"},
        {"no marker", ours + ";DELETE FROM tevo_repository.meta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string uri = FreshDatabase();
        ServerExec(uri, c.make);
        const char* census =
            "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = 'tevo_repository') * 1000 + (SELECT count(*) FROM tevo_repository.sections)";
        const long long before = ServerQueryInt(uri, census);
        CConfigFile store;
        store.Initialize(uri);
        ExpectEveryCallReports(store, CONFIG_FORMAT);
        EXPECT_EQ(before, ServerQueryInt(uri, census));
    }

    // Made foreign by another tool while a store has it open: the next write
    // notices, writes nothing, and from then on every call says so.
    const std::string uri = FreshDatabase();
    CConfigFile store;
    store.Initialize(uri);
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));
    ServerExec(uri, "UPDATE tevo_repository.meta SET value = '2' WHERE name = 'format'");
    EXPECT_EQ(CONFIG_FORMAT, store.WriteString("s", "k", "changed"));
    ExpectEveryCallReports(store, CONFIG_FORMAT);
    EXPECT_EQ(1, ServerQueryInt(uri, "SELECT count(*) FROM tevo_repository.entries WHERE value = 'v'"));
}

TEST(ServerStore, ARoleThatMayOnlyReadReadsAndGetsReadOnlyOnWrites) {
    SKIP_WITHOUT_SERVER();
    const std::string role = "tevo_reader_" + std::to_string(getpid());
    const std::string uri = FreshDatabase();
    {
        CConfigFile owner;
        owner.Initialize(uri);
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v"));
    }
    ServerExec(uri, "CREATE ROLE " + role + " LOGIN");
    ServerExec(uri, "GRANT USAGE ON SCHEMA tevo_repository TO " + role +
                        "; GRANT SELECT ON ALL TABLES IN SCHEMA tevo_repository TO " + role);
    CConfigFile reader;
    reader.Initialize(uri + "&user=" + role);
    std::string value;
    EXPECT_EQ(CONFIG_OK, reader.ReadString("s", "k", "", value));
    EXPECT_EQ("v", value);
    EXPECT_EQ(CONFIG_READ_ONLY, reader.WriteString("s", "k", "changed"));
    EXPECT_EQ(CONFIG_READ_ONLY, reader.DeleteKey("s", "k"));
    EXPECT_EQ(CONFIG_READ_ONLY, reader.EraseSection("s"));
    EXPECT_EQ(CONFIG_READ_ONLY, reader.BeginTransaction(true));
    EXPECT_EQ(CONFIG_READ_ONLY, reader.EndTransaction(true));
    EXPECT_EQ(CONFIG_OK, reader.ReadString("s", "k", "", value));
    EXPECT_EQ("v", value);

    // A role whose transactions are read-only, as on a standby.
    const std::string standby = role + "_ro";
    ServerExec(uri, "CREATE ROLE " + standby + " LOGIN");
    ServerExec(uri, "ALTER ROLE " + standby + " SET default_transaction_read_only = on");
    ServerExec(uri, "GRANT USAGE ON SCHEMA tevo_repository TO " + standby +
                        "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA tevo_repository TO " + standby +
                        "; GRANT USAGE ON ALL SEQUENCES IN SCHEMA tevo_repository TO " + standby);
    CConfigFile replica;
    replica.Initialize(uri + "&user=" + standby);
    EXPECT_EQ(CONFIG_OK, replica.ReadString("s", "k", "", value));
    EXPECT_EQ(CONFIG_READ_ONLY, replica.WriteString("s", "k", "changed"));
    EXPECT_EQ(CONFIG_READ_ONLY, replica.DeleteKey("s", "k"));
    EXPECT_EQ(CONFIG_OK, reader.ReadString("s", "k", "", value));
    EXPECT_EQ("v", value);

    // Nor may it make the schema in a database that has none (a role that
    // does not own the database may not create in it).
    const std::string empty = FreshDatabase();
    CConfigFile newcomer;
    newcomer.Initialize(empty + "&user=" + role);
    EXPECT_EQ(CONFIG_READ_ONLY, newcomer.WriteString("s", "k", "v"));
    EXPECT_EQ(0, ServerQueryInt(empty, "SELECT count(*) FROM pg_namespace WHERE nspname = 'tevo_repository'"));
}

TEST(ServerStore, AWriterHeldOffPastTheBusyTimeoutGetsBusyWhileReadsGoOn) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    CConfigFile holder;
    holder.Initialize(uri);
    ASSERT_EQ(CONFIG_OK, holder.WriteString("s", "k", "v"));
    ASSERT_EQ(CONFIG_OK, holder.BeginTransaction(true));
    ASSERT_EQ(CONFIG_OK, holder.WriteString("s", "k", "held"));

    CConfigFile other;
    other.Initialize(uri);
    other.SetBusyTimeout(100);
    EXPECT_EQ(CONFIG_BUSY, other.WriteString("s", "k", "mine"));
    EXPECT_EQ(CONFIG_BUSY, other.BeginTransaction(true));
    EXPECT_EQ(CONFIG_BUSY, other.EndTransaction(true));
    std::string value;
    EXPECT_EQ(CONFIG_OK, other.ReadString("s", "k", "", value));
    EXPECT_EQ("v", value) << "a reader saw a change not yet committed";

    ASSERT_EQ(CONFIG_OK, holder.EndTransaction(true));
    EXPECT_EQ(CONFIG_OK, other.WriteString("s", "k", "mine"));
    EXPECT_EQ(CONFIG_OK, holder.ReadString("s", "k", "", value));
    EXPECT_EQ("mine", value);
}

TEST(ServerStore, TheCacheKeepsToItsBudgetAndSeesOtherHostsWrites) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    constexpr std::size_t kBudget = 64 * 1024;
    const std::string big(8 * 1024, 'x');
    {
        CConfigFile writer;
        writer.Initialize(uri);
        ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
        for (int i = 0; i < 40; ++i) writer.WriteString("s" + std::to_string(i), "k", big);
        ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    }
    tevo::config::PgStore store;
    store.SetCacheBudget(kBudget);
    store.Bind(uri, "");
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(CONFIG_OK, store.ReadString("s" + std::to_string(i), "k", value));
        EXPECT_LE(store.CacheBytes(), kBudget) << i;
    }
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    EXPECT_GT(store.CacheBytes(), 0u);

    // Another host's commit drops what this one holds.
    ASSERT_EQ(CONFIG_OK, store.ReadString("s39", "k", value));
    CConfigFile other;
    other.Initialize(uri);
    ASSERT_EQ(CONFIG_OK, other.WriteString("s39", "k", "new"));
    ASSERT_EQ(CONFIG_OK, store.ReadString("s39", "k", value));
    EXPECT_EQ("new", value);
}

// What the cache holds costs one round trip per transaction, the check of
// the change counter; a section read for the first time, one more.
TEST(ServerStore, ReadsFromMemoryCostOneRoundTripPerTransaction) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    {
        CConfigFile writer;
        writer.Initialize(uri);
        ASSERT_EQ(CONFIG_OK, writer.WriteString("a", "k", "1"));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("b", "k", "2"));
    }
    tevo::config::PgStore store;
    store.Bind(uri, "");
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.ReadString("a", "k", value));
    ASSERT_EQ(CONFIG_OK, store.ReadString("b", "k", value));

    struct Case {
        const char* label;
        std::function<void()> reads;
        std::uint64_t roundTrips;
    };
    const Case cases[] = {
        {"a lone read", [&] { EXPECT_EQ(CONFIG_OK, store.ReadString("a", "k", value)); }, 1},
        {"a read transaction of four reads",
         [&] {
             EXPECT_EQ(CONFIG_OK, store.BeginTransaction(false));
             for (const char* section : {"a", "b", "a", "b"}) {
                 EXPECT_EQ(CONFIG_OK, store.ReadString(section, "k", value));
             }
             EXPECT_EQ(CONFIG_OK, store.EndTransaction(true));
         },
         1},
        {"a section not held yet", [&] { EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("c", "k", value)); }, 2},
        {"then held, though absent", [&] { EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("c", "k", value)); }, 1},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const std::uint64_t before = store.RoundTrips();
            c.reads();
            EXPECT_EQ(c.roundTrips, store.RoundTrips() - before) << c.label;
            if (c.roundTrips == 2) break;  // held from now on
        }
    }

    // Another host's commit: the check sees it, and the sections come again.
    CConfigFile other;
    other.Initialize(uri);
    ASSERT_EQ(CONFIG_OK, other.WriteString("a", "k", "changed"));
    const std::uint64_t before = store.RoundTrips();
    ASSERT_EQ(CONFIG_OK, store.ReadString("a", "k", value));
    EXPECT_EQ("changed", value);
    EXPECT_EQ(2u, store.RoundTrips() - before);
}

// Writes are sent without waiting for their answers: a write transaction
// costs its opening and its commit, however many keys it writes. A write
// the server refuses fails the transaction all the same, reported by the
// next call that waits and by EndTransaction, and nothing of it is kept.
TEST(ServerStore, WritesAreNotWaitedForAndARefusedOneFailsItsTransaction) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    tevo::config::PgStore store;
    store.Bind(uri, "");
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));
    std::uint64_t before = store.RoundTrips();
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k" + std::to_string(i), "v"));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    // 256 answers at most are left waiting.
    EXPECT_EQ(3u, store.RoundTrips() - before);
    before = store.RoundTrips();
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "lone"));
    EXPECT_EQ(2u, store.RoundTrips() - before);
    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection("s", keys));
    EXPECT_EQ(301u, keys.size());
    // Removals from what is held are answered from memory and not waited for.
    ASSERT_EQ(CONFIG_OK, store.WriteString("t", "k", "v"));
    for (int round = 0; round < 2; ++round) {
        // The first round prepares the statements on the connection; the
        // rollback lets go of what was held.
        std::vector<std::string> held;
        ASSERT_EQ(CONFIG_OK, store.ReadSection("s", held));
        ASSERT_EQ(CONFIG_OK, store.ReadSection("t", held));
        before = store.RoundTrips();
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        EXPECT_EQ(CONFIG_OK, store.DeleteKey("s", "k7"));
        EXPECT_EQ(CONFIG_NOT_FOUND, store.DeleteKey("s", "k7"));
        EXPECT_EQ(CONFIG_OK, store.DeleteKey("t", "k"));
        EXPECT_EQ(CONFIG_NOT_FOUND, store.EraseSection("t"));
        EXPECT_EQ(CONFIG_OK, store.EraseSection("s"));
        EXPECT_EQ(CONFIG_NOT_FOUND, store.DeleteKey("s", "k8"));
        ASSERT_EQ(CONFIG_OK, store.EndTransaction(false));
    }
    EXPECT_EQ(2u, store.RoundTrips() - before);
    ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
    EXPECT_EQ(CONFIG_OK, store.DeleteKey("s", "k7"));
    EXPECT_EQ(CONFIG_OK, store.DeleteKey("t", "k"));
    ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    CConfigFile other;
    other.Initialize(uri);
    keys.clear();
    ASSERT_EQ(CONFIG_OK, other.ReadSection("s", keys));
    EXPECT_EQ(300u, keys.size());
    EXPECT_EQ(keys.end(), std::find(keys.begin(), keys.end(), "k7"));
    EXPECT_FALSE(other.SectionExists("t")) << "the section of the last key removed stays";
    EXPECT_EQ(0, ServerQueryInt(uri, "SELECT count(*) FROM tevo_repository.sections WHERE name = 't'"));

    // A role that may take the write lock but not add keys.
    const std::string role = "tevo_locker_" + std::to_string(getpid());
    ServerExec(uri, "CREATE ROLE " + role + " LOGIN");
    ServerExec(uri, "GRANT USAGE ON SCHEMA tevo_repository TO " + role +
                        "; GRANT SELECT ON ALL TABLES IN SCHEMA tevo_repository TO " + role +
                        "; GRANT UPDATE ON tevo_repository.clock TO " + role);
    const char* census = "SELECT count(*) FROM tevo_repository.entries";
    const long long stored = ServerQueryInt(uri, census);
    CConfigFile refused;
    refused.Initialize(uri + "&user=" + role);
    EXPECT_EQ(CONFIG_READ_ONLY, refused.WriteString("s", "new", "v"));

    ASSERT_EQ(CONFIG_OK, refused.BeginTransaction(true));
    EXPECT_EQ(CONFIG_OK, refused.WriteString("s", "new", "v")) << "waited for the answer";
    std::string value;
    EXPECT_EQ(CONFIG_READ_ONLY, refused.ReadString("other", "k", "", value));
    EXPECT_EQ(CONFIG_READ_ONLY, refused.WriteString("s", "more", "v"));
    EXPECT_EQ(CONFIG_READ_ONLY, refused.EndTransaction(true));

    ASSERT_EQ(CONFIG_OK, refused.BeginTransaction(true));
    EXPECT_EQ(CONFIG_OK, refused.WriteString("s", "new", "v"));
    EXPECT_EQ(CONFIG_READ_ONLY, refused.EndTransaction(true));
    EXPECT_EQ(stored, ServerQueryInt(uri, census));
    EXPECT_EQ(CONFIG_OK, refused.ReadString("s", "k", "", value));
    EXPECT_EQ("lone", value);
    EXPECT_EQ(CONFIG_NOT_FOUND, refused.ReadString("s", "new", "", value));

    // Rolled back by its caller before anything waited, on a connection
    // that has run nothing else: the rollback still reaches the server, and
    // the next call works.
    CConfigFile rolledBack;
    rolledBack.Initialize(uri + "&user=" + role);
    ASSERT_EQ(CONFIG_OK, rolledBack.BeginTransaction(true));
    EXPECT_EQ(CONFIG_OK, rolledBack.WriteString("s", "new", "v"));
    rolledBack.EndTransaction(false);
    EXPECT_EQ(CONFIG_OK, rolledBack.ReadString("s", "k", "", value));
    EXPECT_EQ("lone", value);
    EXPECT_EQ(stored, ServerQueryInt(uri, census));
}

// A caller walking the sections in first-write order (a listing) gets the
// ones that follow read with each miss: every section whole and in its
// order, in a few round trips, within the budget, and a write transaction
// sees its own changes among them.
TEST(ServerStore, WalkingSectionsInOrderReadsThemAheadWholeAndInOrder) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    constexpr int kSections = 600;
    auto name = [](int i) { return "s" + std::to_string(i); };
    {
        CConfigFile writer;
        writer.Initialize(uri);
        ASSERT_EQ(CONFIG_OK, writer.BeginTransaction(true));
        for (int i = 0; i < kSections; ++i) {
            // Keys whose order of writing is not their sorted order.
            writer.WriteString(name(i), "zeta", std::to_string(i));
            writer.WriteString(name(i), "alpha", std::string(200, 'x'));
            // Sections removed again below, which leave gaps in the ids.
            for (int j = 0; j < 10; ++j) writer.WriteString("gap" + std::to_string(i * 10 + j), "k", "v");
        }
        for (int j = 0; j < kSections * 10; ++j) writer.EraseSection("gap" + std::to_string(j));
        // Removed in the middle and made again at the end, with other keys.
        writer.EraseSection(name(300));
        writer.WriteString(name(300), "again", "1");
        ASSERT_EQ(CONFIG_OK, writer.EndTransaction(true));
    }
    for (const std::size_t budget : {std::size_t{32} << 20, std::size_t{64} << 10}) {
        SCOPED_TRACE(budget);
        tevo::config::PgStore store;
        store.SetCacheBudget(budget);
        store.Bind(uri, "");
        std::vector<std::string> names;
        ASSERT_EQ(CONFIG_OK, store.ReadSections(names));
        ASSERT_EQ(static_cast<std::size_t>(kSections), names.size());
        EXPECT_EQ(name(300), names.back());

        for (const bool write : {false, true}) {
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(write));
            if (write) {
                ASSERT_EQ(CONFIG_OK, store.WriteString(name(450), "mine", "2"));
            }
            const std::uint64_t before = store.RoundTrips();
            for (const std::string& section : names) {
                std::vector<std::string> keys;
                ASSERT_EQ(CONFIG_OK, store.ReadSection(section, keys)) << section;
                std::vector<std::string> expected = {"zeta", "alpha"};
                if (section == name(300)) expected = {"again"};
                if (write && section == name(450)) expected.push_back("mine");
                EXPECT_EQ(expected, keys) << section;
                EXPECT_LE(store.CacheBytes(), budget + 4096) << section;
            }
            EXPECT_LE(store.RoundTrips() - before, budget > (1u << 20) ? 12u : 200u);
            ASSERT_EQ(CONFIG_OK, store.EndTransaction(false));
        }
    }
}

// A deadlock with another application's transaction: the store's lone write
// waited first, so the server makes it the victim (40P01), and the store runs
// it again once the other transaction has gone instead of failing the call.
TEST(ServerStore, ALoneWriteThatLosesADeadlockRunsAgain) {
    SKIP_WITHOUT_SERVER();
    const std::string uri = FreshDatabase();
    CConfigFile store;
    store.Initialize(uri);
    ASSERT_EQ(CONFIG_OK, store.WriteString("s", "k", "v"));
    store.SetBusyTimeout(20000);

    std::unique_ptr<PGconn, decltype(&PQfinish)> other(PQconnectdb(uri.c_str()), &PQfinish);
    ASSERT_EQ(CONNECTION_OK, PQstatus(other.get()));
    auto exec = [&other](const char* sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(other.get(), sql), &PQclear);
        return PQresultStatus(result.get()) == PGRES_COMMAND_OK ? std::string()
                                                                : std::string(PQerrorMessage(other.get()));
    };
    // Held by the other transaction: the store's write gets the write lock,
    // then waits for these tables.
    ASSERT_EQ("", exec("BEGIN; LOCK TABLE tevo_repository.sections, tevo_repository.entries IN SHARE MODE"));

    long written = -1;
    std::thread writer([&] { written = store.WriteString("s", "k", "new"); });
    const char* waiting = "SELECT count(*) FROM pg_locks WHERE NOT granted";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ServerQueryInt(uri, waiting) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Now the other transaction asks for the write lock the store holds. The
    // store's backend, waiting longer, finds the cycle and gives up.
    const std::string locked = exec("LOCK TABLE tevo_repository.clock IN EXCLUSIVE MODE");
    EXPECT_EQ("", locked) << "the other transaction was the victim, so nothing was retried";
    exec("ROLLBACK");
    writer.join();

    EXPECT_EQ(CONFIG_OK, written);
    std::string value;
    EXPECT_EQ(CONFIG_OK, store.ReadString("s", "k", "", value));
    EXPECT_EQ("new", value);
    EXPECT_EQ(1, ServerQueryInt(uri, "SELECT count(*) FROM tevo_repository.entries"));
}

// Operations of three keys each, while the server restarts: each one is done
// whole or not at all, those that fail report a failure, and the store works
// again once the server is back.
TEST(ServerRestart, OperationsFailWholeAndTheStoreReconnects) {
    SKIP_WITHOUT_SERVER();
    const char* script = getenv("TEVO_TEST_SERVER_SCRIPT");
    const char* dir = getenv("TEVO_TEST_SERVER_DIR");
    if (!script || !dir) GTEST_SKIP() << "TEVO_TEST_SERVER_SCRIPT and TEVO_TEST_SERVER_DIR are not set";
    const std::string uri = FreshDatabase();
    CConfigFile store;
    store.Initialize(uri);
    std::atomic<bool> restarted{false};
    std::atomic<int> restartStatus{-1};
    const std::string command = std::string("'") + script + "' restart '" + dir + "'";
    std::thread restarter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        restartStatus = std::system(command.c_str());
        restarted = true;
    });
    std::vector<long> results;
    int doneAfter = 0;
    while (doneAfter < 20 && results.size() < 200000) {
        const std::string section = "op" + std::to_string(results.size());
        const std::string value = std::to_string(results.size());
        store.BeginTransaction(true);
        for (const char* key : {"a", "b", "c"}) store.WriteString(section, key, value);
        const long result = store.EndTransaction(true);
        results.push_back(result);
        if (result != CONFIG_OK) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (restarted && result == CONFIG_OK) ++doneAfter;
    }
    restarter.join();
    ASSERT_EQ(0, restartStatus.load());
    ASSERT_EQ(20, doneAfter) << "the store did not work again after the restart";
    int failed = 0;
    for (long result : results) {
        if (result != CONFIG_OK) {
            ++failed;
            EXPECT_GE(result, CONFIG_NOT_INITIALIZED);
        }
    }
    EXPECT_GT(failed, 0) << "no operation met the restart";

    CConfigFile check;
    check.Initialize(uri);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string section = "op" + std::to_string(i);
        std::vector<std::string> keys;
        const long listed = check.ReadSection(section, keys);
        if (results[i] == CONFIG_OK) {
            EXPECT_EQ(CONFIG_OK, listed) << section;
        }
        if (listed == CONFIG_OK) {
            EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), keys) << section << " was done in part";
        } else {
            EXPECT_EQ(CONFIG_NOT_FOUND, listed) << section;
        }
    }
}

#endif

}  // namespace
