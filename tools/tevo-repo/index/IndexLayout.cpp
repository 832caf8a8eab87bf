/*
 * Builds the section names, tokens and buckets by which an index is stored and searched, and
 * decides whether a stored index can be used at all. The bucket functions return views into their
 * argument, so the word or pair must outlive the bucket. ReadMeta compares the stored marks with
 * kLayout and WordForms, then parses the two counts.
 */
#include "index/IndexLayout.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "platform/UnicodeWords.h"
#include "platform/WordStemmer.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

// A decimal number, digits only.
bool ParseCount(const std::string& text, std::uint64_t& value) {
    // Empty text, a sign or a number beyond 64 bits gives an error; "12a" parses as 12 but stops
    // short of the end, so it fails too.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

}  // namespace

std::string WordsSection(std::size_t block) { return "words " + std::to_string(block); }
std::string HeadsSection(std::size_t block) { return "heads " + std::to_string(block); }
std::string PairsSection(std::size_t block) { return "pairs " + std::to_string(block); }

std::string NumberToken(std::string_view number) { return "#" + std::string(number); }

std::string PairOf(std::string_view first, std::string_view second) {
    std::string pair;
    pair.reserve(first.size() + 1 + second.size());
    pair.append(first).append(1, ' ').append(second);
    return pair;
}

std::string_view PairBucketOf(std::string_view pair) {
    const std::size_t blank = pair.find(' ');
    // Without a blank, or with nothing after it, the pair is its own bucket. For "red car" the
    // blank is at 3 and "c" takes one byte, so the first 5 bytes, "red c", are kept.
    if (blank == std::string_view::npos || blank + 1 >= pair.size()) return pair;
    return pair.substr(0, blank + 1 + CharacterLength(pair, blank + 1));
}

std::string_view BucketOf(std::string_view word) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kBucketCharacters && at < word.size(); ++i) at += CharacterLength(word, at);
    return word.substr(0, at);
}

bool FillsBucket(std::string_view word) {
    std::size_t characters = 0;
    // "ab" runs out after two characters and gives false, as its continuations are spread over
    // several buckets; "abc" reaches three and gives true.
    for (std::size_t at = 0; at < word.size() && characters < kBucketCharacters; at += CharacterLength(word, at))
        ++characters;
    return characters == kBucketCharacters;
}

std::string WordForms() {
    std::string forms = FoldingName();
    try {
        forms += " " + SearchStemmer().Name();
    } catch (const UnknownLanguage&) {
        // No index is made then (search refuses the language), and none
        // made before matches.
        forms += " ?";
    }
    return forms;
}

std::optional<IndexMeta> ReadMeta(CConfigFile& store) {
    std::string layout, words, changes, records;
    if (store.ReadString(kMeta, "layout", "", layout) != CONFIG_OK || layout != kLayout) return std::nullopt;
    if (store.ReadString(kMeta, "words", "", words) != CONFIG_OK || words != WordForms()) return std::nullopt;
    if (store.ReadString(kMeta, "changes", "", changes) != CONFIG_OK) return std::nullopt;
    if (store.ReadString(kMeta, "records", "", records) != CONFIG_OK) return std::nullopt;
    IndexMeta meta;
    if (!ParseCount(changes, meta.changes) || !ParseCount(records, meta.records)) return std::nullopt;
    // Record numbers are held in 32 bits, so a larger count could not be addressed.
    if (meta.records > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return meta;
}

}  // namespace tevo::tool
