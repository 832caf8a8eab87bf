#include "text/ForgivingMatch.h"

#include <algorithm>

namespace tevo::tool {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
// Letters and digits, and every byte of a character beyond ASCII (the
// letters of other scripts), are kept by folding; the rest is punctuation.
bool IsKept(unsigned char c) { return IsDigit(c) || IsUpper(c) || IsLower(c) || c >= 0x80; }
char Lowered(unsigned char c) { return static_cast<char>(IsUpper(c) ? c - 'A' + 'a' : c); }

// True when a part of `name` begins at `at`, a kept character that follows
// another kept one.
bool BeginsPart(std::string_view name, std::size_t at) {
    const auto before = static_cast<unsigned char>(name[at - 1]);
    const auto here = static_cast<unsigned char>(name[at]);
    if (!IsKept(before)) return true;
    if (IsDigit(before) != IsDigit(here)) return true;
    return IsLower(before) && IsUpper(here);
}

}  // namespace

std::string FoldedName(std::string_view name) {
    std::string folded;
    for (const char ch : name)
        if (IsKept(static_cast<unsigned char>(ch))) folded.push_back(Lowered(static_cast<unsigned char>(ch)));
    return folded;
}

ForgivingMatch::ForgivingMatch(std::string_view given, std::size_t limit)
    : m_folded(FoldedName(given)), m_limit(std::max<std::size_t>(limit, 1)) {}

void ForgivingMatch::Offer(std::string_view stored) {
    if (m_folded.empty()) return;
    // From the end of both: most names differ from the given one in their
    // last character, so most are passed over after one comparison.
    std::size_t wanted = m_folded.size();
    std::size_t at = stored.size();
    std::size_t start = stored.size();  // of the matched end
    while (wanted > 0 && at > 0) {
        const auto c = static_cast<unsigned char>(stored[--at]);
        if (!IsKept(c)) continue;
        if (Lowered(c) != m_folded[wanted - 1]) return;
        --wanted;
        start = at;
    }
    if (wanted > 0) return;
    bool more = false;  // kept characters before the matched end
    for (std::size_t i = start; i > 0 && !more; --i) more = IsKept(static_cast<unsigned char>(stored[i - 1]));
    if (!more) {
        if (m_equal.size() < m_limit) m_equal.emplace_back(stored);
        ++m_equalCount;
        return;
    }
    // Once a name equal but for case and punctuation is known, the ends
    // are not needed.
    if (m_equalCount > 0 || !BeginsPart(stored, start)) return;
    if (m_ending.size() < m_limit) m_ending.emplace_back(stored);
    ++m_endingCount;
}

}  // namespace tevo::tool
