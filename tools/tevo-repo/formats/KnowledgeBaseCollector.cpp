#include "formats/KnowledgeBaseCollector.h"

#include <utility>

namespace tevo::tool {

std::optional<std::string> KnowledgeBaseCollector::Claim(const std::string& name, const std::string& place) {
    const auto [it, fresh] = m_taken.emplace(name, place);
    if (fresh) return std::nullopt;
    return it->second;
}

void KnowledgeBaseCollector::Error(_TEVOREPOSITORY_INFO& record, const std::string& place) {
    m_base.errors.push_back(std::move(record));
    m_base.errorPlaces.push_back(place);
}

void KnowledgeBaseCollector::Function(_TEVOFUNCTION_INFO& function, const std::string& place) {
    m_base.functions.push_back(std::move(function));
    m_base.functionPlaces.push_back(place);
}

}  // namespace tevo::tool
