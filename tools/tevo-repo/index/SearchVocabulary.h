// SearchVocabulary.h - the vocabulary of a knowledge base for search: its
// distinct folded words that hold no digit (codes and numbers are matched as
// typed), each with its stem, from which a query's word gets its other
// forms. The search index keeps it, so that a query finds the forms
// without reading records.
#ifndef TEVO_TOOL_INDEX_SEARCHVOCABULARY_H
#define TEVO_TOOL_INDEX_SEARCHVOCABULARY_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WordStemmer.h"
#include "text/TextSearch.h"

namespace tevo::tool {

class SearchVocabulary {
public:
    // Notes a folded word (as FieldWords gives it); one with a digit is left
    // out.
    void Add(std::string_view word);

    // The vocabulary as one value: each word and its stem by `stemmer`
    // (lengths and bytes), in the order of the words' bytes.
    std::string Pack(WordStemmer& stemmer) const;
    // A packed vocabulary; nullopt when it does not read as one.
    static std::optional<SearchVocabulary> Unpack(std::string_view packed);

    // The words noted (or unpacked) whose stem is that of `word` by
    // `stemmer`, other than those that begin with `word`, in the order of
    // their bytes.
    std::vector<std::string> StemForms(std::string_view word, WordStemmer& stemmer) const;

    std::size_t Size() const { return m_words.size(); }

private:
    // Word -> stem; the stem is empty until packed or unpacked.
    std::map<std::string, std::string, std::less<>> m_words;
    bool m_stemmed = false;
};

// Gives each one-word term of `query` its other forms from `vocabulary`
// (QueryTerm::stems).
void AddWordForms(SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer);

}  // namespace tevo::tool

#endif
