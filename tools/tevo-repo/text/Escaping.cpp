/*
 * Turns byte strings of any content into text fit for display, in one pass from left to right.
 * EscapeBytes leaves nothing but ASCII in its result, while AppendPrintable decodes UTF-8 and lets
 * well-formed characters through. Both hand the bytes they refuse to AppendHexEscapes, and
 * Printable is AppendPrintable on an empty string.
 */
#include "text/Escaping.h"

#include "text/Utf8Text.h"

namespace tevo::tool {

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        out += "\\x";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
}

std::string EscapeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Doubling the backslash keeps the dump unambiguous: a stored \x41 comes out as \\x41, not
        // as the escape of a byte.
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(text[i]);
        } else {
            AppendHexEscapes(out, text.substr(i, 1));
        }
    }
    return out;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(out, text);
    return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII, most of any text, goes in runs as it is.
        std::size_t run = i;
        while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F) ++run;
        // Bytes from 0x80 up end the run on every platform: as signed char they are negative, as
        // unsigned they are not below 0x7F.
        if (run > i) {
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out.push_back('\n');
            ++i;
            continue;
        }
        if (byte == '\t') {
            out.push_back(' ');
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        // C0 controls, DEL, and the C1 controls U+0080..U+009F (C2 80..C2 9F).
        const bool control = byte < 0x20 || byte == 0x7F ||
                             (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        // An ill-formed byte is escaped alone, so that the next byte may start a character; a C1
        // control such as C2 85 is escaped whole, as \xc2\x85.
        if (length == 0 || control) {
            const std::size_t bytes = length == 0 ? 1 : length;
            AppendHexEscapes(out, text.substr(i, bytes));
            i += bytes;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

}  // namespace tevo::tool
