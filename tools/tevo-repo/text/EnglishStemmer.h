// EnglishStemmer.h - the stem of an English word by the Snowball "english"
// algorithm (the Porter2 stemmer), in portable code, for the builds that have
// no Snowball library (WordStemmerWindows.cpp). It gives the same stems as
// libstemmer's "english" stemmer with UTF-8 text, word for word; the web
// site's search has the same algorithm in JavaScript (formats/site/stemmer.js).
#ifndef TEVO_TOOL_TEXT_ENGLISHSTEMMER_H
#define TEVO_TOOL_TEXT_ENGLISHSTEMMER_H

#include <string>
#include <string_view>

namespace tevo::tool {

// The stem of `folded_utf8_word`, a word folded for search (lower case,
// well-formed UTF-8): "lamps" gives "lamp", "overheating" "overheat",
// "generously" "generous". Only the letters a to z and the apostrophe have
// a meaning of their own; any other character (a digit, a letter outside
// ASCII) counts as one consonant, as in Snowball's UTF-8 stemmers.
// A word of fewer than three characters is its own stem.
std::string EnglishStem(std::string_view folded_utf8_word);

}  // namespace tevo::tool

#endif
