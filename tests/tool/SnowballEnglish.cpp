/*
 * Wraps one libstemmer handle for the object's whole life: the constructor creates it, Stem runs
 * each word through it, and the unique_ptr's deleter frees it.
 */
#include "tool/SnowballEnglish.h"

#include <cstddef>
#include <stdexcept>

#include <libstemmer.h>

namespace tevo::test {

void SnowballEnglish::Closer::operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }

SnowballEnglish::SnowballEnglish() : m_stemmer(sb_stemmer_new("english", "UTF_8")) {
    if (!m_stemmer) throw std::runtime_error("libstemmer has no \"english\" stemmer");
}

std::string SnowballEnglish::Stem(std::string_view word) {
    const sb_symbol* stem = sb_stemmer_stem(m_stemmer.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                                            static_cast<int>(word.size()));
    if (stem == nullptr) throw std::runtime_error("libstemmer ran out of memory");
    // The stem lies in a buffer that the stemmer owns and reuses at its next call, so it is copied
    // out here.
    return std::string(reinterpret_cast<const char*>(stem),
                       static_cast<std::size_t>(sb_stemmer_length(m_stemmer.get())));
}

}  // namespace tevo::test
