#include "platform/WordStemmer.h"

namespace tevo::tool {

// No Snowball library for this build: every word is its own stem.
struct WordStemmer::State {};

WordStemmer::WordStemmer(const std::string&) : m_state(std::make_unique<State>()), m_name("unstemmed") {}

WordStemmer::~WordStemmer() = default;

std::string WordStemmer::Stem(std::string_view word) { return std::string(word); }

}  // namespace tevo::tool
