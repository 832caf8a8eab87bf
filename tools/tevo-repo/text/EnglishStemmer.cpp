// The Snowball "english" algorithm (Porter2): the exceptional forms first,
// then the marking of 'y's used as consonants, the regions R1 and R2, and
// steps 0 to 5 from the end of the word, each taking off the longest of its
// suffixes. The word stays UTF-8 throughout: every suffix and every letter
// with a meaning is ASCII, so a character outside ASCII is only ever stepped
// over whole, as one consonant.
#include "text/EnglishStemmer.h"

#include <array>
#include <cstddef>

namespace tevo::tool {
namespace {

bool IsVowel(char c) {
    switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'y': return true;
    default: return false;
    }
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool EndsWith(const std::string& word, std::string_view suffix) {
    return word.size() >= suffix.size() && std::string_view(word).substr(word.size() - suffix.size()) == suffix;
}

// The start of the character that ends at `end` (> 0).
std::size_t CharacterBefore(const std::string& word, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && IsContinuationByte(word[at])) --at;
    return at;
}

// The end of the character that begins at `begin` (< size).
std::size_t CharacterAfter(const std::string& word, std::size_t begin) {
    std::size_t at = begin + 1;
    while (at < word.size() && IsContinuationByte(word[at])) ++at;
    return at;
}

std::size_t CharacterCount(std::string_view word) {
    std::size_t count = 0;
    for (const char c : word) count += IsContinuationByte(c) ? 0 : 1;
    return count;
}

// Whether a vowel comes before `end`. A vowel is one byte, and no byte of a
// character outside ASCII is one.
bool HasVowelBefore(const std::string& word, std::size_t end) {
    for (std::size_t at = 0; at < end; ++at)
        if (IsVowel(word[at])) return true;
    return false;
}

// Whether the part of `word` before `end` ends in a short syllable: a
// non-vowel other than 'w', 'x' and 'Y' after a vowel after a non-vowel, or
// a non-vowel after a vowel that begins the word.
bool EndsInShortSyllable(const std::string& word, std::size_t end) {
    if (end == 0) return false;
    const std::size_t last = CharacterBefore(word, end);
    if (IsVowel(word[last]) || last == 0 || !IsVowel(word[last - 1])) return false;
    const std::size_t vowel = last - 1;
    if (vowel == 0) return true;
    const char c = word[last];
    return c != 'w' && c != 'x' && c != 'Y' && !IsVowel(word[vowel - 1]);
}

// The words of their own stem or of a stem that the steps would not give.
struct Exception {
    std::string_view word;
    std::string_view stem;
};
constexpr std::array<Exception, 18> kExceptionalForms = {{
    {"skis", "ski"},
    {"skies", "sky"},
    {"dying", "die"},
    {"lying", "lie"},
    {"tying", "tie"},
    {"idly", "idl"},
    {"gently", "gentl"},
    {"ugly", "ugli"},
    {"early", "earli"},
    {"only", "onli"},
    {"singly", "singl"},
    {"sky", "sky"},
    {"news", "news"},
    {"howe", "howe"},
    {"atlas", "atlas"},
    {"cosmos", "cosmos"},
    {"bias", "bias"},
    {"andes", "andes"},
}};

// The words that step 1a leaves and the later steps would spoil.
constexpr std::array<std::string_view, 8> kInvariantAfterStep1a = {"inning",  "outing",  "canning", "herring",
                                                                   "earring", "proceed", "exceed",  "succeed"};

// The starts of words whose R1 begins after them rather than after their
// first non-vowel that follows a vowel.
constexpr std::array<std::string_view, 3> kRegionPrefixes = {"gener", "commun", "arsen"};

// R1 and R2 as byte offsets; the word's end when a region is empty.
struct Regions {
    std::size_t r1 = 0;
    std::size_t r2 = 0;
};

// After the first non-vowel that follows a vowel, from `from` on; the end
// of the word if there is none.
std::size_t AfterVowelThenNonVowel(const std::string& word, std::size_t from) {
    std::size_t at = from;
    while (at < word.size() && !IsVowel(word[at])) at = CharacterAfter(word, at);
    if (at == word.size()) return at;
    ++at;
    while (at < word.size() && IsVowel(word[at])) ++at;
    return at == word.size() ? at : CharacterAfter(word, at);
}

Regions MarkRegions(const std::string& word) {
    Regions regions;
    regions.r1 = AfterVowelThenNonVowel(word, 0);
    for (const std::string_view prefix : kRegionPrefixes)
        if (word.compare(0, prefix.size(), prefix) == 0) regions.r1 = prefix.size();
    regions.r2 = AfterVowelThenNonVowel(word, regions.r1);
    return regions;
}

// Takes off a leading apostrophe and writes 'Y' for each 'y' that is a
// consonant: at the start, or after a vowel. Whether there was one.
bool MarkConsonantYs(std::string& word) {
    if (!word.empty() && word.front() == '\'') word.erase(0, 1);
    bool marked = false;
    if (!word.empty() && word.front() == 'y') {
        word.front() = 'Y';
        marked = true;
    }
    for (std::size_t at = 0; at + 1 < word.size(); ++at)
        if (IsVowel(word[at]) && word[at + 1] == 'y') {
            word[at + 1] = 'Y';
            marked = true;
        }
    return marked;
}

// What a suffix of steps 2 to 4 needs besides its region, before it is
// replaced.
enum class Condition { kNone, kAfterL, kAfterLiEnding, kInR2, kAfterSOrT };

struct Suffix {
    std::string_view suffix;
    std::string_view replacement;
    Condition condition = Condition::kNone;
};

// The longest of `suffixes` that ends `word`; null if none does.
template <std::size_t N>
const Suffix* LongestSuffix(const std::string& word, const std::array<Suffix, N>& suffixes) {
    const Suffix* longest = nullptr;
    for (const Suffix& s : suffixes)
        if (EndsWith(word, s.suffix) && (longest == nullptr || s.suffix.size() > longest->suffix.size())) longest = &s;
    return longest;
}

bool Holds(const std::string& word, std::size_t begin, Condition condition, const Regions& regions) {
    const char before = begin > 0 ? word[begin - 1] : '\0';
    switch (condition) {
    case Condition::kNone: return true;
    case Condition::kAfterL: return before == 'l';
    case Condition::kAfterLiEnding:
        return before != '\0' && std::string_view("cdeghkmnrt").find(before) != std::string_view::npos;
    case Condition::kInR2: return regions.r2 <= begin;
    case Condition::kAfterSOrT: return before == 's' || before == 't';
    }
    return false;
}

// Replaces the longest of `suffixes` that ends the word, where it begins in
// the region that starts at `region` and its condition holds.
template <std::size_t N>
void ReplaceSuffix(std::string& word, const std::array<Suffix, N>& suffixes, std::size_t region,
                   const Regions& regions) {
    const Suffix* found = LongestSuffix(word, suffixes);
    if (found == nullptr) return;
    const std::size_t begin = word.size() - found->suffix.size();
    if (region <= begin && Holds(word, begin, found->condition, regions))
        word.replace(begin, found->suffix.size(), found->replacement);
}

// Step 0 (the apostrophe forms) and step 1a (plurals).
void Step1a(std::string& word) {
    for (const std::string_view apostrophe : {"'s'", "'s", "'"})
        if (EndsWith(word, apostrophe)) {
            word.resize(word.size() - apostrophe.size());
            break;
        }
    if (EndsWith(word, "sses")) {
        word.resize(word.size() - 2);
    } else if (EndsWith(word, "ied") || EndsWith(word, "ies")) {
        const std::size_t begin = word.size() - 3;
        const bool twoBefore = begin > 0 && CharacterBefore(word, begin) > 0;
        word.replace(begin, 3, twoBefore ? "i" : "ie");
    } else if (EndsWith(word, "us") || EndsWith(word, "ss")) {
        // Left as they are.
    } else if (EndsWith(word, "s")) {
        // Off when a vowel comes before the letter before it.
        const std::size_t begin = word.size() - 1;
        if (begin > 0 && HasVowelBefore(word, CharacterBefore(word, begin))) word.erase(begin);
    }
}

// Step 1b: "-eed", "-ed", "-ing" and their "-ly" forms.
void Step1b(std::string& word, const Regions& regions) {
    for (const std::string_view suffix : {"eedly", "eed"})
        if (EndsWith(word, suffix)) {
            const std::size_t begin = word.size() - suffix.size();
            if (regions.r1 <= begin) word.replace(begin, suffix.size(), "ee");
            return;
        }
    for (const std::string_view suffix : {"ingly", "edly", "ing", "ed"}) {
        if (!EndsWith(word, suffix)) continue;
        const std::size_t begin = word.size() - suffix.size();
        if (!HasVowelBefore(word, begin)) return;
        word.erase(begin);
        if (EndsWith(word, "at") || EndsWith(word, "bl") || EndsWith(word, "iz")) {
            word += 'e';
        } else if (word.size() >= 2 && word[word.size() - 1] == word[word.size() - 2] &&
                   std::string_view("bdfgmnprt").find(word.back()) != std::string_view::npos) {
            word.pop_back();
        } else if (word.size() == regions.r1 && EndsInShortSyllable(word, word.size())) {
            word += 'e';
        }
        return;
    }
}

// Step 1c: a final 'y' after a non-vowel that does not begin the word
// becomes 'i'.
void Step1c(std::string& word) {
    if (word.size() < 2 || (word.back() != 'y' && word.back() != 'Y')) return;
    const std::size_t y = word.size() - 1;
    if (IsVowel(word[y - 1]) || CharacterBefore(word, y) == 0) return;
    word[y] = 'i';
}

constexpr std::array<Suffix, 24> kStep2 = {{
    {"tional", "tion"}, {"enci", "ence"},   {"anci", "ance"},
    {"abli", "able"},   {"entli", "ent"},   {"izer", "ize"},
    {"ization", "ize"}, {"ational", "ate"}, {"ation", "ate"},
    {"ator", "ate"},    {"alism", "al"},    {"aliti", "al"},
    {"alli", "al"},     {"fulness", "ful"}, {"ousli", "ous"},
    {"ousness", "ous"}, {"iveness", "ive"}, {"iviti", "ive"},
    {"biliti", "ble"},  {"bli", "ble"},     {"ogi", "og", Condition::kAfterL},
    {"fulli", "ful"},   {"lessli", "less"}, {"li", "", Condition::kAfterLiEnding},
}};

constexpr std::array<Suffix, 9> kStep3 = {{
    {"tional", "tion"},
    {"ational", "ate"},
    {"alize", "al"},
    {"icate", "ic"},
    {"iciti", "ic"},
    {"ical", "ic"},
    {"ful", ""},
    {"ness", ""},
    {"ative", "", Condition::kInR2},
}};

constexpr std::array<Suffix, 18> kStep4 = {{
    {"al", ""},
    {"ance", ""},
    {"ence", ""},
    {"er", ""},
    {"ic", ""},
    {"able", ""},
    {"ible", ""},
    {"ant", ""},
    {"ement", ""},
    {"ment", ""},
    {"ent", ""},
    {"ism", ""},
    {"ate", ""},
    {"iti", ""},
    {"ous", ""},
    {"ive", ""},
    {"ize", ""},
    {"ion", "", Condition::kAfterSOrT},
}};

// Step 5: a final 'e' in R2, or in R1 after no short syllable; a final 'l'
// after another in R2.
void Step5(std::string& word, const Regions& regions) {
    if (word.empty()) return;
    const std::size_t last = word.size() - 1;
    if (word.back() == 'e') {
        if (regions.r2 <= last || (regions.r1 <= last && !EndsInShortSyllable(word, last))) word.pop_back();
    } else if (word.back() == 'l') {
        if (regions.r2 <= last && last > 0 && word[last - 1] == 'l') word.pop_back();
    }
}

}  // namespace

std::string EnglishStem(std::string_view folded_utf8_word) {
    for (const Exception& e : kExceptionalForms)
        if (folded_utf8_word == e.word) return std::string(e.stem);
    std::string word(folded_utf8_word);
    if (CharacterCount(word) < 3) return word;

    const bool markedYs = MarkConsonantYs(word);
    const Regions regions = MarkRegions(word);
    Step1a(word);
    bool invariant = false;
    for (const std::string_view form : kInvariantAfterStep1a) invariant = invariant || word == form;
    if (!invariant) {
        Step1b(word, regions);
        Step1c(word);
        ReplaceSuffix(word, kStep2, regions.r1, regions);
        ReplaceSuffix(word, kStep3, regions.r1, regions);
        ReplaceSuffix(word, kStep4, regions.r2, regions);
        Step5(word, regions);
    }
    if (markedYs)
        for (char& c : word)
            if (c == 'Y') c = 'y';
    return word;
}

}  // namespace tevo::tool
