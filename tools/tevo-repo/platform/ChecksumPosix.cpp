#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/Checksum.h"

namespace tevo::tool {

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
    uLong value = crc;
    // zlib takes a length of an unsigned int: longer runs go in pieces.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), UINT_MAX);
        value = crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace tevo::tool
