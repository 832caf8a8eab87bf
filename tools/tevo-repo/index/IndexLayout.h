// IndexLayout.h - the layout of a search index file (a store file of ours
// beside the repository): the names of its sections and keys, how words and
// pairs of words are put into buckets, and the marks that say what the index
// was made from.
#ifndef TEVO_TOOL_INDEX_INDEXLAYOUT_H
#define TEVO_TOOL_INDEX_INDEXLAYOUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ConfigFile.h"

namespace tevo::tool {

// The layout of an index file. Section "index" says what it was made from:
// its layout version, the repository's change count, the number of records
// and how its words were made (WordForms). Every other value is a checked one (index/CheckedValues.h).
// Section "models" has every model name of the records as a key (of an
// empty value), so that the names that begin with a prefix are a range of
// its keys (completion). Section "codes" holds the records' codes in the order of the repository's
// index, kCodesPerPage to a key (key "K" holds those from K * kCodesPerPage
// on, each a length and its bytes); section "rows" holds, under the same
// keys, the rest of what a listing shows of the same records: each record's
// kind (a number), then the length and bytes of its model and of its title.
// The records are numbered in that order and indexed in blocks of
// kBlockRecords: section "words B" holds, under each bucket (the first
// kBucketCharacters characters of a word), the packed posting lists
// (index/PostingLists.h) of the words of that bucket that records of block
// B hold, numbered from the block's first record; section "heads B" the
// same for the words of the records' codes and titles alone, so that a
// term's score follows from the lists; section "pairs B" the same for the
// pairs of words that stand side by side in a field, as "first second" (a
// word holds no blank), under the first word, a blank and the second word's
// first character, so that a phrase finds the records that hold it rather
// than all those that hold its words. The words and heads of a block also
// hold, as NumberToken, the numbers that the words of its codes end in. Key "all" of section "buckets" has
// every bucket of the words (each a length and its bytes, in the order of
// their bytes), for a query word shorter than a bucket. Key "all" of
// section "vocabulary" has the knowledge base's vocabulary, its words with
// their stems (index/SearchVocabulary.h).
inline constexpr const char* kMeta = "index";
inline constexpr const char* kCodes = "codes";
inline constexpr const char* kRows = "rows";
inline constexpr const char* kBuckets = "buckets";
inline constexpr const char* kAllBuckets = "all";
inline constexpr const char* kModels = "models";
inline constexpr const char* kVocabulary = "vocabulary";
inline constexpr const char* kLayout = "5";
inline constexpr std::size_t kCodesPerPage = 1024;
inline constexpr std::uint32_t kBlockRecords = 8192;
inline constexpr std::size_t kBucketCharacters = 3;

// The sections of block `block`'s words, words of code and title, and pairs.
std::string WordsSection(std::size_t block);
std::string HeadsSection(std::size_t block);
std::string PairsSection(std::size_t block);

// The token under which the lists hold the records whose code has a word
// that ends in the number `number` (CodeNumber): "#" and the digits, which no
// word holds.
std::string NumberToken(std::string_view number);

// The pair of words `first` and `second`: "first second".
std::string PairOf(std::string_view first, std::string_view second);

// The bucket of a pair: its first word, the blank and the first character of
// the second.
std::string_view PairBucketOf(std::string_view pair);

// The bucket of a word: its first kBucketCharacters characters (all of a
// shorter one).
std::string_view BucketOf(std::string_view word);

// True when every word that begins with `word` has the bucket of `word`:
// when it has a bucket's characters at least.
bool FillsBucket(std::string_view word);

// How the words of an index are made from the text, as its mark "words"
// names it: the folding of the platform (FoldingName) and the stemmer of the
// search language (SearchStemmer). An index whose mark differs is made anew.
std::string WordForms();

// What an index says it was made from.
struct IndexMeta {
    std::uint64_t changes = 0;  // the repository's change count
    std::uint64_t records = 0;
};

// The marks of the index in `store`; nullopt for an index of another
// layout or made with other WordForms, an unfinished one or one whose marks do not read as numbers.
std::optional<IndexMeta> ReadMeta(CConfigFile& store);

}  // namespace tevo::tool

#endif
