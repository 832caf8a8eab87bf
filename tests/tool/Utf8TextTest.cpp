// The tool's one UTF-8 decoder (text/Utf8Text.h), which display widths,
// search, suggestions, the manual page and the HTML export all read stored
// texts with: each well-formed sequence gives its code point and length,
// and each ill-formed byte is one replacement character of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/Utf8Text.h"

namespace tevo::tool {
namespace {

// The characters of `text` one after another, as DecodeUtf8 reads them.
std::vector<Utf8Character> Characters(const std::string& text) {
    std::vector<Utf8Character> characters;
    for (std::size_t at = 0; at < text.size();) {
        characters.push_back(DecodeUtf8(text, at));
        at += characters.back().length;
    }
    return characters;
}

TEST(Utf8TextTest, DecodesWellFormedSequencesAndReplacesEachIllFormedByte) {
    const struct {
        const char* label;
        std::string text;
        std::vector<Utf8Character> characters;
    } cases[] = {
        {"ASCII", "A~", {{U'A', 1}, {U'~', 1}}},
        {"NUL", std::string(1, '\0'), {{U'\0', 1}}},
        {"two bytes", "\xc3\xa9", {{U'\u00e9', 2}}},
        {"the last of two bytes", "\xdf\xbf", {{U'\u07ff', 2}}},
        {"three bytes", "\xe2\x80\xa6", {{U'\u2026', 3}}},
        {"three bytes past the surrogates", "\xee\x80\x80", {{U'\ue000', 3}}},
        {"four bytes", "\xf0\x9f\x98\x80", {{U'\U0001F600', 4}}},
        {"the last code point", "\xf4\x8f\xbf\xbf", {{U'\U0010FFFF', 4}}},
        {"overlong two bytes", "\xc0\xaf", {{U'\uFFFD', 1}, {U'\uFFFD', 1}}},
        {"overlong three bytes", "\xe0\x80\xaf", {{U'\uFFFD', 1}, {U'\uFFFD', 1}, {U'\uFFFD', 1}}},
        {"a surrogate", "\xed\xa0\x80", {{U'\uFFFD', 1}, {U'\uFFFD', 1}, {U'\uFFFD', 1}}},
        {"above U+10FFFF", "\xf4\x90\x80\x80", {{U'\uFFFD', 1}, {U'\uFFFD', 1}, {U'\uFFFD', 1}, {U'\uFFFD', 1}}},
        {"a stray continuation",
         "a\x80"
         "b",
         {{U'a', 1}, {U'\uFFFD', 1}, {U'b', 1}}},
        {"a sequence cut short at the end", "\xe2\x80", {{U'\uFFFD', 1}, {U'\uFFFD', 1}}},
        {"a sequence cut short by ASCII",
         "\xe2"
         "a",
         {{U'\uFFFD', 1}, {U'a', 1}}},
    };
    for (const auto& c : cases) {
        const std::vector<Utf8Character> got = Characters(c.text);
        ASSERT_EQ(got.size(), c.characters.size()) << c.label;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(static_cast<std::uint32_t>(got[i].codePoint),
                      static_cast<std::uint32_t>(c.characters[i].codePoint))
                << c.label << ", character " << i;
            EXPECT_EQ(got[i].length, c.characters[i].length) << c.label << ", character " << i;
        }
    }
}

}  // namespace
}  // namespace tevo::tool
