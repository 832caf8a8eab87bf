// WordStemmer.h - the stems of words, so that a search finds a word's other
// forms ("lamps" and "lamp"). On POSIX: the Snowball stemmers of libstemmer
// (WordStemmerPosix.cpp). The Windows build has no Snowball library
// (WordStemmerWindows.cpp): it knows English alone, by our own code of the
// same algorithm with the same stems (text/EnglishStemmer.h).
#ifndef TEVO_TOOL_PLATFORM_WORDSTEMMER_H
#define TEVO_TOOL_PLATFORM_WORDSTEMMER_H

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tevo::tool {

// A language that no stemmer of this build knows; the message names the
// ones it does.
class UnknownLanguage : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class WordStemmer {
public:
    // A stemmer for `language`, a Snowball algorithm name ("english",
    // "german", "porter", ...). Throws UnknownLanguage for a name that no
    // stemmer of this build has.
    explicit WordStemmer(const std::string& language);
    ~WordStemmer();
    WordStemmer(const WordStemmer&) = delete;
    WordStemmer& operator=(const WordStemmer&) = delete;

    // The stem of `word`, a folded word (well-formed UTF-8).
    std::string Stem(std::string_view word);

    // What stems the words, for a search index to record: the language.
    const std::string& Name() const { return m_name; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_name;
};

// The language of the knowledge base's words: the environment variable
// TEVO_SEARCH_LANGUAGE, else "english".
std::string SearchLanguage();

// The stemmer of SearchLanguage(), made at the first call. Throws
// UnknownLanguage (then, and at every later call) when no stemmer knows the
// language.
WordStemmer& SearchStemmer();

}  // namespace tevo::tool

#endif
