// The tool's own English stemmer (text/EnglishStemmer.h): the hand-picked
// words of tests/search/english-stems.json in every build, and on Linux the
// same stems as libstemmer's "english" on a word list of some 100,000 words
// and the vocabulary of the test and sample knowledge bases.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/EnglishStemmer.h"
#include "tool/StemmerTestWords.h"
#include "tool/ToolRunner.h"
#if !defined(_WIN32)
// On POSIX the tool's stemmer of a language is libstemmer's.
#include "platform/WordStemmer.h"
#endif

namespace tevo::test {
namespace {

// Beside the table of search queries.
std::string StemTable() {
    return (std::filesystem::u8path(SearchQueryTable()).parent_path() / "english-stems.json").u8string();
}

TEST(EnglishStemmerTest, GivesTheHandPickedWordsTheirStems) {
    const std::vector<StemCase> cases = ReadStemCases(StemTable());
    ASSERT_FALSE(cases.empty());
    for (const StemCase& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(tool::EnglishStem(c.word), c.stem) << "word: " << c.word;
    }
}

#if !defined(_WIN32)
TEST(EnglishStemmerTest, TheHandPickedStemsAreSnowballsOwn) {
    tool::WordStemmer snowball("english");
    for (const StemCase& c : ReadStemCases(StemTable())) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(snowball.Stem(c.word), c.stem) << "word: " << c.word;
    }
}

// Debian's wamerican (scripts/install-deps installs it).
constexpr const char* kWordList = "/usr/share/dict/american-english";

TEST(EnglishStemmerTest, GivesSnowballsStemOfEveryWord) {
    ASSERT_TRUE(std::filesystem::exists(kWordList)) << kWordList << " is missing: install wamerican";
    const std::vector<std::string> words = StemmerTestWords(
        kWordList,
        {(std::filesystem::u8path(SearchQueryTable()).parent_path() / "knowledge-base.json").u8string(),
         SampleKnowledgeBase()},
        ReadStemCases(StemTable()));
    ASSERT_GT(words.size(), 100000u);
    tool::WordStemmer snowball("english");
    std::size_t differences = 0;
    std::ostringstream first;
    for (const std::string& word : words) {
        const std::string expected = snowball.Stem(word);
        const std::string stem = tool::EnglishStem(word);
        if (stem == expected) continue;
        if (++differences <= 20) first << "  " << word << ": " << stem << ", Snowball " << expected << '\n';
    }
    std::cout << words.size() << " words, " << differences << " differences from Snowball's english\n";
    EXPECT_EQ(differences, 0u) << "the first differences:\n" << first.str();
}
#endif

}  // namespace
}  // namespace tevo::test
