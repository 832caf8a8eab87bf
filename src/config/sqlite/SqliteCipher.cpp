#include "config/sqlite/SqliteCipher.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>

#include "ConfigSecret.h"
#include "config/sqlite/SqliteResults.h"

namespace tevo::config {

namespace {

// Constants of the format: a file written under a key opens only with the
// same cipher and parameters.
// AEGIS-256 rather than the library's default ChaCha20-Poly1305: both
// authenticate every page, but AEGIS runs on the AES instructions of the
// processor, and a durable write costs about 1.05 times a plain one instead
// of 1.3 to 1.45 (measured beside each other; see bench/README.md).
constexpr const char* kCipher = "aegis";
constexpr int kAegis256 = 4;             // the library's number for AEGIS-256
constexpr int kArgon2Passes = 2;         // Argon2id time cost
constexpr int kArgon2MemoryKiB = 19456;  // Argon2id memory cost
constexpr int kArgon2Lanes = 1;          // Argon2id parallelism
constexpr const char* kRawKeyPrefix = "raw:";
constexpr const char* kCipherVfsPrefix = "multipleciphers";

}  // namespace

bool KeyRefused(const std::string& key) { return key.compare(0, std::strlen(kRawKeyPrefix), kRawKeyPrefix) == 0; }

#if defined(TEVO_BUNDLED_SQLITE)

bool CipherAvailable() { return true; }

long KeyConnection(sqlite3* db, const CSecret& key) {
    // The cipher is a layer of the file system (a VFS shim) under SQLite:
    // a connection opened through any other layer would read and write the
    // file in the clear, so it is not keyed at all.
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || vfs == nullptr ||
        vfs->zName == nullptr || std::strncmp(vfs->zName, kCipherVfsPrefix, std::strlen(kCipherVfsPrefix)) != 0) {
        return CONFIG_UNSUPPORTED;
    }
    const int cipher = sqlite3mc_cipher_index(kCipher);
    if (cipher <= 0 || sqlite3mc_config(db, "cipher", cipher) != cipher ||
        sqlite3mc_config_cipher(db, kCipher, "algorithm", kAegis256) != kAegis256 ||
        sqlite3mc_config_cipher(db, kCipher, "tcost", kArgon2Passes) != kArgon2Passes ||
        sqlite3mc_config_cipher(db, kCipher, "mcost", kArgon2MemoryKiB) != kArgon2MemoryKiB ||
        sqlite3mc_config_cipher(db, kCipher, "pcost", kArgon2Lanes) != kArgon2Lanes) {
        return CONFIG_UNSUPPORTED;
    }
    if (key.Size() > static_cast<std::size_t>(INT_MAX)) return CONFIG_UNSUPPORTED;
    return FromSqlite(sqlite3_key_v2(db, "main", key.Data(), static_cast<int>(key.Size())));
}

#else

bool CipherAvailable() { return false; }

long KeyConnection(sqlite3*, const CSecret&) { return CONFIG_UNSUPPORTED; }

#endif

}  // namespace tevo::config
