/*
 * Collects, for one block of records, which records hold each word and each pair of neighbouring
 * words. AddField and AddWords turn words into small numbers and note (number, record) entries;
 * ForEachWord and ForEachPair group these by number and visit them in the order of the text. Clear
 * must come before the next block, since the numbers and notes belong to one block. Records are
 * expected one after another in ascending order, because duplicates are found by looking at the
 * last record only.
 */
#include "index/BlockPostings.h"

#include <algorithm>
#include <numeric>

namespace tevo::tool {

void BlockPostings::Notes::Note(std::uint32_t token, std::uint32_t record) {
    // Zero means that no record was noted yet, so record numbers are stored plus one and record 0
    // can be told from none.
    if (token >= last.size()) last.resize(token + 1, 0);
    // A token that a record holds twice is noted once.
    if (last[token] == record + 1) return;
    last[token] = record + 1;
    noted.emplace_back(token, record);
}

void BlockPostings::Notes::Group(std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& records) const {
    // A counting sort: stable, so each token's records stay ascending.
    start.assign(last.size() + 1, 0);
    // Counts go one place up, so that the sums turn them into starts. Entries (0,5), (1,5), (0,6)
    // give start 0, 2, 3 and records 5, 6, 5; token t owns the range from start[t] to start[t +
    // 1].
    for (const auto& [token, record] : noted) ++start[token + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    records.resize(noted.size());
    for (const auto& [token, record] : noted) records[next[token]++] = record;
}

std::uint32_t BlockPostings::WordNumber(const std::string& word) {
    auto found = m_wordNumbers.find(word);
    if (found == m_wordNumbers.end()) {
        found = m_wordNumbers.emplace(word, static_cast<std::uint32_t>(m_words.size())).first;
        // The text is held once, as the map's key, and m_words points to it; the two must be
        // cleared together.
        m_words.push_back(&found->first);
    }
    return found->second;
}

std::uint32_t BlockPostings::PairNumber(std::uint32_t first, std::uint32_t second) {
    // At most half the slots are filled, so a probe in Slot always meets an empty one. The table
    // starts at 1024 slots and doubles once 512 pairs are in it. This must come before Slot is
    // called, as growth moves the entries.
    if (2 * (m_pairs.size() + 1) > m_pairSlots.size()) {
        // Twice the slots, the pairs put in again.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> old(std::max<std::size_t>(1024, 2 * m_pairSlots.size()));
        old.swap(m_pairSlots);
        for (const auto& [key, number] : old)
            if (key != 0) Slot(key) = {key, number};
    }
    // The added one keeps the pair (0, 0) from looking like an empty slot, whose key is 0.
    const std::uint64_t key = ((std::uint64_t{first} << 32) | second) + 1;
    auto& slot = Slot(key);
    if (slot.first == 0) {
        slot = {key, static_cast<std::uint32_t>(m_pairs.size())};
        m_pairs.emplace_back(first, second);
    }
    return slot.second;
}

// Returns the slot that holds the key, or the empty one where it belongs, trying the following
// slots on a collision. The mask works because the number of slots is a power of two.
std::pair<std::uint64_t, std::uint32_t>& BlockPostings::Slot(std::uint64_t key) {
    // A multiplicative hash, its high bits taken: neighbouring numbers land
    // far apart.
    const std::size_t mask = m_pairSlots.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (m_pairSlots[at].first != 0 && m_pairSlots[at].first != key) at = (at + 1) & mask;
    return m_pairSlots[at];
}

void BlockPostings::AddField(std::uint32_t record, const std::vector<std::string>& words) {
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = WordNumber(words[i]);
        m_wordNotes.Note(word, record);
        // Pairs join neighbours within one call only, so the last word of a field is never paired
        // with the first of the next.
        if (i > 0) m_pairNotes.Note(PairNumber(previous, word), record);
        previous = word;
    }
}

void BlockPostings::AddWords(std::uint32_t record, const std::vector<std::string>& words) {
    for (const std::string& word : words) m_wordNotes.Note(WordNumber(word), record);
}

void BlockPostings::ForEachWord(const Visit& visit) const {
    std::vector<std::uint32_t> start, records;
    m_wordNotes.Group(start, records);
    std::vector<std::uint32_t> order(m_words.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return *m_words[a] < *m_words[b]; });
    // The records pointer refers to a local array and is valid only during the visit.
    for (const std::uint32_t word : order)
        visit(*m_words[word], records.data() + start[word], start[word + 1] - start[word]);
}

void BlockPostings::ForEachPair(const Visit& visit) const {
    std::vector<std::uint32_t> start, records;
    m_pairNotes.Group(start, records);
    std::vector<std::uint32_t> order(m_pairs.size());
    std::iota(order.begin(), order.end(), 0);
    // By the first word, then the second: the order of "first second", as a
    // blank comes before every byte of a word.
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        const std::string& firstA = *m_words[m_pairs[a].first];
        const std::string& firstB = *m_words[m_pairs[b].first];
        if (firstA != firstB) return firstA < firstB;
        return *m_words[m_pairs[a].second] < *m_words[m_pairs[b].second];
    });
    std::string pair;
    for (const std::uint32_t number : order) {
        pair.assign(*m_words[m_pairs[number].first]).append(1, ' ').append(*m_words[m_pairs[number].second]);
        visit(pair, records.data() + start[number], start[number + 1] - start[number]);
    }
}

void BlockPostings::Clear() {
    m_wordNumbers.clear();
    m_words.clear();
    m_pairSlots.clear();
    m_pairs.clear();
    // The arrays keep their room for the next block, which is about as large.
    for (Notes* notes : {&m_wordNotes, &m_pairNotes}) {
        // Entries left here would make the next block skip a record whose number matches an old
        // one.
        notes->last.clear();
        notes->noted.clear();
    }
}

}  // namespace tevo::tool
