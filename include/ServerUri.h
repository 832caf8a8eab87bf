// ServerUri.h - how a repository path names a store on a PostgreSQL server,
// and how such a name is shown without its password. The store and the tool
// use these same calls, so that what one shows the other shows too.
#ifndef TEVO_SERVERURI_H
#define TEVO_SERVERURI_H

#include <string>

#include "ConfigFile.h"

// True when `path` starts with "postgresql://" or "postgres://" (the scheme
// in any case): a database on a PostgreSQL server, not a file. Anything
// else, also a file path that holds "://" further on, is a file.
TEVO_CONFIGFILE_API bool ConfigIsServerUri(const std::string& path);

// `path` as it may be shown, without any password in it:
// - a server URI without the password of its user part, also one typed with
//   '?', '#', '/', '@' or ':' in it unencoded (the user part is taken to end
//   at the last '@', and also where the server's client library ends it, at
//   the first '@'), and without any "password" query parameter (its name
//   read percent-decoded); "postgresql://u:secret@h/db?password=x&sslmode=
//   require" is shown as "postgresql://u@h/db?sslmode=require";
// - a key=value connection string ("host=h password='x y' dbname=db")
//   without its password keyword and value;
// - anything else (a file path) as it is.
// A URI whose password cannot be told from the rest may be shown with more
// cut than the password, never with less. The result differs from `path`
// exactly when something was taken out.
TEVO_CONFIGFILE_API std::string ConfigRedactedUri(const std::string& path);

#endif
