/*
 * Stems words with libstemmer: the constructor makes the stemmer for one language, or throws, and
 * Stem runs each word through it.
 */
#include <libstemmer.h>

#include "platform/WordStemmer.h"

namespace tevo::tool {

struct WordStemmer::State {
    struct Closer {
        void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
    };
    std::unique_ptr<sb_stemmer, Closer> stemmer;
};

WordStemmer::WordStemmer(const std::string& language) : m_state(std::make_unique<State>()), m_name(language) {
    m_state->stemmer.reset(sb_stemmer_new(language.c_str(), "UTF_8"));
    if (!m_state->stemmer) {
        std::string known;
        // The library's list of names ends with a null pointer.
        for (const char** name = sb_stemmer_list(); *name != nullptr; ++name)
            known += (known.empty() ? "" : ", ") + std::string(*name);
        throw UnknownLanguage("no stemmer for the language '" + language +
                              "' (TEVO_SEARCH_LANGUAGE); the languages are " + known);
    }
}

// Defined here, where State is complete, since unique_ptr has to delete it.
WordStemmer::~WordStemmer() = default;

std::string WordStemmer::Stem(std::string_view word) {
    const sb_symbol* stem = sb_stemmer_stem(m_state->stemmer.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                                            static_cast<int>(word.size()));
    // Null only when the stemmer has no memory: the word stands for itself.
    if (stem == nullptr) return std::string(word);
    // The stem lies in the stemmer's own buffer, which the next call overwrites, so it is copied;
    // the length asked for is that of the latest stem.
    return std::string(reinterpret_cast<const char*>(stem),
                       static_cast<std::size_t>(sb_stemmer_length(m_state->stemmer.get())));
}

}  // namespace tevo::tool
