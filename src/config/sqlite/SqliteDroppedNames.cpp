#include "config/sqlite/SqliteDroppedNames.h"

#include <functional>

namespace tevo::config {

namespace {

// Bits set per name: with the default budget's filter (2 MiB) and two
// million names, about one name in fifty reads as "perhaps".
constexpr int kProbes = 5;

// Mixes every bit of `x` into every bit of the result (the finaliser of
// SplitMix64).
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Calls `visit(place)` for the kProbes places of `name` of kind `tag`, while
// it returns true; the places are h1 + i * h2.
template <typename Visit>
void Places(std::int64_t tag, std::string_view name, std::uint64_t mask, Visit visit) {
    const std::uint64_t hash = std::hash<std::string_view>{}(name) ^ Mix(static_cast<std::uint64_t>(tag));
    const std::uint64_t h1 = Mix(hash);
    const std::uint64_t h2 = Mix(hash ^ 0x9e3779b97f4a7c15ULL) | 1;
    for (int i = 0; i < kProbes; ++i) {
        if (!visit((h1 + static_cast<std::uint64_t>(i) * h2) & mask)) return;
    }
}

}  // namespace

void SqliteDroppedNames::Add(std::int64_t tag, std::string_view name, std::size_t bytes) {
    if (m_words.empty()) {
        std::size_t size = 64;
        while (size * 2 <= bytes) size *= 2;
        m_words.assign(size / sizeof(std::uint64_t), 0);
        m_mask = static_cast<std::uint64_t>(size) * 8 - 1;
    }
    Places(tag, name, m_mask, [this](std::uint64_t place) {
        m_words[static_cast<std::size_t>(place >> 6)] |= std::uint64_t{1} << (place & 63);
        return true;
    });
}

bool SqliteDroppedNames::MayHold(std::int64_t tag, std::string_view name) const {
    if (m_words.empty()) return false;
    bool held = true;
    Places(tag, name, m_mask, [this, &held](std::uint64_t place) {
        held = (m_words[static_cast<std::size_t>(place >> 6)] & (std::uint64_t{1} << (place & 63))) != 0;
        return held;
    });
    return held;
}

void SqliteDroppedNames::Clear() { std::vector<std::uint64_t>().swap(m_words); }

}  // namespace tevo::config
