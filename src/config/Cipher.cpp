#include "config/Cipher.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>

#include "ConfigFile.h"
#include "config/ResultCodes.h"

namespace tevo::config {

namespace {

// Constants of the format: a file written under a key opens only with the
// same cipher and parameters.
constexpr const char* kCipher = "chacha20";
constexpr int kKdfIterations = 64007;  // PBKDF2-SHA256 rounds
constexpr int kLegacy = 0;             // the cipher's current page layout
constexpr const char* kRawKeyPrefix = "raw:";
constexpr const char* kCipherVfsPrefix = "multipleciphers";

}  // namespace

bool KeyRefused(const std::string& key) {
    return key.compare(0, std::strlen(kRawKeyPrefix), kRawKeyPrefix) == 0;
}

void WipeKey(std::string& key) {
    volatile char* bytes = key.data();
    for (std::size_t i = 0; i < key.size(); ++i) bytes[i] = 0;
    key.clear();
}

#if defined(TEVO_BUNDLED_SQLITE)

bool CipherAvailable() { return true; }

long KeyConnection(sqlite3* db, const std::string& key) {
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
        sqlite3mc_config_cipher(db, kCipher, "kdf_iter", kKdfIterations) != kKdfIterations ||
        sqlite3mc_config_cipher(db, kCipher, "legacy", kLegacy) != kLegacy) {
        return CONFIG_UNSUPPORTED;
    }
    if (key.size() > static_cast<std::size_t>(INT_MAX)) return CONFIG_UNSUPPORTED;
    return FromSqlite(sqlite3_key_v2(db, "main", key.data(), static_cast<int>(key.size())));
}

#else

bool CipherAvailable() { return false; }

long KeyConnection(sqlite3*, const std::string&) { return CONFIG_UNSUPPORTED; }

#endif

}  // namespace tevo::config
