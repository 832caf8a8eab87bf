// english_stem_list TABLE WORD_LIST KNOWLEDGE_BASE...
// Prints each of the stemmer test words (StemmerTestWords.h) with its stem
// by libstemmer's "english" stemmer, "word<TAB>stem" a line, for the test
// of the web site's stemmer (tests/site/stemmer_test.js), which has no
// libstemmer of its own to compare with.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/WordStemmer.h"
#include "tool/StemmerTestWords.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: english_stem_list TABLE WORD_LIST [KNOWLEDGE_BASE...]\n";
        return 2;
    }
    try {
        const std::vector<std::string> knowledgeBases(argv + 3, argv + argc);
        // On POSIX the tool's stemmer of a language is libstemmer's.
        tevo::tool::WordStemmer snowball("english");
        std::string out;
        for (const std::string& word :
             tevo::test::StemmerTestWords(argv[2], knowledgeBases, tevo::test::ReadStemCases(argv[1])))
            out += word + '\t' + snowball.Stem(word) + '\n';
        std::cout << out << std::flush;
        return std::cout ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "english_stem_list: " << e.what() << '\n';
        return 1;
    }
}
