/*
 * Tests the kind first, then the model as a run of leading words, both names being split by the
 * same FieldWords.
 */
#include "cli/RecordFilter.h"

#include <algorithm>

#include "text/TextSearch.h"

namespace tevo::tool {

void RecordFilter::SetModel(std::string_view model) {
    m_model.emplace();
    FieldWords(model, *m_model);
}

bool RecordFilter::Keeps(const _TEVOREPOSITORY_INFO& record) const {
    if (m_kind && static_cast<std::int32_t>(record.eErrorKind) != *m_kind) return false;
    if (!m_model) return true;
    if (m_model->empty()) return record.strModelName.empty();
    FieldWords(record.strModelName, m_words);
    // The sizes are compared first because std::equal reads as many words from m_words as m_model
    // holds.
    return m_words.size() >= m_model->size() && std::equal(m_model->begin(), m_model->end(), m_words.begin());
}

}  // namespace tevo::tool
