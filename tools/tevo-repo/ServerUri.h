// ServerUri.h - repositories on a database server, named by a URI in place
// of a file path: how the tool tells one from a file, and how it shows one
// without its password.
#ifndef TEVO_TOOL_SERVERURI_H
#define TEVO_TOOL_SERVERURI_H

#include <string>
#include <string_view>

namespace tevo::tool {

// True when `path` names a store on a database server: it starts with
// "postgresql://" or "postgres://", the scheme in any case, as the store
// tells them apart. Anything else, also a file path that holds "://" elsewhere, is a
// repository file.
bool IsServerUri(std::string_view path);

// `path` as it may be shown: for a server URI, without the password of its
// user part ("postgresql://user:secret@host/db" becomes
// "postgresql://user@host/db") and without any "password" query parameter
// (its name percent-decoded, so that an encoded name goes too); anything
// else as it is. The user part ends at the last '@' before the query, so
// that a password that holds '@' or '/' unencoded is removed whole.
std::string RedactedUri(std::string_view path);

}  // namespace tevo::tool

#endif
