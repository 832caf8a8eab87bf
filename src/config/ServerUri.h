// ServerUri.h - how the store tells a server's address from a file's path,
// and how it shows such an address without the password in it.
#ifndef TEVO_CONFIG_SERVERURI_H
#define TEVO_CONFIG_SERVERURI_H

#include <string>

namespace tevo::config {

// True when `path` starts with "postgresql://" or "postgres://" (the scheme
// in any case): a database on a PostgreSQL server, not a file.
bool IsServerUri(const std::string& path);

// `uri` with any password taken out: the one after "user:" in the part
// before '@', and any "password" parameter of its query. Everything else
// stays as given.
std::string RedactedUri(const std::string& uri);

// `uri` naming the database `database` on the same server, with the same
// parameters: its path replaced. Empty when `uri` is not a server's.
std::string WithDatabase(const std::string& uri, const std::string& database);

}  // namespace tevo::config

#endif
