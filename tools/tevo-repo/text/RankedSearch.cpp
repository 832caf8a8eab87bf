#include "text/RankedSearch.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tevo::tool {

namespace {

using Held = std::pair<_TEVOREPOSITORY_INFO, SearchMatch>;
// A deque: it grows without moving what it holds to a buffer twice the size.
using HeldList = std::deque<Held>;

// Whether the record's field `ref` is kept of it, as `kept` says.
bool Keeps(RecordsKept kept, const SearchMatch& match, const FieldRef& ref) {
    if (kept == RecordsKept::kWhole || ref.field == SearchField::kCode || ref.field == SearchField::kTitle ||
        ref.field == SearchField::kModel)
        return true;
    return match.excerpt && match.excerpt->ref == ref;
}

// The number of steps kept: all, or up to that of the excerpt.
std::size_t StepsKept(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match, RecordsKept kept) {
    if (kept == RecordsKept::kWhole) return record.vecResolve.size();
    return match.excerpt && match.excerpt->ref.field == SearchField::kStep ? match.excerpt->ref.step + 1 : 0;
}

// What keeping a match costs, near enough: the texts kept of its record and
// the match's spans, with the objects that hold them.
std::size_t Footprint(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match, RecordsKept kept) {
    std::size_t bytes = sizeof(Held) + record.strErrorCode.size() + record.strTitle.size() +
                        record.strModelName.size() + match.spans.size() * sizeof(MatchSpan);
    if (Keeps(kept, match, {SearchField::kDescription, 0})) bytes += record.strDescription.size();
    for (std::size_t step = 0; step < StepsKept(record, match, kept); ++step)
        bytes +=
            sizeof(std::string) + (Keeps(kept, match, {SearchField::kStep, step}) ? record.vecResolve[step].size() : 0);
    return bytes;
}

// The part of the record that `kept` says is kept (the steps before that of
// the excerpt stay, empty, so that it keeps its number).
_TEVOREPOSITORY_INFO Kept(const _TEVOREPOSITORY_INFO& record, const SearchMatch& match, RecordsKept kept) {
    if (kept == RecordsKept::kWhole) return record;
    _TEVOREPOSITORY_INFO copy;
    copy.strErrorCode = record.strErrorCode;
    copy.strTitle = record.strTitle;
    copy.strModelName = record.strModelName;
    copy.eErrorKind = record.eErrorKind;
    copy.nModelType = record.nModelType;
    if (Keeps(kept, match, {SearchField::kDescription, 0})) copy.strDescription = record.strDescription;
    copy.vecResolve.resize(StepsKept(record, match, kept));
    for (std::size_t step = 0; step < copy.vecResolve.size(); ++step)
        if (Keeps(kept, match, {SearchField::kStep, step})) copy.vecResolve[step] = record.vecResolve[step];
    return copy;
}

// Visits `held` best first, alike in the order of the walk, until `visit`
// refuses; false when it did. The places are sorted rather than the
// results, so that the sort's buffer stays small.
bool VisitRanked(const HeldList& held, const ResultVisit& visit) {
    std::vector<std::size_t> order(held.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&held](std::size_t a, std::size_t b) { return held[a].second.score > held[b].second.score; });
    for (const std::size_t at : order)
        if (!visit(held[at].first, held[at].second)) return false;
    return true;
}

struct ScoreClass {
    std::size_t count = 0;
    std::size_t bytes = 0;
};

}  // namespace

RankedSearchTally ForEachRankedMatch(const SearchQuery& query, const RecordWalk& walk, const ResultVisit& visit,
                                     std::size_t budget, RecordsKept kept) {
    RecordMatcher matcher(query);
    SearchMatch match;
    RankedSearchTally tally;

    // The first walk: the matches of the best scores kept, as many scores
    // as fit (when a score's matches overflow the budget, those of the
    // lowest score kept go, and that score and the ones below are no longer
    // kept); and each score's count and bytes.
    std::map<int, ScoreClass, std::greater<int>> classes;
    HeldList held;
    std::size_t heldBytes = 0;
    int keptFrom = std::numeric_limits<int>::min();  // the lowest score kept
    bool dropped = false;
    std::size_t index = 0;
    walk([&](const _TEVOREPOSITORY_INFO& record) {
        if (!matcher.Match(record, index++, match)) return true;
        ++tally.matches;
        const std::size_t bytes = Footprint(record, match, kept);
        ScoreClass& scoreClass = classes[match.score];
        ++scoreClass.count;
        scoreClass.bytes += bytes;
        if (dropped && match.score < keptFrom) return true;
        held.emplace_back(Kept(record, match, kept), match);
        heldBytes += bytes;
        while (heldBytes > budget && !held.empty()) {
            // The lowest score kept is the last of the classes at or above
            // the lowest score kept so far.
            auto lowest = classes.end();
            for (auto at = classes.begin(); at != classes.end() && (!dropped || at->first >= keptFrom); ++at)
                lowest = at;
            const int gone = lowest->first;
            held.erase(std::remove_if(held.begin(), held.end(),
                                      [gone](const Held& entry) { return entry.second.score == gone; }),
                       held.end());
            heldBytes -= lowest->second.bytes;
            keptFrom = gone + 1;
            dropped = true;
        }
        if (held.empty()) HeldList().swap(held);
        return true;
    });
    tally.walks = 1;
    if (!VisitRanked(held, visit) || !dropped) return tally;
    HeldList().swap(held);

    // Score by score: each walk prints the best score left as it comes and
    // keeps the scores after it that fit.
    std::vector<std::pair<int, ScoreClass>> order;
    for (const auto& entry : classes)
        if (entry.first < keptFrom) order.push_back(entry);
    for (std::size_t next = 0; next < order.size();) {
        const int streamed = order[next].first;
        std::size_t end = next + 1;
        std::size_t bytes = 0;
        while (end < order.size() && bytes + order[end].second.bytes <= budget) bytes += order[end++].second.bytes;
        const int lowestHeld = end > next + 1 ? order[end - 1].first : streamed;
        held.clear();
        bool wanted = true;
        index = 0;
        walk([&](const _TEVOREPOSITORY_INFO& record) {
            if (!matcher.Match(record, index++, match)) return true;
            if (match.score == streamed) return wanted = visit(record, match);
            if (match.score < streamed && match.score >= lowestHeld)
                held.emplace_back(Kept(record, match, kept), match);
            return true;
        });
        ++tally.walks;
        if (!wanted) break;
        if (!VisitRanked(held, visit)) break;
        HeldList().swap(held);
        next = end;
    }
    return tally;
}

TopMatches FindTopMatches(const SearchQuery& query, const RecordWalk& walk, std::size_t count) {
    RecordMatcher matcher(query);
    SearchMatch match;
    TopMatches top;
    std::size_t index = 0;
    walk([&](const _TEVOREPOSITORY_INFO& record) {
        if (!matcher.Match(record, index++, match)) return true;
        ++top.matches;
        // Kept best first; a record ranks after those of its score found
        // before it.
        auto& best = top.best;
        const auto at = std::upper_bound(best.begin(), best.end(), match.score,
                                         [](int score, const Held& entry) { return score > entry.second.score; });
        if (static_cast<std::size_t>(at - best.begin()) >= count) return true;
        best.emplace(at, record, match);
        if (best.size() > count) best.pop_back();
        return true;
    });
    return top;
}

}  // namespace tevo::tool
