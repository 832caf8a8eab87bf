// ConfigSecret.h - keys and passphrases in memory, and the key file that
// gives one: wiping a string that held a secret, CSecret, ReadKeyFile.
// Included by ConfigFile.h.
#ifndef TEVO_CONFIGSECRET_H
#define TEVO_CONFIGSECRET_H

#include <cstddef>
#include <string>

#include "ConfigApi.h"
#include "ConfigResult.h"

// Overwrites the bytes of `text` with zeros, by a write that the compiler
// keeps although the string is about to be destroyed, and empties it. For
// every string that held a key or a passphrase.
TEVO_CONFIGFILE_API void WipeSecret(std::string& text);
// WipeSecret, for a wide string (the Windows console's text).
TEVO_CONFIGFILE_API void WipeSecret(std::wstring& text);

// A key or passphrase held in memory of its own: pages locked in memory where
// the system allows (so never written to swap; a refused lock is ignored),
// wiped whenever the bytes move or are given back. While the process holds a
// non-empty one it is not dumpable (on Linux, PR_SET_DUMPABLE 0), so that no
// core dump shows the key or what was read under it; it stays so for the
// rest of the process. Moves, never copies.
class TEVO_CONFIGFILE_API CSecret {
public:
    // The empty secret; holds no memory.
    CSecret() noexcept = default;
    // Takes the bytes of `text` and wipes `text` (WipeSecret).
    explicit CSecret(std::string& text);
    // A copy of the `size` bytes at `bytes`.
    CSecret(const char* bytes, std::size_t size);
    ~CSecret();
    CSecret(CSecret&& other) noexcept;
    CSecret& operator=(CSecret&& other) noexcept;
    CSecret(const CSecret&) = delete;
    CSecret& operator=(const CSecret&) = delete;

    // Appends one byte; a move to a larger block wipes the old one.
    void Append(char byte);
    // Wipes the bytes and gives the memory back; the secret is then empty.
    void Clear() noexcept;

    // The bytes (not terminated); a valid pointer also when empty.
    const char* Data() const noexcept;
    std::size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    // True when both hold the same bytes.
    bool operator==(const CSecret& other) const noexcept;
    bool operator!=(const CSecret& other) const noexcept { return !(*this == other); }

private:
    // Moves the bytes to a block of at least `capacity` bytes, wiping the old.
    void Grow(std::size_t capacity);

    char* m_bytes = nullptr;  // a block of m_capacity bytes of locked memory, or null
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Reads a passphrase from the key file at `keyFile`: its first line, without
// the line end. Returns CONFIG_OK with the passphrase in `key`;
// CONFIG_IO_ERROR when the file cannot be read; CONFIG_KEY when its first
// line is empty (a key file that gives no key is not taken to mean a plain
// file). `key` is emptied on a failure. The file is read without a buffer,
// so that no copy of the passphrase is left behind.
TEVO_CONFIGFILE_API long ReadKeyFile(const std::string& keyFile, CSecret& key);

// ReadKeyFile, into a string.
TEVO_CONFIGFILE_API long ReadKeyFile(const std::string& keyFile, std::string& key);

// The environment variable that names the repository's key file.
constexpr const char* kKeyFileVariable = "TEVO_REPOSITORY_KEY_FILE";

#endif
