#include "platform/WordStemmer.h"
#include "text/EnglishStemmer.h"

namespace tevo::tool {

// No Snowball library for this build: English, the default language, has a
// stemmer of our own with the same stems; no other language has one.
struct WordStemmer::State {};

WordStemmer::WordStemmer(const std::string& language) : m_state(std::make_unique<State>()), m_name(language) {
    if (language != "english")
        throw UnknownLanguage("no stemmer for the language '" + language +
                              "' (TEVO_SEARCH_LANGUAGE); the languages are english");
}

WordStemmer::~WordStemmer() = default;

std::string WordStemmer::Stem(std::string_view word) { return EnglishStem(word); }

}  // namespace tevo::tool
