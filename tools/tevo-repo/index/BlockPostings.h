// BlockPostings.h - the words and the pairs of neighbouring words of a run
// of records, each with the records that hold it: what the search index
// stores for a block of records. Made to take millions of words quickly:
// each word is looked up once per occurrence in a table of the block's
// distinct words, a pair by the numbers of its two words, and the records
// are noted in one array in the order they come and sorted out by word only
// when the block is written.
#ifndef TEVO_TOOL_INDEX_BLOCKPOSTINGS_H
#define TEVO_TOOL_INDEX_BLOCKPOSTINGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tevo::tool {

class BlockPostings {
public:
    // Takes a word or a pair ("first second": a word holds no blank) and its
    // records, ascending, as `count` numbers at `records`.
    using Visit = std::function<void(std::string_view token, const std::uint32_t* records, std::size_t count)>;

    // Notes the words of one field of record `record`, in their order:
    // each word, and each pair of neighbours. Records come in ascending
    // order (all fields of one record before the next record).
    void AddField(std::uint32_t record, const std::vector<std::string>& words);
    // Notes the words of one field of record `record` without their pairs.
    void AddWords(std::uint32_t record, const std::vector<std::string>& words);

    // Calls `visit` for each word noted, in the order of their bytes.
    void ForEachWord(const Visit& visit) const;
    // Calls `visit` for each pair noted, in the order of their bytes.
    void ForEachPair(const Visit& visit) const;

    // Forgets everything noted, for the next block.
    void Clear();

private:
    struct Notes {
        std::vector<std::uint32_t> last;                             // per token: its last record + 1, or 0
        std::vector<std::pair<std::uint32_t, std::uint32_t>> noted;  // (token, record), as they came
        void Note(std::uint32_t token, std::uint32_t record);
        // The records of every token, grouped by token: token t's are
        // records[start[t] .. start[t + 1]).
        void Group(std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& records) const;
    };

    std::uint32_t WordNumber(const std::string& word);

    std::unordered_map<std::string, std::uint32_t> m_wordNumbers;
    std::vector<const std::string*> m_words;  // by number: the key in m_wordNumbers
    // The pairs' numbers by their two words' numbers: open addressing in a
    // table of a power of two slots, at most half full, so that a look-up
    // costs one probe of one array most of the time.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_pairSlots;  // (key + 1, number); key 0: empty
    std::uint32_t PairNumber(std::uint32_t first, std::uint32_t second);
    // The slot of `key` (+ 1): where it is, or the empty one where it goes.
    std::pair<std::uint64_t, std::uint32_t>& Slot(std::uint64_t key);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairs;  // by number: its two words' numbers
    Notes m_wordNotes;
    Notes m_pairNotes;
};

}  // namespace tevo::tool

#endif
