#include "index/SearchVocabulary.h"

#include <algorithm>
#include <cstdint>

#include "index/PostingLists.h"

namespace tevo::tool {

namespace {

bool ReadText(std::string_view packed, std::size_t& at, std::string_view& text) {
    std::uint64_t length = 0;
    if (!ReadVarint(packed, at, length) || length > packed.size() - at) return false;
    text = packed.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return true;
}

}  // namespace

void SearchVocabulary::Add(std::string_view word) {
    if (word.empty() || std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    if (m_words.find(word) == m_words.end()) m_words.emplace(word, std::string());
}

std::string SearchVocabulary::Pack(WordStemmer& stemmer) const {
    std::string packed;
    for (const auto& [word, stem] : m_words) {
        const std::string made = m_stemmed ? stem : stemmer.Stem(word);
        AppendVarint(packed, word.size());
        packed += word;
        AppendVarint(packed, made.size());
        packed += made;
    }
    return packed;
}

std::optional<SearchVocabulary> SearchVocabulary::Unpack(std::string_view packed) {
    SearchVocabulary vocabulary;
    vocabulary.m_stemmed = true;
    for (std::size_t at = 0; at < packed.size();) {
        std::string_view word, stem;
        if (!ReadText(packed, at, word) || !ReadText(packed, at, stem)) return std::nullopt;
        vocabulary.m_words.emplace_hint(vocabulary.m_words.end(), word, stem);
    }
    return vocabulary;
}

std::vector<std::string> SearchVocabulary::StemForms(std::string_view word, WordStemmer& stemmer) const {
    std::vector<std::string> forms;
    const std::string stem = stemmer.Stem(word);
    for (const auto& [other, otherStem] : m_words) {
        if (other.compare(0, word.size(), word) == 0) continue;
        if ((m_stemmed ? otherStem : stemmer.Stem(other)) == stem) forms.push_back(other);
    }
    return forms;
}

void AddWordForms(SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer) {
    for (QueryTerm& term : query.terms)
        if (term.words.size() == 1) term.stems = vocabulary.StemForms(term.words[0], stemmer);
}

}  // namespace tevo::tool
