// IndexWriter.h - writes the search index of a repository's records into an
// index store (index/IndexLayout.h), a record at a time in the order of the
// repository's index, with one block of records in memory at a time.
#ifndef TEVO_TOOL_INDEX_INDEXWRITER_H
#define TEVO_TOOL_INDEX_INDEXWRITER_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "index/BlockPostings.h"
#include "index/SearchVocabulary.h"

namespace tevo::tool {

// Writes into `store`, in its open write transaction, which the caller has
// emptied first.
class IndexWriter {
public:
    explicit IndexWriter(CConfigFile& store) : m_store(store) {}

    // Indexes the next record: its code and listing row, and the words and
    // pairs of words of each of its fields.
    void Add(const _TEVOREPOSITORY_INFO& record);

    // Writes what is left and the marks that say the index was made from
    // the repository's change count `changes`; false when any write failed.
    bool Finish(std::uint64_t changes);

    // False once a write failed.
    bool Ok() const { return m_ok; }

private:
    // A checked value; a plain one of section "index".
    void Write(const std::string& section, const std::string& key, const std::string& value);
    void WriteMark(const std::string& key, const std::string& value);
    void WritePage();
    void WriteBlock();
    // Writes the lists that `walk` gives (in the order of their tokens, so
    // that the tokens of a bucket are neighbours) under their buckets.
    void WriteLists(const std::string& section, std::string_view (*bucketOf)(std::string_view), bool noteBuckets,
                    const BlockPostings& postings, void (BlockPostings::*walk)(const BlockPostings::Visit&) const);

    // The model names written lately, not to write them again for every
    // record; let go at this many, so that the memory stays bounded.
    static constexpr std::size_t kModelsKept = 4096;
    std::unordered_set<std::string> m_models;
    CConfigFile& m_store;
    std::uint32_t m_records = 0;
    std::string m_page;                     // the codes of the page being read
    std::string m_rows;                     // the listing rows of the page being read
    BlockPostings m_block;                  // the block being read
    BlockPostings m_heads;                  // the words of its codes and titles
    std::vector<std::string> m_fieldWords;  // kept from field to field
    std::vector<std::string> m_numbers;     // the number tokens of a code
    std::set<std::string> m_buckets;        // of the words of every block
    SearchVocabulary m_vocabulary;          // of every block
    bool m_ok = true;
};

}  // namespace tevo::tool

#endif
