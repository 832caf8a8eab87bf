// RecordFilter.h - the records a listing or a search keeps by the options
// --model and --kind.
#ifndef TEVO_TOOL_CLI_RECORDFILTER_H
#define TEVO_TOOL_CLI_RECORDFILTER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"

namespace tevo::tool {

class RecordFilter {
public:
    // Keeps the records whose model name starts with the words of `model`
    // (each whole, folded as search folds them, whatever punctuation lies
    // between them: "tv-200" keeps "TV-200 Benchtop Analyzer", not "TV-2000";
    // a name without a word keeps only the records without a model), when
    // given.
    void SetModel(std::string_view model);
    // Keeps the records of kind `kind`, when given.
    void SetKind(std::int32_t kind) { m_kind = kind; }

    // True when neither is set.
    bool KeepsAll() const { return !m_model && !m_kind; }

    // True when `record` is kept: its model and its kind as set.
    bool Keeps(const _TEVOREPOSITORY_INFO& record) const;

private:
    std::optional<std::vector<std::string>> m_model;  // its words, folded
    std::optional<std::int32_t> m_kind;
    mutable std::vector<std::string> m_words;  // of a record's model, kept from call to call
};

}  // namespace tevo::tool

#endif
