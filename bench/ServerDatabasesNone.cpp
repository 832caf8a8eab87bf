// A build without the store's server engine: there is no server to compare.
#include "ServerDatabases.h"

namespace tevo::bench {

namespace {

bool NoServer(std::string& error) {
    error = "no server: this build has no PostgreSQL engine (TEVO_POSTGRESQL is OFF)";
    return false;
}

}  // namespace

bool HaveServer() { return false; }
std::string ServerDatabaseUri(const std::string&) { return std::string(); }
bool CreateServerDatabase(const std::string&, const std::string&, std::string& error) { return NoServer(error); }
bool DropServerDatabase(const std::string&, std::string& error) { return NoServer(error); }
bool RenameServerDatabase(const std::string&, const std::string&, std::string& error) { return NoServer(error); }
std::function<bool()> ServerRoundTrip(std::string& error) {
    NoServer(error);
    return nullptr;
}

}  // namespace tevo::bench
