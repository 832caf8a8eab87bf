// KindNames.h - the names of the error kinds, as the tool shows and reads
// them.
#ifndef TEVO_TOOL_TEXT_KINDNAMES_H
#define TEVO_TOOL_TEXT_KINDNAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tevo::tool {

// The name of an error kind ("hardware"), or its number for a kind that has
// no name.
std::string KindName(std::int32_t kind);

// Reads an error kind given by name (any case) or as a 32-bit number.
std::optional<std::int32_t> ParseKind(std::string_view text);

}  // namespace tevo::tool

#endif
