// ServerDatabases.h - the databases the benchmarks keep on a PostgreSQL
// server: one per generated knowledge base, and working copies made from
// them as templates, so that a run never changes what it generated.
//
// The server is the one $TEVO_BENCH_SERVER names (a connection URI of a
// database on it, for a role that may create databases; bench/run starts
// one). Without it there is no server to compare and every call here says so.
#ifndef TEVO_BENCH_SERVERDATABASES_H
#define TEVO_BENCH_SERVERDATABASES_H

#include <functional>
#include <string>

namespace tevo::bench {

// True when $TEVO_BENCH_SERVER names a server.
bool HaveServer();

// The URI of the database `name` on that server: $TEVO_BENCH_SERVER with
// its database replaced. Empty without a server.
std::string ServerDatabaseUri(const std::string& name);

// Creates the empty database `name`, or a copy of `from` when it is not
// empty (no one may be connected to `from`). Drops a database of that name
// first. Returns true, or false with `error` set.
bool CreateServerDatabase(const std::string& name, const std::string& from, std::string& error);

// Drops the database `name` if there is one (closing nobody's connection:
// the caller closes its own first). Returns true, or false with `error` set.
bool DropServerDatabase(const std::string& name, std::string& error);

// Renames the database `from` to `to`, dropping a database `to` first.
bool RenameServerDatabase(const std::string& from, const std::string& to, std::string& error);

// A connection to the server's base database that runs "SELECT 1" per call
// of the function returned: the price of one round trip. Null with `error`
// set when there is none.
std::function<bool()> ServerRoundTrip(std::string& error);

}  // namespace tevo::bench

#endif
