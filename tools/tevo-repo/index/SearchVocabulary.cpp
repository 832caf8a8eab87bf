/*
 * Keeps folded words in an ordered map and finds in it the words that a query's word may stand
 * for: by a shared stem, by a typo, or as the nearest name. Add fills the map without stems and
 * Pack writes it out; Unpack reads it back with them, so its lookups compare stored stems where an
 * added vocabulary runs the stemmer for each word compared. AddWordForms and SuggestedQuery walk a
 * query's terms and look for near words only where Knows fails.
 */
#include "index/SearchVocabulary.h"

#include <algorithm>
#include <cstdint>

#include "index/PostingLists.h"
#include "text/PatternDistance.h"
#include "text/Suggestions.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

void SearchVocabulary::Add(std::string_view word) {
    // Testing single bytes is enough for UTF-8: the bytes of a longer sequence are all 0x80 or
    // above, so none passes for a digit.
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
    // An empty value gives an empty vocabulary, not nullopt; a pair that cannot be read discards
    // the words before it too.
    for (std::size_t at = 0; at < packed.size();) {
        std::string_view word, stem;
        if (!ReadLengthAndBytes(packed, at, word) || !ReadLengthAndBytes(packed, at, stem)) return std::nullopt;
        // Pack writes in the map's own order, so the end is the right hint and each insertion is
        // cheap; a repeated word keeps its first stem.
        vocabulary.m_words.emplace_hint(vocabulary.m_words.end(), word, stem);
    }
    return vocabulary;
}

std::vector<std::string> SearchVocabulary::StemForms(std::string_view word, WordStemmer& stemmer) const {
    std::vector<std::string> forms;
    const std::string stem = stemmer.Stem(word);
    for (const auto& [other, otherStem] : m_words) {
        // The test goes one way: "valve" skips "valves", while "valves" can still find "valve".
        if (other.compare(0, word.size(), word) == 0) continue;
        if ((m_stemmed ? otherStem : stemmer.Stem(other)) == stem) forms.push_back(other);
    }
    return forms;
}

bool SearchVocabulary::Knows(std::string_view word, WordStemmer& stemmer) const {
    // Words that begin with `word` sort together from `word` itself on, so the first one not below
    // it settles the question without a scan.
    const auto from = m_words.lower_bound(word);
    if (from != m_words.end() && from->first.compare(0, word.size(), word) == 0) return true;
    return !StemForms(word, stemmer).empty();
}

std::vector<std::string> SearchVocabulary::TypoForms(std::string_view word, std::size_t edits) const {
    std::vector<std::string> forms;
    std::u32string pattern, other;
    Utf8CodePoints(word, false, pattern);
    PatternDistance distance(pattern);
    for (const auto& entry : m_words) {
        const std::string& candidate = entry.first;
        if (candidate.compare(0, word.size(), word) == 0) continue;
        // The lengths alone need that many edits: bytes bound characters
        // within a factor of four.
        if (candidate.size() + edits < pattern.size() || candidate.size() > 4 * (pattern.size() + edits)) continue;
        // With a pattern of 6 characters and 1 edit, only candidates of 5 to 28 bytes get as far
        // as being decoded.
        Utf8CodePoints(candidate, false, other);
        const std::size_t gap =
            other.size() > pattern.size() ? other.size() - pattern.size() : pattern.size() - other.size();
        if (gap > edits) continue;
        // Only the nearest: once one is found, those further away go.
        const std::size_t found = distance.To(other, edits);
        if (found > edits) continue;
        if (found < edits) forms.clear();
        // The bound tightens for the rest of the scan: after a find at 1 edit, words at 2 are
        // dropped and the length tests above reject more.
        edits = found;
        forms.push_back(candidate);
    }
    return forms;
}

std::vector<std::string> SearchVocabulary::Nearest(const std::string& word, std::size_t limit) const {
    NearestNameFinder finder(word, limit);
    for (const auto& entry : m_words) finder.Offer(entry.first);
    return finder.Names();
}

std::size_t TypoEdits(std::size_t characters) { return characters >= 9 ? 2 : characters >= 5 ? 1 : 0; }

namespace {

// A word of letters alone: the words a typo is looked for in.
bool OfLetters(std::string_view word) {
    return std::none_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Counts code points, not bytes: four letters of two bytes each are 4, for which TypoEdits allows
// no edit, where 8 would allow one.
std::size_t Characters(std::string_view word) {
    std::u32string points;
    Utf8CodePoints(word, false, points);
    return points.size();
}

}  // namespace

void AddWordForms(SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer) {
    for (QueryTerm& term : query.terms) {
        if (term.words.size() != 1) continue;
        const std::string& word = term.words[0];
        term.stems = vocabulary.StemForms(word, stemmer);
        const std::size_t edits = TypoEdits(Characters(word));
        // Knows goes last because it may have to compare the stem of every word; the cheaper tests
        // spare short words and those with digits.
        if (edits > 0 && OfLetters(word) && !vocabulary.Knows(word, stemmer))
            term.typos = vocabulary.TypoForms(word, edits);
    }
}

std::string SuggestedQuery(const SearchQuery& query, const SearchVocabulary& vocabulary, WordStemmer& stemmer) {
    std::string suggested;
    bool changed = false;
    for (const QueryTerm& term : query.terms) {
        std::string text;
        for (const std::string& word : term.words) text += (text.empty() ? "" : " ") + word;
        if (term.words.size() == 1 && OfLetters(term.words[0]) && !vocabulary.Knows(term.words[0], stemmer)) {
            const std::vector<std::string> nearest = vocabulary.Nearest(term.words[0], 1);
            if (!nearest.empty()) {
                text = nearest.front();
                changed = true;
            }
        } else if (term.words.size() > 1) {
            // Quotes mark the words as one term, since a bare space also separates the terms.
            text = "\"" + text + "\"";
        }
        suggested += (suggested.empty() ? "" : " ") + text;
    }
    // Unchanged terms are in the text as well, so a suggestion is a whole query and not just its
    // replaced words.
    return changed ? suggested : std::string();
}

}  // namespace tevo::tool
