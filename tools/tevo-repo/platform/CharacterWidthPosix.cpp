/*
 * Sorts a code point by its ICU general category first and by its East Asian width after that.
 */
#include "platform/CharacterWidth.h"

#include <unicode/uchar.h>

namespace tevo::tool {

std::size_t CharacterWidth(char32_t codePoint) {
    const auto c = static_cast<UChar32>(codePoint);
    // Some combining marks, such as U+3099, are also East Asian wide and would otherwise count as
    // 2.
    switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR: return 0;
    default: break;
    }
    const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace tevo::tool
