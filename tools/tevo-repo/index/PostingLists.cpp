/*
 * Packs words and their record numbers into a string of bytes and reads them back. The readers
 * share a position that each call moves on, so an entry's word is read first and its records are
 * then read or skipped before the next word. Lengths and counts are compared with the bytes left
 * before they are used.
 */
#include "index/PostingLists.h"

#include <limits>

namespace tevo::tool {

// Lowest seven bits first: 300 becomes 0xAC (44 with the high bit set), then 0x02. Zero still
// takes one byte.
void AppendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>(static_cast<unsigned char>(value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

bool ReadVarint(std::string_view text, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (at >= text.size()) return false;
        const auto byte = static_cast<unsigned char>(text[at++]);
        const std::uint64_t bits = byte & 0x7F;
        // The tenth byte may carry only the one bit that is left.
        if (shift == 63 && bits > 1) return false;
        value |= bits << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

bool ReadLengthAndBytes(std::string_view text, std::size_t& at, std::string_view& out) {
    std::uint64_t length = 0;
    // ReadVarint leaves `at` no further than the end, so the subtraction cannot wrap; adding
    // `length` to `at` instead could.
    if (!ReadVarint(text, at, length) || length > text.size() - at) return false;
    out = text.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return true;
}

void AppendPostingList(std::string& out, std::string_view word, const std::uint32_t* records, std::size_t count) {
    AppendVarint(out, word.size());
    out.append(word.data(), word.size());
    AppendVarint(out, count);
    // Starting from 0 stores the first number as it is: 5, 9, 300 become 5, 4, 291.
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        AppendVarint(out, records[i] - previous);
        previous = records[i];
    }
}

bool ReadPostingList(std::string_view packed, std::size_t& at, PostingList& entry) {
    return ReadPostingWord(packed, at, entry.word) && ReadPostingRecords(packed, at, entry.records);
}

bool ReadPostingWord(std::string_view packed, std::size_t& at, std::string_view& word) {
    return ReadLengthAndBytes(packed, at, word);
}

bool ReadPostingRecords(std::string_view packed, std::size_t& at, std::vector<std::uint32_t>& records) {
    std::uint64_t count = 0;
    // Every number takes a byte at least.
    if (!ReadVarint(packed, at, count) || count > packed.size() - at) return false;
    // Cleared only once the count is known to fit the text, which also bounds the memory reserved.
    records.clear();
    records.reserve(static_cast<std::size_t>(count));
    std::uint64_t record = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t step = 0;
        if (!ReadVarint(packed, at, step)) return false;
        // A step of 0 repeats a record, except at the start, where it is record 0.
        if (i > 0 && step == 0) return false;
        // Tested before adding, while `record` still fits in 32 bits, so that the sum cannot pass
        // them.
        if (step > std::numeric_limits<std::uint32_t>::max() - record) return false;
        record += step;
        records.push_back(static_cast<std::uint32_t>(record));
    }
    return true;
}

// Counts the ends of numbers without decoding them: with a count of 2, the bytes 05 AC 02 are
// passed in three steps, leaving `at` on the next entry.
bool SkipPostingRecords(std::string_view packed, std::size_t& at) {
    std::uint64_t count = 0;
    if (!ReadVarint(packed, at, count) || count > packed.size() - at) return false;
    // Each number ends at a byte without the high bit.
    for (; count > 0; ++at) {
        if (at >= packed.size()) return false;
        if ((static_cast<unsigned char>(packed[at]) & 0x80) == 0) --count;
    }
    return true;
}

}  // namespace tevo::tool
