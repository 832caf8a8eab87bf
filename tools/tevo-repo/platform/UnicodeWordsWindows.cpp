#include <windows.h>

#include <optional>
#include <string>

#include "ConfigWideText.h"

#include "platform/UnicodeWords.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// Letters, digits and combining marks, by the classes GetStringTypeW knows;
// a code point outside the Basic Multilingual Plane counts as a letter
// (GetStringTypeW classifies UTF-16 units, not pairs).
bool IsWordCharacter(char32_t c) {
    if (c > 0xFFFF) return true;
    const wchar_t unit = static_cast<wchar_t>(c);
    WORD type1 = 0;
    WORD type3 = 0;
    if (!::GetStringTypeW(CT_CTYPE1, &unit, 1, &type1)) return false;
    if ((type1 & (C1_ALPHA | C1_DIGIT)) != 0) return true;
    if (!::GetStringTypeW(CT_CTYPE3, &unit, 1, &type3)) return false;
    return (type3 & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) != 0;
}

}  // namespace

std::vector<WordSpan> SplitWords(std::string_view text) {
    std::vector<WordSpan> words;
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character character = DecodeUtf8(text, i);
        const bool word = IsWordCharacter(character.codePoint);
        if (word && !inRun) runStart = i;
        if (!word && inRun) words.push_back({runStart, i});
        inRun = word;
        i += character.length;
    }
    if (inRun) words.push_back({runStart, text.size()});
    return words;
}

namespace {

// `text` in normalisation form `form`; nullopt when the system cannot give
// it.
std::optional<std::wstring> Normalized(NORM_FORM form, const std::wstring& text) {
    if (text.empty()) return text;
    const int size = static_cast<int>(text.size());
    // The first call gives an estimate; a longer result asks again.
    int length = ::NormalizeString(form, text.data(), size, nullptr, 0);
    for (int attempt = 0; attempt < 4 && length > 0; ++attempt) {
        std::wstring out(static_cast<std::size_t>(length), L'\0');
        length = ::NormalizeString(form, text.data(), size, out.data(), length);
        if (length > 0) {
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        length = -length;
    }
    return std::nullopt;
}

// A nonspacing mark, by GetStringTypeW's classes.
bool IsNonspacingMark(wchar_t unit) {
    WORD type3 = 0;
    return ::GetStringTypeW(CT_CTYPE3, &unit, 1, &type3) && (type3 & C3_NONSPACING) != 0;
}

}  // namespace

std::string FoldCase(std::string_view text) {
    const std::optional<std::wstring> wide = ConfigWideText(std::string(text));
    if (!wide || wide->empty()) return std::string(text);
    const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int size = static_cast<int>(wide->size());
    const int length =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide->data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return std::string(text);
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide->data(), size, lower.data(), length, nullptr, nullptr, 0);
    // Compatibility forms apart and their accents left out, then composed
    // again, as with ICU.
    const std::optional<std::wstring> decomposed = Normalized(NormalizationKD, lower);
    if (!decomposed) return ConfigUtf8Text(lower);
    std::wstring bare;
    for (const wchar_t unit : *decomposed)
        if (!IsNonspacingMark(unit)) bare.push_back(unit);
    const std::optional<std::wstring> composed = Normalized(NormalizationC, bare);
    return ConfigUtf8Text(composed ? *composed : bare);
}

const char* FoldingName() { return "win32-nfkd-no-marks"; }

}  // namespace tevo::tool
