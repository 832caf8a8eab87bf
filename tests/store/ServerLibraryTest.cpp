// The server engine's libpq, loaded at run time (config/server/PgLibrary.h):
// a library that is not there, or one without libpq's functions, gives a
// cause and an empty table; the process's own libpq loads after that all the
// same, with every function, and its functions work. No server needed.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/server/PgLibrary.h"

namespace {

using tevo::config::PgFunctions;
using tevo::config::PgLibrary;

constexpr const char* kCause = "the server engine needs libpq and could not load it: ";

// How many functions of the table are set.
int SetFunctions(const PgFunctions& functions) {
    int set = 0;
#define TEVO_PG_COUNT(name) set += functions.name != nullptr ? 1 : 0;
    TEVO_PG_FUNCTIONS(TEVO_PG_COUNT)
#undef TEVO_PG_COUNT
    return set;
}

int TableSize() {
    int size = 0;
#define TEVO_PG_COUNT(name) ++size;
    TEVO_PG_FUNCTIONS(TEVO_PG_COUNT)
#undef TEVO_PG_COUNT
    return size;
}

TEST(ServerLibrary, ALibraryThatCannotServeGivesACauseAndNoFunctions) {
    struct Case {
        const char* label;
        const char* soname;
        const char* said;  // a part of the cause after kCause
    };
    const Case cases[] = {
        {"no such library", "libpq-not-installed.so.5", "libpq-not-installed.so.5"},
        {"no such file by its path", "/nonexistent/libpq.so.5", "/nonexistent/libpq.so.5"},
        // A library that loads but is not libpq: its first function is missing.
        {"not libpq", "libc.so.6", "PQclear"},
    };
    for (const Case& c : cases) {
        const PgLibrary library(c.soname);
        EXPECT_FALSE(library.Loaded()) << c.label;
        EXPECT_EQ(0, library.Failure().find(kCause)) << c.label << ": " << library.Failure();
        EXPECT_NE(std::string::npos, library.Failure().find(c.said, std::string(kCause).size()))
            << c.label << ": " << library.Failure();
        EXPECT_EQ(std::string::npos, library.Failure().find('\n')) << c.label;
        EXPECT_EQ(0, SetFunctions(library.Functions())) << c.label;
    }
}

TEST(ServerLibrary, TheProcessLibpqLoadsAfterAFailedAttemptWithEveryFunction) {
    const PgLibrary missing("libpq-not-installed.so.5");
    ASSERT_FALSE(missing.Loaded());

    const PgLibrary& libpq = tevo::config::Libpq();
    ASSERT_TRUE(libpq.Loaded()) << libpq.Failure();
    EXPECT_EQ("", libpq.Failure());
    EXPECT_EQ(TableSize(), SetFunctions(libpq.Functions()));
    // Loaded once per process: every call gives the same one.
    EXPECT_EQ(&libpq, &tevo::config::Libpq());
    EXPECT_EQ(&libpq.Functions(), &tevo::config::Pq());
}

TEST(ServerLibrary, TheLoadedFunctionsAreLibpqs) {
    const PgFunctions& pq = tevo::config::Pq();
    ASSERT_NE(nullptr, pq.PQconnectdbParams) << tevo::config::Libpq().Failure();
    // A socket folder that does not exist: libpq fails at once, in its own
    // words, without a server.
    const char* const keywords[] = {"host", "port", "connect_timeout", nullptr};
    const char* const values[] = {"/nonexistent-socket-folder", "1", "1", nullptr};
    const std::unique_ptr<PGconn, decltype(pq.PQfinish)> conn(pq.PQconnectdbParams(keywords, values, 0), pq.PQfinish);
    ASSERT_NE(nullptr, conn);
    EXPECT_EQ(CONNECTION_BAD, pq.PQstatus(conn.get()));
    const std::string said = pq.PQerrorMessage(conn.get());
    EXPECT_NE(std::string::npos, said.find("/nonexistent-socket-folder")) << said;
}

}  // namespace
