#include "text/Suggestions.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "cli/InputOutput.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// The code points of `text`, lower-cased where `fold` (ASCII letters; codes
// and command names are ASCII in practice, and a miss costs only a hint).
// A byte of ill-formed UTF-8 becomes a value outside Unicode of its own.
std::u32string CodePoints(std::string_view text, bool fold) {
    std::u32string points;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            points.push_back(0x110000u + byte);
            ++at;
            continue;
        }
        char32_t point = Utf8CodePoint(text, at, length);
        if (fold && point >= U'A' && point <= U'Z') point += U'a' - U'A';
        points.push_back(point);
        at += length;
    }
    return points;
}

// The number of edits (a character inserted, deleted or replaced, or two
// neighbours swapped) that turn `a` into `b`.
std::size_t Distance(const std::u32string& a, const std::u32string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

}  // namespace

NearestNameFinder::NearestNameFinder(const std::string& given, std::size_t limit)
    : m_given(given), m_folded(CodePoints(given, true)), m_limit(limit) {
    m_allowed = m_folded.size() <= 4 ? 1 : m_folded.size() <= 8 ? 2 : 3;
}

void NearestNameFinder::Offer(const std::string& candidate) {
    if (candidate == m_given || m_limit == 0) return;
    const std::u32string other = CodePoints(candidate, true);
    // Cheap bound first: the lengths alone need that many edits.
    const std::size_t gap =
        other.size() > m_folded.size() ? other.size() - m_folded.size() : m_folded.size() - other.size();
    const std::size_t allowed = m_names.empty() ? m_allowed : m_edits;
    if (gap > allowed) return;
    const std::size_t edits = Distance(m_folded, other);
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
