#include "index/CheckedValues.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tevo::tool {

namespace {

constexpr std::size_t kCheckBytes = 4;

// zlib's CRC-32 of the bytes that gave `crc` (0 for none) followed by
// `bytes`. zlib takes a length of an unsigned int: longer runs go in pieces.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
    uLong value = crc;
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), UINT_MAX);
        value = crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(value);
}

// The check of a value: its section and key (each ended by a NUL, which
// neither holds) and its bytes.
std::uint32_t CheckOf(const std::string& section, const std::string& key, std::string_view value) {
    const std::string_view end("\0", 1);
    std::uint32_t crc = Crc32(0, section);
    crc = Crc32(crc, end);
    crc = Crc32(crc, key);
    crc = Crc32(crc, end);
    return Crc32(crc, value);
}

}  // namespace

long WriteChecked(CConfigFile& store, const std::string& section, const std::string& key, const std::string& value) {
    std::string stored;
    stored.reserve(value.size() + kCheckBytes);
    stored = value;
    const std::uint32_t check = CheckOf(section, key, value);
    // Least significant byte first, the same on every platform.
    for (std::size_t i = 0; i < kCheckBytes; ++i) stored += static_cast<char>((check >> (8 * i)) & 0xFF);
    return store.WriteString(section, key, stored);
}

Checked ReadChecked(CConfigFile& store, const std::string& section, const std::string& key, std::string& value) {
    const long rc = store.ReadString(section, key, "", value);
    if (rc == CONFIG_NOT_FOUND) {
        value.clear();
        return Checked::kMissing;
    }
    if (rc != CONFIG_OK || value.size() < kCheckBytes) return Checked::kDamaged;
    const std::size_t size = value.size() - kCheckBytes;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < kCheckBytes; ++i)
        stored |= std::uint32_t{static_cast<unsigned char>(value[size + i])} << (8 * i);
    if (stored != CheckOf(section, key, std::string_view(value).substr(0, size))) return Checked::kDamaged;
    value.resize(size);
    return Checked::kSound;
}

}  // namespace tevo::tool
