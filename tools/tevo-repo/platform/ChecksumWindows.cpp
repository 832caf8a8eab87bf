#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/Checksum.h"

// ntdll's CRC-32, the same as zlib's: the partial CRC of what came before,
// and the next bytes.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD partial, const BYTE* bytes, INT length);

namespace tevo::tool {

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
    DWORD value = crc;
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX);
        value = RtlComputeCrc32(value, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<INT>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace tevo::tool
