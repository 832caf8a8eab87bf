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

    // True when a word noted is `word` or begins with it, or has the stem
    // of `word`: the word is then taken as typed, not as a typo.
    bool Knows(std::string_view word, WordStemmer& stemmer) const;

    // The words noted nearest to `word`, at most `edits` edits away
    // (EditDistance's: a character inserted, deleted or replaced, or two
    // swapped), other than those that begin with it, in the order of their
    // bytes: all those of the fewest edits found.
    std::vector<std::string> TypoForms(std::string_view word, std::size_t edits) const;

    // The words noted nearest to `word` (NearestNames), at most `limit`.
    std::vector<std::string> Nearest(const std::string& word, std::size_t limit) const;

    std::size_t Size() const { return m_words.size(); }

private:
    // Word -> stem; the stem is empty until packed or unpacked.
    std::map<std::string, std::string, std::less<>> m_words;
    bool m_stemmed = false;
};

// The edits a typo may make in a query word of `characters` characters: 1
// from 5 on, 2 from 9 on, else none.
std::size_t TypoEdits(std::size_t characters);

// Gives each one-word term of `query` its other forms from `vocabulary`:
// the words of its stem (QueryTerm::stems) and, for a word of letters that
// the vocabulary does not know (Knows), those a typo away (QueryTerm::typos,
// TypoEdits).
void AddWordForms(SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer);

// A query that might have been meant when `query` (as `text`, the words
// typed) found nothing: each word of a one-word term that `vocabulary`
// does not know replaced by the nearest word it holds. Empty when no word
// has a near one.
std::string SuggestedQuery(const SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer);

}  // namespace tevo::tool

#endif
