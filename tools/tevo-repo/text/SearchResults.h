// SearchResults.h - the results of a search as a terminal shows them: a
// listing like that of `list` (code, kind, model, title), each record
// followed by an excerpt of the field where a term matched when it has one,
// the matches highlighted; written a result at a time.
#ifndef TEVO_TOOL_TEXT_SEARCHRESULTS_H
#define TEVO_TOOL_TEXT_SEARCHRESULTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TEVORepository.h"
#include "text/TextSearch.h"

namespace tevo::tool {

class SearchResultsWriter {
public:
    // Takes text to print; returns false when nobody reads it any more.
    using Sink = std::function<bool(std::string_view)>;
    // The results the columns are fitted to, held until then.
    static constexpr std::size_t kWidthSample = 1000;

    // Results for a terminal `width` columns wide, highlighted when
    // `colour`.
    SearchResultsWriter(std::size_t width, bool colour, Sink sink);

    // Adds a result. The columns are fitted to the first kWidthSample
    // results (so that a search with no more results lays them out as if
    // all were known); a later cell that is wider is cut, and a code that is
    // wider takes lines of its own, as it does then. Returns false once the
    // sink has refused text.
    bool Add(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match);
    // Writes the results held for fitting.
    void Finish();

private:
    void Fit();
    std::string Lines(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match) const;

    std::size_t m_width;
    bool m_colour;
    Sink m_sink;
    bool m_open = true;
    bool m_fitted = false;
    std::vector<std::pair<_TEVOREPOSITORY_INFO, SearchMatch>> m_held;
    std::size_t m_codeWidth = 4;
    std::size_t m_kindWidth = 4;
    std::size_t m_modelWidth = 5;
    std::size_t m_titleWidth = 8;
};

}  // namespace tevo::tool

#endif
