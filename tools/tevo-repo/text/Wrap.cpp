/*
 * Each newline-separated paragraph is filled greedily: a word joins the current line if it fits
 * after one blank, otherwise that line is stored and the word begins another. Runs of blanks
 * therefore shrink to one, and those at the edges of a paragraph vanish.
 */
#include "text/Wrap.h"

#include <algorithm>
#include <utility>

namespace tevo::tool {

std::vector<std::string> Wrap(std::string_view text, std::size_t width, CharacterWidthFunction characterWidth) {
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t lineWidth = 0;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            if (paragraph[pos] == ' ') {
                ++pos;
                continue;
            }
            const std::size_t wordEnd = std::min(paragraph.find(' ', pos), paragraph.size());
            std::string_view word = paragraph.substr(pos, wordEnd - pos);
            pos = wordEnd;
            std::size_t wordWidth = DisplayWidth(word, characterWidth);
            // The joining blank counts too: at width 10, a line of 5 takes a word of 4 but not one
            // of 5.
            if (!line.empty() && lineWidth + 1 + wordWidth <= width) {
                line += ' ';
                line += word;
                lineWidth += 1 + wordWidth;
                continue;
            }
            if (!line.empty()) lines.push_back(std::move(line));
            // A moved-from string has unspecified content, so it is emptied before reuse.
            line.clear();
            // Each head must be non-empty or this loop would not end. The remainder stays open for
            // later words to join.
            while (wordWidth > width) {
                const std::string_view head = FittingPrefix(word, width, characterWidth, true);
                lines.emplace_back(head);
                word.remove_prefix(head.size());
                wordWidth = DisplayWidth(word, characterWidth);
            }
            line = std::string(word);
            lineWidth = wordWidth;
        }
        // Stored even when empty, so blank paragraphs survive: "a\n" gives "a" and "".
        lines.push_back(std::move(line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace tevo::tool
