/*
 * Turns record bytes into text for the HTML pages. Split walks the input once and hands each
 * piece, in order, to one of two callbacks; HtmlText and PlainText differ in what these append.
 * Shown characters arrive singly, neighbouring hidden bytes merged, so HtmlText opens one span per
 * run.
 */
#include "formats/HtmlText.h"

#include <functional>

#include "text/Escaping.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

bool AllowedInPage(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    if (c >= 0x7F && c <= 0x9F) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    // Catches the last two code points of each plane: 0x1FFFF & 0xFFFE gives 0xFFFE, so U+1FFFF is
    // refused.
    return (c & 0xFFFE) != 0xFFFE;
}

// Calls `shown` for each character that a page may hold and `hidden` for
// each longest run of bytes that it may not.
void Split(std::string_view text, const std::function<void(std::string_view)>& shown,
           const std::function<void(std::string_view)>& hidden) {
    std::size_t run = std::string_view::npos;  // where the current hidden run began
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, i);
        const bool show = length > 0 && AllowedInPage(Utf8CodePoint(text, i, length));
        // A byte that starts no well-formed sequence is stepped over alone, so the walk advances
        // and tries again at the next byte.
        const std::size_t step = length == 0 ? 1 : length;
        if (show) {
            if (run != std::string_view::npos) hidden(text.substr(run, i - run));
            run = std::string_view::npos;
            shown(text.substr(i, step));
        } else if (run == std::string_view::npos) {
            run = i;
        }
        i += step;
    }
    // A run reaching the end of the text has no shown character after it to flush it.
    if (run != std::string_view::npos) hidden(text.substr(run));
}

}  // namespace

std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Split(
        text,
        [&out](std::string_view character) {
            // One byte decides: a multi-byte character never starts with an ASCII byte, so it
            // reaches the default and is appended whole.
            switch (character[0]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += character;
            }
        },
        [&out](std::string_view bytes) {
            out += "<span class=\"bytes\">";
            AppendHexEscapes(out, bytes);
            out += "</span>";
        });
    return out;
}

std::string PlainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Split(
        text, [&out](std::string_view character) { out += character; },
        [&out](std::string_view bytes) { AppendHexEscapes(out, bytes); });
    return out;
}

}  // namespace tevo::tool
