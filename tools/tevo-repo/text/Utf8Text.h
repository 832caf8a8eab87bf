// Utf8Text.h - reading UTF-8 byte strings one character at a time: where a
// well-formed sequence ends and which code point it holds. Stored texts are
// byte strings of any content, so every caller must expect ill-formed bytes.
#ifndef TEVO_TOOL_TEXT_UTF8TEXT_H
#define TEVO_TOOL_TEXT_UTF8TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tevo::tool {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for
// ASCII), or 0 when the bytes there are not one: an overlong form, a
// surrogate, a code point above U+10FFFF, a stray or missing continuation.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `at`, as
// Utf8SequenceLength measured it (`length` from 1 to 4).
char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length);

// One character of a text: its code point and the bytes it takes.
struct Utf8Character {
    char32_t codePoint;
    std::size_t length;
};

// The character that starts at `at`; a byte of ill-formed UTF-8 counts as
// U+FFFD, the replacement character, one byte long.
Utf8Character DecodeUtf8(std::string_view text, std::size_t at);

// The code points of `text` into `points` (emptied first), ASCII letters
// lower-cased where `foldAscii`; a byte of ill-formed UTF-8 becomes a value
// outside Unicode of its own (0x110000 + the byte).
void Utf8CodePoints(std::string_view text, bool foldAscii, std::u32string& points);

}  // namespace tevo::tool

#endif
