// Suggestions.h - the names nearest to one that was mistyped, for "did you
// mean" hints on unknown codes, commands and options.
#ifndef TEVO_TOOL_TEXT_SUGGESTIONS_H
#define TEVO_TOOL_TEXT_SUGGESTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace tevo::tool {

// The candidates nearest to `given`, at most `limit`, in the candidates'
// order: those equal to it but for the case of letters when there are any,
// else those fewest edits away, within a few (one for names of up to four
// characters, two up to eight, three beyond). Empty when none is near.
std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t limit = 3);

// "; did you mean 'A'?" or "; did you mean 'A', 'B' or 'C'?" for a message,
// the names shown safe for a terminal; empty for no names.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace tevo::tool

#endif
