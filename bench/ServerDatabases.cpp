/*
 * Builds the SQL that creates, copies, drops and renames benchmark databases, and runs it over
 * libpq. The three changing calls hand Run a function that makes their statements. Run opens a
 * fresh connection to the base database, quotes names through it, and closes it on return. The
 * round-trip probe instead keeps one connection open across calls. The server's URI is read from
 * the environment on each call, so no state is shared between them.
 */
#include "ServerDatabases.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "config/ServerUri.h"

namespace tevo::bench {

namespace {

std::string BaseUri() {
    // An unset variable and an empty one both give "", which the callers take as no server.
    const char* uri = std::getenv("TEVO_BENCH_SERVER");
    return uri ? uri : "";
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Connection Connect(const std::string& uri, std::string& error) {
    Connection conn(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied into the string before the return
        // frees conn.
        error = std::string("cannot connect to the benchmark server: ") + PQerrorMessage(conn.get());
        return Connection(nullptr, &PQfinish);
    }
    // "does not exist, skipping" and the like are not for the run's output.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// The database names are the benchmarks' own, yet quoted as identifiers all
// the same: CREATE and DROP DATABASE take no parameters.
std::string Quoted(PGconn* conn, const std::string& name) {
    std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeIdentifier(conn, name.data(), name.size()), &PQfreemem);
    return quoted ? quoted.get() : std::string();
}

// Runs each statement in turn on a connection to the base database (never
// one of those being created or dropped).
template <typename MakeSql>
bool Run(std::string& error, MakeSql make) {
    const std::string base = BaseUri();
    if (base.empty()) {
        error = "no server: TEVO_BENCH_SERVER is not set";
        return false;
    }
    Connection conn = Connect(base, error);
    if (!conn) return false;
    // Each statement gets its own PQexec: PostgreSQL refuses CREATE and DROP DATABASE inside a
    // transaction block, and several statements in one string would run as one transaction. The
    // first failure ends the loop, and what ran before it is not undone.
    for (const std::string& sql : make(conn.get())) {
        Result result(PQexec(conn.get(), sql.c_str()), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            error = std::string("benchmark server: ") + PQerrorMessage(conn.get());
            return false;
        }
    }
    return true;
}

}  // namespace

std::function<bool()> ServerRoundTrip(std::string& error) {
    const std::string base = BaseUri();
    if (base.empty()) {
        error = "no server: TEVO_BENCH_SERVER is not set";
        return nullptr;
    }
    // std::function needs a callable that can be copied, which a captured unique_ptr would
    // prevent. The shared_ptr takes over PQfinish as well, so the connection closes with the last
    // copy of the function.
    std::shared_ptr<PGconn> conn = Connect(base, error);
    if (!conn) return nullptr;
    return [conn] {
        Result result(PQexecParams(conn.get(), "SELECT 1", 0, nullptr, nullptr, nullptr, nullptr, 1), &PQclear);
        return PQresultStatus(result.get()) == PGRES_TUPLES_OK;
    };
}

bool HaveServer() { return !BaseUri().empty(); }

std::string ServerDatabaseUri(const std::string& name) { return config::WithDatabase(BaseUri(), name); }

bool CreateServerDatabase(const std::string& name, const std::string& from, std::string& error) {
    return Run(error, [&](PGconn* conn) {
        const std::string target = Quoted(conn, name);
        // For name "b" and from "a" the second statement is CREATE DATABASE "b" TEMPLATE "a".
        std::string create = "CREATE DATABASE " + target;
        if (!from.empty()) create += " TEMPLATE " + Quoted(conn, from);
        return std::vector<std::string>{"DROP DATABASE IF EXISTS " + target, create};
    });
}

bool DropServerDatabase(const std::string& name, std::string& error) {
    return Run(error,
               [&](PGconn* conn) { return std::vector<std::string>{"DROP DATABASE IF EXISTS " + Quoted(conn, name)}; });
}

bool RenameServerDatabase(const std::string& from, const std::string& to, std::string& error) {
    return Run(error, [&](PGconn* conn) {
        const std::string target = Quoted(conn, to);
        // The new name must be free before the rename. If the rename then fails, the old database
        // `to` is already gone; with `from` equal to `to`, the drop removes the source itself.
        return std::vector<std::string>{"DROP DATABASE IF EXISTS " + target,
                                        "ALTER DATABASE " + Quoted(conn, from) + " RENAME TO " + target};
    });
}

}  // namespace tevo::bench
