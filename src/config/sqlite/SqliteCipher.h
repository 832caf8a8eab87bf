// How a repository file is encrypted: the cipher and key derivation that the
// format pins, and how a connection is keyed. A key is a passphrase; every
// key goes through the key derivation (Argon2id, 2 passes over 19 MiB, with a
// salt kept in the file), and the cipher encrypts and authenticates every
// page of the file and of its log (AEGIS-256, on the processor's AES
// instructions where it has them).
#ifndef TEVO_CONFIG_SQLITE_SQLITECIPHER_H
#define TEVO_CONFIG_SQLITE_SQLITECIPHER_H

#include <string>

#include "ConfigSecret.h"

struct sqlite3;

namespace tevo::config {

// True when this build carries the cipher (the pinned SQLite); false in a
// build against the system SQLite, where keyed files are unsupported.
bool CipherAvailable();

// True for a key the store refuses: the cipher library reads a key that
// starts with "raw:" as key bytes that skip the key derivation.
bool KeyRefused(const std::string& key);

// Keys the connection `db`, opened a moment ago and not yet read, with
// `key`, and pins the cipher and its parameters. Returns CONFIG_OK;
// CONFIG_UNSUPPORTED when the build has no cipher or the connection's file
// system layer (VFS) is not the cipher's (then the file could be written in
// the clear); or another failure code. Whether the key opens the file shows
// at the first read.
long KeyConnection(sqlite3* db, const CSecret& key);

}  // namespace tevo::config

#endif
