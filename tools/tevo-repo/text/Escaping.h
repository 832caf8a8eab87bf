// Escaping.h - stored texts (byte strings of any content) made safe to
// show: every byte that must not reach a terminal or a dump as it is, as
// \xHH.
#ifndef TEVO_TOOL_TEXT_ESCAPING_H
#define TEVO_TOOL_TEXT_ESCAPING_H

#include <string>
#include <string_view>

namespace tevo::tool {

// Appends each byte of `bytes` to `out` as \xHH (lowercase hex).
void AppendHexEscapes(std::string& out, std::string_view bytes);

// For the dump: every byte outside printable ASCII as \xHH (lowercase hex),
// the backslash as \\, everything else as it is.
std::string EscapeBytes(std::string_view text);

// For plain output: keeps printable ASCII, well-formed UTF-8 outside the
// control ranges, and newlines; a tab becomes a blank; every other byte (a
// control character, a byte of ill-formed UTF-8) becomes \xHH, so that no
// stored text can drive the terminal.
std::string Printable(std::string_view text);
// Appends Printable(text) to `out`.
void AppendPrintable(std::string& out, std::string_view text);

}  // namespace tevo::tool

#endif
