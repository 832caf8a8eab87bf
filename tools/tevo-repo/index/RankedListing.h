// RankedListing.h - the results of a query that the search index scores by
// itself (index/IndexReader.h, IndexScores), best first, as the rows of a
// listing (code, kind, model, title) read from the index's copy of them: no
// record of the repository is read.
#ifndef TEVO_TOOL_INDEX_RANKEDLISTING_H
#define TEVO_TOOL_INDEX_RANKEDLISTING_H

#include <cstddef>
#include <functional>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "index/IndexLayout.h"
#include "text/TextSearch.h"

namespace tevo::tool {

// Takes the listing's part of a result (code, title, model and kind; the
// other fields empty); returns false when no more are wanted.
using ListingVisit = std::function<bool(const _TEVOREPOSITORY_INFO&)>;

enum class Listing {
    kDone,      // every result visited, or as many as were wanted
    kUnranked,  // the records are needed to rank the results: none visited
    kDamaged,   // the index cannot be read as one: `visited` results went out
};

struct ListingTally {
    Listing outcome = Listing::kDone;
    std::size_t matches = 0;  // records that match
    std::size_t visited = 0;  // results given to the visit
};

// Calls `visit` with the results of `query` over the index in `store`,
// whose marks are `meta`, in the order ForEachRankedMatch gives them (by
// score, best first; alike in the order of the repository's index), until
// it returns false. No result is visited before every value of the index
// that they come from has passed its check; `visited` is 0 whenever the
// damage was found then. Keeps at most `budget` bytes of rows in memory:
// three quarters for pages of them, a quarter for the rows of the smaller
// scores whose pages are not kept (CarriedRows); the other pages are read
// again for each score they hold.
ListingTally ListRanked(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, const ListingVisit& visit,
                        std::size_t budget);

}  // namespace tevo::tool

#endif
