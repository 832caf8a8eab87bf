// ServerUri.h - what the store does with a server's URI beyond the public
// calls of include/ServerUri.h: another database on the same server, and a
// message taken clean of the passwords of a URI.
#ifndef TEVO_CONFIG_SERVERURI_H
#define TEVO_CONFIG_SERVERURI_H

#include <string>

// The public header of the same name (this file's folder holds this one).
#include <ServerUri.h>

namespace tevo::config {

// `uri` naming the database `database` on the same server, with the same
// parameters: its path replaced. Empty when `uri` is not a server's.
std::string WithDatabase(const std::string& uri, const std::string& database);

// `message` (a server's or its client library's text) with `connection`
// shown as ConfigRedactedUri shows it, and every password that `connection`
// may hold (as typed and percent-decoded) replaced by "***": for a message
// that quotes a part of the URI it was given.
std::string WithoutPasswords(const std::string& message, const std::string& connection);

}  // namespace tevo::config

#endif
