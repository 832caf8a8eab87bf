#include "formats/JsonArrayWriter.h"

#include <string>
#include <utility>

namespace tevo::tool {

JsonArrayWriter::JsonArrayWriter(Sink sink, int depth)
    : m_sink(std::move(sink)), m_indent(static_cast<std::size_t>(2 * depth), ' ') {}

bool JsonArrayWriter::Add(const nlohmann::ordered_json& element) {
    if (!m_open) return false;
    // A JSON text holds no raw line break inside a string, so every one in
    // the element's text starts a line that takes the array's indentation.
    const std::string inner = m_indent + "  ";
    std::string text = m_any ? ",\n" + inner : "[\n" + inner;
    const std::string dumped = element.dump(2);
    text.reserve(text.size() + dumped.size());
    for (const char ch : dumped) {
        text.push_back(ch);
        if (ch == '\n') text += inner;
    }
    m_any = true;
    return m_open = m_sink(text);
}

bool JsonArrayWriter::Finish() {
    if (!m_open) return false;
    return m_open = m_sink(m_any ? "\n" + m_indent + "]" : std::string("[]"));
}

}  // namespace tevo::tool
