// IndexReader.h - what a search index (index/IndexLayout.h) tells of a
// query: the records that hold every term's words (each phrase's words side
// by side), and their codes.
#ifndef TEVO_TOOL_INDEX_INDEXREADER_H
#define TEVO_TOOL_INDEX_INDEXREADER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "index/IndexLayout.h"
#include "index/SearchVocabulary.h"
#include "text/TextSearch.h"

namespace tevo::tool {

enum class Lookup {
    kFound,     // every record that may match
    kTooMany,   // more than the limit may match
    kDamaged,   // the index cannot be read as one: not to be trusted
    kUnranked,  // the records are needed to rank the matches
};

// Appends to `found` the numbers (in the order of the repository's index,
// from 0) of the records of the index in `store`, whose marks are `meta`,
// that hold every term of `query`: a one-word term's word, a word that
// begins with it, one of its other forms or one a typo away; a phrase's words side by side, its last word's start
// after the word before it. Every record that matches the query is among
// them. kTooMany as soon as more than `limit` are found.
Lookup FindRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, std::size_t limit,
                   std::vector<std::uint32_t>& found);

// The most terms a query may have for ScoreRecords.
inline constexpr std::size_t kMaxScoredTerms = 16;

// True when ScoreRecords can score `query`: every term is one word, and
// there are at most kMaxScoredTerms.
bool IndexScores(const SearchQuery& query);

// A record that matches a query, with the score of each term t from the
// index's lists as SearchRecords scores it, a power of two whose exponent
// is in bits 3t to 3t + 2: the field's weight (4 for code and title, else
// 1) times 8 when the term's word is a word of the field, 4 when a word
// there begins with it, 2 when a word there is another form of it
// (QueryTerm::stems), 1 when one is a typo away (QueryTerm::typos).
struct ScoredRecord {
    std::uint32_t record = 0;
    std::uint64_t termScores = 0;
};

// The score of term `term` in `scores` (ScoredRecord::termScores).
inline int TermScore(std::uint64_t scores, std::size_t term) { return 1 << ((scores >> (3 * term)) & 7); }

// Appends to `found` (ascending) the records of the index in `store`, whose
// marks are `meta`, that match every term of `query` (IndexScores), each
// with its terms' scores. kUnranked when the words of two or more terms may
// stand in a row in a field of one of them: their phrase adds to the score,
// which then needs the records.
Lookup ScoreRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query,
                    std::vector<ScoredRecord>& found);

// The vocabulary of the index in `store`; nullopt when it is damaged.
std::optional<SearchVocabulary> ReadVocabulary(CConfigFile& store);

// Appends to `codes` the codes of the records numbered `records`
// (ascending). False when the index is damaged.
bool ReadCodes(CConfigFile& store, const std::vector<std::uint32_t>& records, std::vector<std::string>& codes);

}  // namespace tevo::tool

#endif
