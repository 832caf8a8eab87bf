// HtmlText.h - record texts (byte strings of any content) made fit for the
// pages of the HTML export.
//
// Shown as they are: well-formed UTF-8 apart from the characters HTML does
// not allow in a page (the C0 controls other than tab, newline and carriage
// return; DEL; the C1 controls U+0080..U+009F; the noncharacters U+FDD0..
// U+FDEF and U+xFFFE, U+xFFFF). Those, and every byte that is not part of
// well-formed UTF-8, are shown as their bytes, each as \xHH (lowercase hex).
#ifndef TEVO_TOOL_FORMATS_HTMLTEXT_H
#define TEVO_TOOL_FORMATS_HTMLTEXT_H

#include <string>
#include <string_view>

namespace tevo::tool {

// An HTML fragment for element content: '&', '<', '>', '"' and '\'' as
// character references, each run of bytes that cannot be shown as
// <span class="bytes">\xHH...</span>. Safe in element content only, never
// in an attribute or in <title>.
std::string HtmlText(std::string_view text);

// Well-formed UTF-8 that a page may hold, with the bytes that cannot be
// shown written as the text \xHH; not HTML-escaped (for {{ }} of the
// templates, which escapes it, and for JSON).
std::string PlainText(std::string_view text);

}  // namespace tevo::tool

#endif
