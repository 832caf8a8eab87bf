// TestStore.h - where a test keeps its store: a file in its temporary
// folder, or, when TEVO_TEST_STORE_URI names a PostgreSQL database (see
// scripts/postgres-server), a fresh database of its own on that server, so
// that the same tests run against both engines. Every test of the store and
// repository suites also runs on the server (tests/CMakeLists.txt), except
// those of a suite whose name ends in FileOnly: a test about files alone
// (damage, logs, encryption, the file system) belongs to such a suite.
#ifndef TEVO_TESTS_TESTSTORE_H
#define TEVO_TESTS_TESTSTORE_H

#include <stdlib.h>

#include <map>
#include <stdexcept>
#include <string>

#if defined(TEVO_POSTGRESQL)
#include <libpq-fe.h>

#include <memory>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#endif

#include "config/ServerUri.h"
#include "support/TempDir.h"

namespace tevo::test {

// The server database the tests run against; empty for files.
inline std::string ServerUnderTest() {
    const char* uri = getenv("TEVO_TEST_STORE_URI");
    return uri ? uri : "";
}

#if defined(TEVO_POSTGRESQL)
// Runs fixed SQL as the server's test user; throws on a failure.
inline void ServerExec(const std::string& uri, const std::string& sql) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error("cannot connect to the test server");
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn.get()));
    }
}

// The first column of the first row of fixed SQL, as a number.
inline long long ServerQueryInt(const std::string& uri, const std::string& sql) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error("cannot connect to the test server");
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) < 1) {
        throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn.get()));
    }
    return std::stoll(PQgetvalue(result.get(), 0, 0));
}

// A new, empty database on the server under test; its URI.
inline std::string FreshDatabase() {
    static int counter = 0;
    const std::string name = "tevo_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const std::string base = ServerUnderTest();
    ServerExec(base, "CREATE DATABASE " + name);
    const std::string uri = config::WithDatabase(base, name);
    if (uri.empty()) throw std::runtime_error("not a server URI: " + base);
    return uri;
}
#endif

// The store called `name` of the test that owns `dir`: dir.file(name), or the
// same fresh database for each call with that folder and name.
inline std::string StoreAt(const TempDir& dir, const std::string& name) {
#if defined(TEVO_POSTGRESQL)
    if (!ServerUnderTest().empty()) {
        static std::map<std::string, std::string> databases;
        std::string& uri = databases[dir.file(name)];
        if (uri.empty()) uri = FreshDatabase();
        return uri;
    }
#endif
    return dir.file(name);
}

}  // namespace tevo::test

#endif
