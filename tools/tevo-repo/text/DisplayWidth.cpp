/*
 * Measures text in terminal columns by decoding it one UTF-8 character at a time and adding up
 * what the given width function returns. TerminalRows measures line by line to count wrapped rows,
 * and FittingPrefix stops before the character that would go over the limit.
 */
#include "text/DisplayWidth.h"

#include "text/Utf8Text.h"

namespace tevo::tool {

std::size_t OneColumn(char32_t) { return 1; }

std::size_t TerminalRows(std::string_view text, std::size_t width, CharacterWidthFunction characterWidth) {
    if (width == 0) width = 1;
    std::size_t rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::size_t columns = DisplayWidth(text.substr(start, end - start), characterWidth);
        // Rounded up: at width 80, 81 columns give (81 + 79) / 80 = 2 rows.
        rows += columns == 0 ? 1 : (columns + width - 1) / width;
        // A line break that ends the text starts no further row: "a\n" is one row.
        start = end + 1;
    }
    return rows;
}

std::size_t DisplayWidth(std::string_view text, CharacterWidthFunction characterWidth) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character character = DecodeUtf8(text, i);
        columns += characterWidth(character.codePoint);
        i += character.length;
    }
    return columns;
}

std::string_view FittingPrefix(std::string_view text, std::size_t columns, CharacterWidthFunction characterWidth,
                               bool atLeastOne) {
    std::size_t i = 0;
    std::size_t used = 0;
    while (i < text.size()) {
        const Utf8Character character = DecodeUtf8(text, i);
        const std::size_t width = characterWidth(character.codePoint);
        // A character of width 0 still fits when the columns are used up, which keeps combining
        // marks with their base.
        if (used + width > columns && !(atLeastOne && i == 0)) break;
        used += width;
        i += character.length;
    }
    return text.substr(0, i);
}

}  // namespace tevo::tool
