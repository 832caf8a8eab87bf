#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/UnicodeWords.h"

namespace tevo::tool {

namespace {

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

bool IsWordCharacter(UChar32 c) {
    if (u_isalnum(c)) return true;
    const auto category = static_cast<UCharCategory>(u_charType(c));
    return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK;
}

// Appends the runs of word characters in text[begin, end) to `words`.
void AppendRuns(std::string_view text, std::size_t begin, std::size_t end, std::vector<WordSpan>& words) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = begin; i < end;) {
        const std::size_t at = i;
        int32_t offset = static_cast<int32_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, offset, static_cast<int32_t>(end), c);
        i = static_cast<std::size_t>(offset);
        const bool word = c >= 0 && IsWordCharacter(c);
        if (word && !inRun) runStart = at;
        if (!word && inRun) words.push_back({runStart, at});
        inRun = word;
    }
    if (inRun) words.push_back({runStart, end});
}

// The word break iterator of the root locale, made once: making one loads
// its rules and dictionaries.
icu::BreakIterator* WordIterator() {
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

}  // namespace

std::vector<WordSpan> SplitWords(std::string_view text) {
    std::vector<WordSpan> words;
    icu::BreakIterator* iterator = WordIterator();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (iterator != nullptr && U_SUCCESS(status)) iterator->setText(utext.get(), status);
    if (iterator == nullptr || U_FAILURE(status)) {
        // No segmentation to be had: runs of word characters alone.
        AppendRuns(text, 0, text.size(), words);
        return words;
    }
    // The iterator's segments that hold letters, digits or ideographs, each
    // cut further where punctuation joins words ("it's", "3.5", "A_B").
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (iterator->getRuleStatus() == UBRK_WORD_NONE) continue;
        AppendRuns(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end), words);
    }
    // The iterator keeps a pointer to the text, which is closed next.
    iterator->setText(icu::UnicodeString());
    return words;
}

std::string FoldCase(std::string_view text) {
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    if (U_SUCCESS(status)) {
        // Compatibility forms apart and their accents left out ("ﬁ" gives
        // "fi", "é" gives "e"), then composed again, so that a Hangul
        // syllable stays one character.
        icu::UnicodeString decomposed = nfkd->normalize(folded, status);
        icu::UnicodeString bare;
        for (int32_t i = 0; U_SUCCESS(status) && i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
            i += U16_LENGTH(c);
        }
        icu::UnicodeString normal = U_SUCCESS(status) ? nfc->normalize(bare, status) : icu::UnicodeString();
        if (U_SUCCESS(status)) {
            normal.toUTF8String(out);
            return out;
        }
    }
    folded.toUTF8String(out);
    return out;
}

const char* FoldingName() { return "icu-nfkd-no-marks"; }

}  // namespace tevo::tool
