// NameFilter.h - a filter of fixed size over the names an import has read: it
// tells for certain that a name was not added before, and for the rest says
// only "perhaps" (a Bloom filter: a few bits per name, set at places drawn
// from the name's hash). It takes the same memory for any number of names;
// the more names it holds, the more often a new one reads as "perhaps".
#ifndef TEVO_TOOL_CLI_NAMEFILTER_H
#define TEVO_TOOL_CLI_NAMEFILTER_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tevo::tool {

class NameFilter {
public:
    // A filter of 2^`bitsLog2` bits (4 MiB for the default).
    explicit NameFilter(unsigned bitsLog2 = 25);

    // Adds `name`; returns true when the filter may have held it already,
    // false when it certainly did not.
    bool Add(std::string_view name);

    // A number drawn from the name's hash, apart from the filter's places:
    // the same for the same name, spread evenly over the names.
    static std::uint32_t Spread(std::string_view name);

private:
    std::vector<std::uint64_t> m_words;
    std::uint64_t m_mask;  // of a bit's place
};

}  // namespace tevo::tool

#endif
