// Fnv1aHash.h - the 64-bit FNV-1a hash of a byte string: quick, and the same
// on every platform, for names that must be short and stable (the web
// site's file names) and for the import's filter of the names it has read.
#ifndef TEVO_TOOL_TEXT_FNV1AHASH_H
#define TEVO_TOOL_TEXT_FNV1AHASH_H

#include <cstdint>
#include <string_view>

namespace tevo::tool {

// The 64-bit FNV-1a hash of `bytes`.
std::uint64_t Fnv1a64(std::string_view bytes);

}  // namespace tevo::tool

#endif
