/*
 * Utf8SequenceLength does all the checking, and Utf8CodePoint only gathers bits, so it relies on a
 * length from 1 to 4 measured at the same position. DecodeUtf8 and Utf8CodePoints make the two
 * calls in that order and count an ill-formed byte as one step, so a scan always moves forward.
 */
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    unsigned char low = 0x80;  // the range of the first continuation byte
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
    } else if (c == 0xE0) {
        extra = 2;
        low = 0xA0;  // no overlong forms
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        extra = 2;
    } else if (c == 0xED) {
        extra = 2;
        high = 0x9F;  // no surrogates
    } else if (c == 0xF0) {
        extra = 3;
        // A smaller second byte would be overlong: F0 8F BF BF would spell U+FFFF, which fits in
        // three bytes.
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        extra = 3;
    } else if (c == 0xF4) {
        extra = 3;
        high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // `at` must lie inside the text, so the subtraction cannot wrap. With extra = 2 and two bytes
    // left, the sequence is cut short and gives 0.
    if (text.size() - at <= extra) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k <= extra; ++k)
        if (!IsContinuation(byte(at + k))) return 0;
    return extra + 1;
}

char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1) return byte(0);
    // The mask strips the length marker from the lead byte. For E2 82 AC, 0x7F >> 3 is 0x0F, so
    // the code grows from 0x2 to 0x82 to 0x20AC.
    char32_t code = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
    return code;
}

Utf8Character DecodeUtf8(std::string_view text, std::size_t at) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return {U'\uFFFD', 1};
    return {Utf8CodePoint(text, at, length), length};
}

void Utf8CodePoints(std::string_view text, bool foldAscii, std::u32string& points) {
    points.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            // Different bad bytes stay distinct here, which U+FFFD would not allow: 0xFF becomes
            // 0x1100FF.
            points.push_back(0x110000u + byte);
            ++at;
            continue;
        }
        char32_t point = Utf8CodePoint(text, at, length);
        if (foldAscii && point >= U'A' && point <= U'Z') point += U'a' - U'A';
        points.push_back(point);
        at += length;
    }
}

}  // namespace tevo::tool
