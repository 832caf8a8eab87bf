// KnowledgeBaseJsonWriter.h - the JSON document of a knowledge base
// (KnowledgeBaseJson.h) written a record at a time, for an export of a
// knowledge base of any size: the bytes of ToText(EncodeKnowledgeBase()).
#ifndef TEVO_TOOL_FORMATS_KNOWLEDGEBASEJSONWRITER_H
#define TEVO_TOOL_FORMATS_KNOWLEDGEBASEJSONWRITER_H

#include <memory>

#include "TEVORepository.h"
#include "formats/JsonArrayWriter.h"

namespace tevo::tool {

// The error records, then the functions, then Finish.
class KnowledgeBaseJsonWriter {
public:
    explicit KnowledgeBaseJsonWriter(JsonArrayWriter::Sink sink);
    // Each returns false once the sink has refused text.
    bool AddError(const _TEVOREPOSITORY_INFO& record);
    bool AddFunction(const _TEVOFUNCTION_INFO& function);
    // The end of the document, with its final newline.
    bool Finish();

private:
    bool EndErrors();

    JsonArrayWriter::Sink m_sink;
    bool m_open;
    std::unique_ptr<JsonArrayWriter> m_errors;
    std::unique_ptr<JsonArrayWriter> m_functions;
};

}  // namespace tevo::tool

#endif
