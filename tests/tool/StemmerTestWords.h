// StemmerTestWords.h - the words on which the English stemmers are compared
// with Snowball's own: the hand-picked words of tests/search/english-stems.json,
// a word list, and the vocabulary of knowledge bases.
#ifndef TEVO_TESTS_TOOL_STEMMERTESTWORDS_H
#define TEVO_TESTS_TOOL_STEMMERTESTWORDS_H

#include <string>
#include <vector>

namespace tevo::test {

// A hand-picked word, the stem it has, and the group of the table it is in.
struct StemCase {
    std::string group;
    std::string word;
    std::string stem;
};

// The cases of the table at `path` (tests/search/english-stems.json).
// Throws std::runtime_error when the file cannot be read.
std::vector<StemCase> ReadStemCases(const std::string& path);

// The distinct words, sorted: each line of the word list at `wordList` (one
// word a line) as it is and folded for search; every word of every text of
// the knowledge bases (JSON files) at `knowledgeBases`, folded as search
// folds them; and the words of `cases`. Throws std::runtime_error when a
// file cannot be read.
std::vector<std::string> StemmerTestWords(const std::string& wordList, const std::vector<std::string>& knowledgeBases,
                                          const std::vector<StemCase>& cases);

}  // namespace tevo::test

#endif
