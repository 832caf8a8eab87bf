// Checksum.h - the CRC-32 of bytes (the polynomial of zlib, PNG and
// Ethernet), by which the search index tells a damaged value from a sound
// one (ChecksumPosix.cpp: zlib; ChecksumWindows.cpp: the system's own).
#ifndef TEVO_TOOL_PLATFORM_CHECKSUM_H
#define TEVO_TOOL_PLATFORM_CHECKSUM_H

#include <cstdint>
#include <string_view>

namespace tevo::tool {

// The CRC-32 of the bytes that gave `crc` (0 for none) followed by `bytes`:
// Crc32(Crc32(0, a), b) is the CRC-32 of a and b in a row.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace tevo::tool

#endif
