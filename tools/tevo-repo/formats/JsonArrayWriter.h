// JsonArrayWriter.h - a JSON array written element by element, for the
// listings and exports that walk a knowledge base of any size, laid out as
// ToText (KnowledgeBaseJson.h) lays out the whole array: two spaces of
// indentation per level.
#ifndef TEVO_TOOL_FORMATS_JSONARRAYWRITER_H
#define TEVO_TOOL_FORMATS_JSONARRAYWRITER_H

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tevo::tool {

class JsonArrayWriter {
public:
    // Takes text to print; returns false when nobody reads it any more.
    using Sink = std::function<bool(std::string_view)>;

    // An array that stands `depth` levels deep in its document (0: the
    // document itself); its opening bracket is written with the first
    // element or by Finish.
    explicit JsonArrayWriter(Sink sink, int depth = 0);

    // Writes one element. Returns false once the sink has refused text.
    bool Add(const nlohmann::ordered_json& element);
    // Writes the end of the array ("[]" for one without elements), without
    // a newline after it. Returns false when the sink refused text.
    bool Finish();

private:
    Sink m_sink;
    std::string m_indent;  // of the array's own lines
    bool m_any = false;
    bool m_open = true;
};

}  // namespace tevo::tool

#endif
