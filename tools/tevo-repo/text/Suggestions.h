// Suggestions.h - the names nearest to one that was mistyped, for "did you
// mean" hints on unknown codes, commands and options.
#ifndef TEVO_TOOL_TEXT_SUGGESTIONS_H
#define TEVO_TOOL_TEXT_SUGGESTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "text/EditDistance.h"
#include "text/PatternDistance.h"

namespace tevo::tool {

// The candidates nearest to `given`, at most `limit`, in the candidates'
// order: those equal to it but for the case of letters when there are any,
// else those fewest edits away, within a few (one for names of up to four
// characters, two up to eight, three beyond). Empty when none is near.
std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t limit = 3);

// NearestNames over candidates that come one at a time, from a walk of any
// length: it keeps only the nearest found so far.
class NearestNameFinder {
public:
    NearestNameFinder(const std::string& given, std::size_t limit = 3);

    // Looks at the next candidate.
    void Offer(const std::string& candidate);
    // The nearest candidates offered, as NearestNames gives them.
    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::string m_given;
    std::u32string m_folded;
    std::size_t m_allowed;
    std::size_t m_limit;
    std::size_t m_edits = 0;  // of the names kept
    std::vector<std::string> m_names;
    std::u32string m_other;      // the candidate's characters, kept from call to call
    PatternDistance m_distance;  // from m_folded
};

// "; did you mean 'A'?" or "; did you mean 'A', 'B' or 'C'?" for a message,
// the names shown safe for a terminal; empty for no names.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace tevo::tool

#endif
