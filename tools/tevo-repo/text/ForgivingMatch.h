// ForgivingMatch.h - the stored names that a mistyped code or function name
// stands for, as a technician types them: in another case, without the
// punctuation, or only the number at the end ("tv200e101", "e101", "101"
// for "TV200-E101").
#ifndef TEVO_TOOL_TEXT_FORGIVINGMATCH_H
#define TEVO_TOOL_TEXT_FORGIVINGMATCH_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// A name's folded form: its ASCII letters in lower case, its digits and its
// bytes beyond ASCII, without anything else (no punctuation, no blanks).
std::string FoldedName(std::string_view name);

// Looks at stored names one at a time, from a walk of any length, and keeps
// those that `given` stands for by the first of these rules that any name
// meets:
//  1. the name's folded form equals the given one's;
//  2. the name's folded form ends with the given one's, and that end begins
//     a part of the name: the name's character there follows punctuation, or
//     is a digit after a letter or a letter after a digit, or is an
//     upper-case letter after a lower-case one ("E101" and "101" end
//     "TV200-E101", "Test" ends "SelfTest"; "101" does not end "E1101").
// A given name without letters or digits stands for none.
class ForgivingMatch {
public:
    // Keeps at most `limit` names (at least 1), and counts the rest.
    explicit ForgivingMatch(std::string_view given, std::size_t limit = 5);

    // Looks at the next stored name.
    void Offer(std::string_view stored);

    // The names kept by the rule that holds, in the order offered, at most
    // the limit of them; empty when no name meets either rule.
    const std::vector<std::string>& Names() const { return m_equal.empty() ? m_ending : m_equal; }
    // How many names the rule that holds took, also beyond the limit.
    std::size_t Count() const { return m_equal.empty() ? m_endingCount : m_equalCount; }

private:
    std::string m_folded;
    std::size_t m_limit;
    std::vector<std::string> m_equal, m_ending;
    std::size_t m_equalCount = 0, m_endingCount = 0;
};

}  // namespace tevo::tool

#endif
