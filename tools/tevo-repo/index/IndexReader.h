// IndexReader.h - what a search index (index/IndexLayout.h) tells of a
// query: the records that hold every term's words (each phrase's words side
// by side), and their codes.
#ifndef TEVO_TOOL_INDEX_INDEXREADER_H
#define TEVO_TOOL_INDEX_INDEXREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "index/IndexLayout.h"
#include "text/TextSearch.h"

namespace tevo::tool {

enum class Lookup {
    kFound,    // every record that may match
    kTooMany,  // more than the limit may match
    kDamaged,  // the index cannot be read as one: not to be trusted
};

// Appends to `found` the numbers (in the order of the repository's index,
// from 0) of the records of the index in `store`, whose marks are `meta`,
// that hold every term of `query`: a one-word term's word or a word that
// begins with it; a phrase's words side by side, its last word's start
// after the word before it. Every record that matches the query is among
// them. kTooMany as soon as more than `limit` are found.
Lookup FindRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, std::size_t limit,
                   std::vector<std::uint32_t>& found);

// Appends to `codes` the codes of the records numbered `records`
// (ascending). False when the index is damaged.
bool ReadCodes(CConfigFile& store, const std::vector<std::uint32_t>& records, std::vector<std::string>& codes);

}  // namespace tevo::tool

#endif
