// RankedSearch.h - the results of a search, best first, over records that
// come from a walk (of a knowledge base of any size) rather than from
// memory: the matches are kept while they fit in a budget of bytes, and
// otherwise printed score by score over further walks, so that the memory a
// search takes does not grow with the number of records.
#ifndef TEVO_TOOL_TEXT_RANKEDSEARCH_H
#define TEVO_TOOL_TEXT_RANKEDSEARCH_H

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "TEVORepository.h"
#include "text/TextSearch.h"

namespace tevo::tool {

// Takes a record; returns false to end the walk.
using RecordVisit = std::function<bool(const _TEVOREPOSITORY_INFO&)>;
// Calls the visit with every record, in one order that is the same at every
// call, and stops when the visit returns false.
using RecordWalk = std::function<void(const RecordVisit&)>;
// Takes a result; returns false when no more are wanted.
using ResultVisit = std::function<bool(const _TEVOREPOSITORY_INFO&, const SearchMatch&)>;

// What a ranked search keeps of a record that matches, for the results it
// holds back: the whole record, or what a listing of results shows: code,
// title, model, kind, model type and the field of the excerpt (the other
// texts empty, the steps after that of the excerpt left out).
enum class RecordsKept { kWhole, kListing };

// The bytes of matches a ranked search keeps at most.
inline constexpr std::size_t kRankedSearchBudget = std::size_t{32} << 20;

struct RankedSearchTally {
    std::size_t matches = 0;  // records that match
    std::size_t walks = 0;    // walks of the records it took
};

// Calls `visit` with every record of `walk` that matches `query`, in the
// order SearchRecords gives them (best first; alike in the order of the
// walk), until it returns false; a result held back gives of its record
// what `kept` says. The first walk counts the matches of each
// score and keeps those of the best scores that fit in `budget` (records
// and spans, as counted by the search): all of them, when they fit, and the
// search ends there. Otherwise each further walk prints the best score left
// as its records come and keeps the scores after it that fit, printed when
// the walk ends: at most one walk more than there are scores that did not
// fit in the first. A walk ends as soon as no more results are wanted.
RankedSearchTally ForEachRankedMatch(const SearchQuery& query, const RecordWalk& walk, const ResultVisit& visit,
                                     std::size_t budget = kRankedSearchBudget, RecordsKept kept = RecordsKept::kWhole);

// The first `count` results of SearchRecords over the records of `walk`,
// found in one walk, and the number of all the records that match.
struct TopMatches {
    std::vector<std::pair<_TEVOREPOSITORY_INFO, SearchMatch>> best;
    std::size_t matches = 0;
};
TopMatches FindTopMatches(const SearchQuery& query, const RecordWalk& walk, std::size_t count);

}  // namespace tevo::tool

#endif
