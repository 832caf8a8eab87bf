/*
 * Sends a knowledge base to a sink piece by piece: the constructor writes the opening members, the
 * records pass through one array writer for errors and then another for functions, and Finish
 * closes the object. m_open holds the sink's last answer; once it is false, later calls stop
 * before writing.
 */
#include "formats/KnowledgeBaseJsonWriter.h"

#include <string>
#include <utility>

#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

KnowledgeBaseJsonWriter::KnowledgeBaseJsonWriter(JsonArrayWriter::Sink sink) : m_sink(std::move(sink)) {
    // The members before the records, as the whole document's dump lays them out.
    const std::string head = "{\n  \"format\": " + nlohmann::ordered_json(kKnowledgeBaseFormat).dump() +
                             ",\n  \"version\": " + nlohmann::ordered_json(kKnowledgeBaseVersion).dump() +
                             ",\n  \"errors\": ";
    m_open = m_sink(head);
    m_errors = std::make_unique<JsonArrayWriter>(m_sink, 1);
}

bool KnowledgeBaseJsonWriter::AddError(const _TEVOREPOSITORY_INFO& record) {
    return m_open && (m_open = m_errors->Add(EncodeError(record)));
}

bool KnowledgeBaseJsonWriter::EndErrors() {
    // The switch from errors to functions happens once, so AddFunction can ask for it each time.
    // Finish asks too, so a base without functions still gets its "functions" member.
    if (m_functions) return m_open;
    m_open = m_open && m_errors->Finish() && m_sink(",\n  \"functions\": ");
    m_functions = std::make_unique<JsonArrayWriter>(m_sink, 1);
    return m_open;
}

bool KnowledgeBaseJsonWriter::AddFunction(const _TEVOFUNCTION_INFO& function) {
    return EndErrors() && (m_open = m_functions->Add(EncodeFunction(function)));
}

bool KnowledgeBaseJsonWriter::Finish() { return EndErrors() && (m_open = m_functions->Finish() && m_sink("\n}\n")); }

}  // namespace tevo::tool
