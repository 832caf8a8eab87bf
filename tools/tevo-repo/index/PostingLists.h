// PostingLists.h - the packed form in which the search index stores words
// with the records that hold them: a run of entries, each a word and the
// ascending numbers of its records, as variable-length integers (seven bits
// a byte, the high bit set on every byte but the last), the numbers as the
// differences between neighbours.
#ifndef TEVO_TOOL_INDEX_POSTINGLISTS_H
#define TEVO_TOOL_INDEX_POSTINGLISTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// Appends `value` to `out` as a variable-length integer.
void AppendVarint(std::string& out, std::uint64_t value);

// Reads a variable-length integer at `text[at]` into `value` and moves `at`
// past it. False (and `at` unspecified) when the text ends inside it or it
// does not fit in 64 bits.
bool ReadVarint(std::string_view text, std::size_t& at, std::uint64_t& value);

// Reads a text at `text[at]` written as its length (a variable-length
// integer) and its bytes into `out` (a view into `text`) and moves `at` past
// it. False when the text ends before it does.
bool ReadLengthAndBytes(std::string_view text, std::size_t& at, std::string_view& out);

// Appends one entry: `word` and the `count` numbers at `records`, which
// ascend strictly.
void AppendPostingList(std::string& out, std::string_view word, const std::uint32_t* records, std::size_t count);

// One entry of a packed run, as read.
struct PostingList {
    std::string_view word;               // into the packed text
    std::vector<std::uint32_t> records;  // ascending
};

// Reads the next entry of `packed` at `at` into `entry` and moves `at` past
// it. False when the text is not an entry (cut short, numbers that do not
// ascend or exceed 32 bits, a word longer than the text): the caller then
// takes the whole index for damaged.
bool ReadPostingList(std::string_view packed, std::size_t& at, PostingList& entry);

// The two halves of ReadPostingList, for a reader that wants the records of
// only some words: reads the word of the entry at `at` into `word` (a view
// into `packed`) and moves `at` to its records, then either reads them into
// `records` or steps past them. Each false when ReadPostingList would be.
bool ReadPostingWord(std::string_view packed, std::size_t& at, std::string_view& word);
bool ReadPostingRecords(std::string_view packed, std::size_t& at, std::vector<std::uint32_t>& records);
bool SkipPostingRecords(std::string_view packed, std::size_t& at);

}  // namespace tevo::tool

#endif
