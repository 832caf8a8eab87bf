#include "cli/NameFilter.h"

#include <algorithm>

#include "text/Fnv1aHash.h"

namespace tevo::tool {

namespace {

// Bits set per name: with the default size and a million names, about one
// new name in 20,000 reads as "perhaps".
constexpr int kProbes = 5;

// Mixes every bit of `x` into every bit of the result (the finaliser of
// SplitMix64), so that the places drawn from a weak hash's nearby values
// lie far apart.
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

NameFilter::NameFilter(unsigned bitsLog2)
    : m_words(std::max<std::size_t>(1, (std::size_t{1} << bitsLog2) / 64)),
      m_mask((std::uint64_t{1} << bitsLog2) - 1) {}

bool NameFilter::Add(std::string_view name) {
    // The places are h1 + i * h2 (two hashes do the work of kProbes).
    const std::uint64_t hash = Fnv1a64(name);
    const std::uint64_t h1 = Mix(hash);
    const std::uint64_t h2 = Mix(hash ^ 0x9e3779b97f4a7c15ULL) | 1;
    bool held = true;
    for (int i = 0; i < kProbes; ++i) {
        const std::uint64_t place = (h1 + static_cast<std::uint64_t>(i) * h2) & m_mask;
        std::uint64_t& word = m_words[static_cast<std::size_t>(place >> 6)];
        const std::uint64_t bit = std::uint64_t{1} << (place & 63);
        if ((word & bit) == 0) {
            held = false;
            word |= bit;
        }
    }
    return held;
}

std::uint32_t NameFilter::Spread(std::string_view name) {
    return static_cast<std::uint32_t>(Mix(Fnv1a64(name) ^ 0x632be59bd9b4e019ULL) >> 32);
}

}  // namespace tevo::tool
