// UnicodeWords.h - the words of a text and their case-folded forms, for
// search (UnicodeWordsPosix.cpp: ICU; UnicodeWordsWindows.cpp: the Win32
// API). Both calls take well-formed UTF-8 only: callers cut ill-formed bytes
// out first. Not for use from several threads at once (SplitWords shares one
// ICU word break iterator).
#ifndef TEVO_TOOL_PLATFORM_UNICODEWORDS_H
#define TEVO_TOOL_PLATFORM_UNICODEWORDS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// A word of a text: the bytes [begin, end).
struct WordSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The words of `text` (well-formed UTF-8), first to last. A word is a run of
// letters, combining marks and decimal digits; everything else (blanks,
// punctuation, symbols) separates words. With ICU, text in scripts written
// without blanks (Chinese, Japanese, Thai) is further cut into words by
// ICU's dictionaries.
std::vector<WordSpan> SplitWords(std::string_view text);

// `text` (well-formed UTF-8) folded for search, so that two texts that
// differ only in case, in accents or in compatibility forms fold to the same
// bytes: "Café", "CAFÉ" and "cafe" all give "cafe", "Überhitzung" gives
// "uberhitzung", "ﬁ" gives "fi". With ICU: full Unicode case folding ("ß"
// and "SS" both give "ss", final sigma gives sigma), then NFKD without the
// nonspacing marks, then NFC. On Windows: the invariant locale's linguistic
// lower case, then the same normalisation by the Win32 API.
std::string FoldCase(std::string_view text);

// A name for the folding FoldCase does, which a search index records: an
// index made with another folding is made anew.
const char* FoldingName();

}  // namespace tevo::tool

#endif
