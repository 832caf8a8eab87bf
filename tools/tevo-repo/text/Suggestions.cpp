#include "text/Suggestions.h"

#include <optional>

#include "cli/InputOutput.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

std::u32string CodePoints(std::string_view text, bool fold) {
    std::u32string points;
    Utf8CodePoints(text, fold, points);
    return points;
}

// The number of characters of `text` as CodePoints counts them, when that
// is plain: its length for ASCII; else nullopt.
std::optional<std::size_t> AsciiLength(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return text.size();
}

}  // namespace

NearestNameFinder::NearestNameFinder(const std::string& given, std::size_t limit)
    : m_given(given), m_folded(CodePoints(given, true)), m_limit(limit), m_distance(m_folded) {
    m_allowed = m_folded.size() <= 4 ? 1 : m_folded.size() <= 8 ? 2 : 3;
}

void NearestNameFinder::Offer(const std::string& candidate) {
    if (candidate == m_given || m_limit == 0) return;
    // Once as many names are kept as are shown, only a nearer one changes
    // them.
    const bool full = m_names.size() == m_limit;
    if (full && m_edits == 0) return;
    const std::size_t allowed = m_names.empty() ? m_allowed : full ? m_edits - 1 : m_edits;
    // Cheap bound first: the lengths alone need that many edits. Most
    // candidates are ASCII, whose length is their size.
    const auto gapTo = [this](std::size_t length) {
        return length > m_folded.size() ? length - m_folded.size() : m_folded.size() - length;
    };
    if (const auto length = AsciiLength(candidate); length) {
        if (gapTo(*length) > allowed) return;
        m_other.resize(*length);
        for (std::size_t i = 0; i < *length; ++i) {
            const char32_t c = static_cast<unsigned char>(candidate[i]);
            m_other[i] = c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
        }
    } else {
        Utf8CodePoints(candidate, true, m_other);
        if (gapTo(m_other.size()) > allowed) return;
    }
    const std::size_t edits = m_distance.To(m_other, allowed);
    if (edits > allowed) return;
    // Only the nearest: a name that differs only in case is the one meant,
    // and one edit away beats two; of those alike, the first offered.
    if (m_names.empty() || edits < m_edits) {
        m_names.clear();
        m_edits = edits;
    }
    if (m_names.size() < m_limit) m_names.push_back(candidate);
}

std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t limit) {
    NearestNameFinder finder(given, limit);
    for (const std::string& candidate : candidates) finder.Offer(candidate);
    return finder.Names();
}

std::string DidYouMean(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += Quoted(names[i]);
    }
    return text + "?";
}

}  // namespace tevo::tool
