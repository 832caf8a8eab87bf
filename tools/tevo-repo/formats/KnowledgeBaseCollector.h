// KnowledgeBaseCollector.h - a receiver of the records that a reader of a
// knowledge base hands on (RecordReceiver.h) that keeps them all in memory,
// for the callers that want the whole knowledge base at once.
#ifndef TEVO_TOOL_FORMATS_KNOWLEDGEBASECOLLECTOR_H
#define TEVO_TOOL_FORMATS_KNOWLEDGEBASECOLLECTOR_H

#include <map>
#include <optional>
#include <string>

#include "formats/KnowledgeBaseJson.h"
#include "formats/RecordReceiver.h"

namespace tevo::tool {

// Appends each record handed on, with its place, to the knowledge base given
// (errors, errorPlaces, functions, functionPlaces), and keeps every name
// claimed with its first place.
class KnowledgeBaseCollector : public RecordReceiver {
public:
    explicit KnowledgeBaseCollector(KnowledgeBase& base) : m_base(base) {}

    std::optional<std::string> Claim(const std::string& name, const std::string& place) override;
    void Error(_TEVOREPOSITORY_INFO& record, const std::string& place, const TextPosition& at) override;
    void Function(_TEVOFUNCTION_INFO& function, const std::string& place, const TextPosition& at) override;

private:
    KnowledgeBase& m_base;
    std::map<std::string, std::string> m_taken;  // name -> where it was claimed first
};

}  // namespace tevo::tool

#endif
