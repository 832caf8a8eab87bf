/*
 * Maps error kinds to names and back through one table, in which a kind's number is its index. A
 * kind without a name is written in decimal, which ParseKind reads back, so that each 32-bit value
 * survives the round trip.
 */
#include "text/KindNames.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace tevo::tool {

namespace {

// The named error kinds, indexed by their value.
constexpr std::array<const char*, 6> kKindNames = {"unspecified",   "hardware",  "software",
                                                   "communication", "operation", "maintenance"};

}  // namespace

std::string KindName(std::int32_t kind) {
    if (kind >= 0 && static_cast<std::size_t>(kind) < kKindNames.size()) return kKindNames[kind];
    return std::to_string(kind);
}

std::optional<std::int32_t> ParseKind(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (lower == kKindNames[i]) return static_cast<std::int32_t>(i);
    // strtoll would read an empty text as 0 with nothing left over, which is a valid kind.
    if (lower.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(lower.c_str(), &end, 10);
    // The end pointer refuses trailing characters ("12x"), errno a long long overflow, and the
    // limits whatever the cast would change.
    if (errno != 0 || end != lower.c_str() + lower.size() || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace tevo::tool
