// SqlitePackedBody.h - the body of a small section in a file of format 2: its keys
// and values, in their order, in one blob.
//
// Each key and then its value is written as its length (an unsigned LEB128
// number: seven bits a byte, the lowest first, the high bit set on every byte
// but the last) and its bytes.
#ifndef TEVO_CONFIG_SQLITE_SQLITEPACKEDBODY_H
#define TEVO_CONFIG_SQLITE_SQLITEPACKEDBODY_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigFile.h"

namespace tevo::config {

// A section stays packed while it has at most this many keys and its body at
// most this many bytes; a larger one keeps one row per key, so that writing
// one key does not rewrite the others.
constexpr std::size_t kPackedKeys = 32;
constexpr std::size_t kPackedBytes = 16 * 1024;

// Appends one key and its value to `body`.
void PackEntry(std::string& body, const std::string& key, const std::string& value);

// How many bytes PackEntry adds for `key` and `value`.
std::size_t PackedSize(const std::string& key, const std::string& value);

// Splits `body` into its keys and values, in their order, into `entries`.
// Returns false (with `entries` empty) for bytes that no packing wrote: a
// length that runs past the end or overflows, or a key twice.
bool UnpackBody(const std::string& body, std::vector<std::pair<std::string, std::string>>& entries);
// The same as views of `body`'s bytes, without a copy.
bool UnpackBody(std::string_view body, std::vector<ConfigEntryView>& entries);

}  // namespace tevo::config

#endif
