#include <cstdlib>
#include <optional>

#include "platform/WordStemmer.h"

namespace tevo::tool {

std::string SearchLanguage() {
    const char* language = std::getenv("TEVO_SEARCH_LANGUAGE");
    return language != nullptr && *language != '\0' ? std::string(language) : std::string("english");
}

WordStemmer& SearchStemmer() {
    // Made once; a language that no stemmer knows is told at every call.
    static const std::string language = SearchLanguage();
    static std::optional<WordStemmer> stemmer;
    if (!stemmer) stemmer.emplace(language);
    return *stemmer;
}

}  // namespace tevo::tool
