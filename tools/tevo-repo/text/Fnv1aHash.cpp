/*
 * Folds each byte into a 64-bit state by xor, then multiplies modulo 2^64.
 */
#include "text/Fnv1aHash.h"

namespace tevo::tool {

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast a negative char would be sign-extended and change the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace tevo::tool
