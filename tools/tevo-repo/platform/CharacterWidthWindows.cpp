// The Windows build has no Unicode character database: every code point
// counts as one column, as the console mostly shows it.
#include "platform/CharacterWidth.h"

namespace tevo::tool {

std::size_t CharacterWidth(char32_t) { return 1; }

}  // namespace tevo::tool
