#include "formats/KnowledgeBaseCollector.h"

#include <utility>

namespace tevo::tool {

namespace {

// The place of a record for messages: "line 7, column 5: errors[3]" for
// JSON, "line 4" for a row of CSV (which has no place of its own).
std::string PlaceText(const std::string& place, const TextPosition& at) {
    if (place.empty()) return "line " + std::to_string(at.line);
    return PositionPrefix(at) + place;
}

}  // namespace

std::optional<std::string> KnowledgeBaseCollector::Claim(const std::string& name, const std::string& place) {
    const auto [it, fresh] = m_taken.emplace(name, place);
    if (fresh) return std::nullopt;
    return it->second;
}

void KnowledgeBaseCollector::Error(_TEVOREPOSITORY_INFO& record, const std::string& place, const TextPosition& at) {
    m_base.errors.push_back(std::move(record));
    m_base.errorPlaces.push_back(PlaceText(place, at));
}

void KnowledgeBaseCollector::Function(_TEVOFUNCTION_INFO& function, const std::string& place, const TextPosition& at) {
    m_base.functions.push_back(std::move(function));
    m_base.functionPlaces.push_back(PlaceText(place, at));
}

}  // namespace tevo::tool
