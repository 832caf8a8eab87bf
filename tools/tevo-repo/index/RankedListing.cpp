#include "index/RankedListing.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/CarriedRows.h"
#include "index/CheckedValues.h"
#include "index/IndexReader.h"
#include "index/PostingLists.h"

namespace tevo::tool {

namespace {

// One page of the listing's rows: records [number * kCodesPerPage, ...),
// kept as read, so that a page takes little more memory than its values.
struct Page {
    std::string codes;  // the packed values the rows are read from
    std::string rows;
    // Per record: where its code begins in `codes`, and the rest of its row
    // in `rows`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;

    std::size_t Bytes() const { return codes.size() + rows.size() + starts.size() * sizeof(starts[0]) + sizeof(Page); }

    // Reads record `at`'s row from the values; false when they do not hold
    // one there.
    bool Read(std::size_t at, ListingRow& row, std::size_t& codeEnd, std::size_t& rowEnd) const {
        std::size_t codeAt = starts[at].first, rowAt = starts[at].second;
        std::uint64_t kind = 0;
        if (!ReadLengthAndBytes(codes, codeAt, row.code) || !ReadVarint(rows, rowAt, kind) || kind > UINT32_MAX ||
            !ReadLengthAndBytes(rows, rowAt, row.model) || !ReadLengthAndBytes(rows, rowAt, row.title))
            return false;
        row.kind = static_cast<std::uint32_t>(kind);
        codeEnd = codeAt;
        rowEnd = rowAt;
        return true;
    }

    // Record `at`'s row, which ReadPage found there.
    ListingRow Row(std::size_t at) const {
        ListingRow row;
        std::size_t codeEnd = 0, rowEnd = 0;
        Read(at, row, codeEnd, rowEnd);
        return row;
    }
};

// Reads page `number`, which holds `count` records. Null when it is damaged.
std::unique_ptr<Page> ReadPage(CConfigFile& store, std::size_t number, std::size_t count) {
    auto page = std::make_unique<Page>();
    const std::string key = std::to_string(number);
    if (ReadChecked(store, kCodes, key, page->codes) != Checked::kSound ||
        ReadChecked(store, kRows, key, page->rows) != Checked::kSound)
        return nullptr;
    if (page->codes.size() > UINT32_MAX || page->rows.size() > UINT32_MAX) return nullptr;
    page->starts.resize(count);
    std::size_t codeAt = 0, rowAt = 0;
    ListingRow row;
    for (std::size_t at = 0; at < count; ++at) {
        page->starts[at] = {static_cast<std::uint32_t>(codeAt), static_cast<std::uint32_t>(rowAt)};
        if (!page->Read(at, row, codeAt, rowAt)) return nullptr;
    }
    if (codeAt != page->codes.size() || rowAt != page->rows.size()) return nullptr;
    return page;
}

// The pages read, those that fit in the budget kept.
class Pages {
public:
    Pages(CConfigFile& store, const IndexMeta& meta, std::size_t budget)
        : m_store(store),
          m_records(meta.records),
          m_budget(budget),
          m_kept((meta.records + kCodesPerPage - 1) / kCodesPerPage) {}

    // The page of record `record`; null when it is damaged.
    const Page* Of(std::uint32_t record) {
        const std::size_t number = record / kCodesPerPage;
        if (m_kept[number]) return m_kept[number].get();
        if (m_lastNumber == number && m_last) return m_last.get();
        const std::size_t first = number * kCodesPerPage;
        auto page = ReadPage(m_store, number, std::min<std::size_t>(kCodesPerPage, m_records - first));
        if (!page) return nullptr;
        if (m_bytes + page->Bytes() <= m_budget) {
            m_bytes += page->Bytes();
            m_kept[number] = std::move(page);
            return m_kept[number].get();
        }
        m_last = std::move(page);
        m_lastNumber = number;
        return m_last.get();
    }

    // True when the page of record `record` is kept.
    bool Keeps(std::uint32_t record) const { return m_kept[record / kCodesPerPage] != nullptr; }

private:
    CConfigFile& m_store;
    std::uint64_t m_records;
    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::vector<std::unique_ptr<Page>> m_kept;  // by number
    std::unique_ptr<Page> m_last;               // the last one read that is not kept
    std::size_t m_lastNumber = 0;
};

}  // namespace

ListingTally ListRanked(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, const ListingVisit& visit,
                        std::size_t budget) {
    ListingTally tally;
    std::vector<ScoredRecord> found;
    const Lookup lookup = ScoreRecords(store, meta, query, found);
    if (lookup == Lookup::kUnranked) {
        tally.outcome = Listing::kUnranked;
        return tally;
    }
    if (lookup != Lookup::kFound) {
        tally.outcome = Listing::kDamaged;
        return tally;
    }
    tally.matches = found.size();

    // The results' scores from the lists alone, which group them: apart
    // from the few whose code a term is, each group goes out as one run.
    const auto listScore = [&query](std::uint64_t termScores) {
        int score = 0;
        for (std::size_t t = 0; t < query.terms.size(); ++t) score += TermScore(termScores, t);
        return score;
    };
    std::vector<int> scores;  // each group's, ascending
    for (const ScoredRecord& scored : found) scores.push_back(listScore(scored.termScores));
    std::sort(scores.begin(), scores.end());
    scores.erase(std::unique(scores.begin(), scores.end()), scores.end());
    std::vector<std::size_t> sizes(scores.size(), 0);
    const auto groupOf = [&scores](int score) {
        return static_cast<std::size_t>(std::lower_bound(scores.begin(), scores.end(), score) - scores.begin());
    };
    for (const ScoredRecord& scored : found) ++sizes[groupOf(listScore(scored.termScores))];

    // Every page of a result read (and checked) before the first goes out,
    // and each result's score made whole: a term that is the whole code
    // counts kWholeCodeScore, more than any match of a word. A quarter of
    // the budget carries the rows of the smaller groups whose pages are not
    // kept, so that each of those groups does not read its pages again.
    Pages pages(store, meta, budget - budget / 4);
    CarriedRows carried(sizes, found.size(), budget / 4);
    std::vector<std::uint32_t> records;  // by result: its record
    records.reserve(found.size());
    std::vector<std::pair<std::uint16_t, std::uint32_t>> ranked;  // (score, result)
    ranked.reserve(found.size());
    for (const ScoredRecord& scored : found) {
        const Page* page = pages.Of(scored.record);
        if (!page) {
            tally.outcome = Listing::kDamaged;
            return tally;
        }
        const ListingRow row = page->Row(scored.record % kCodesPerPage);
        int score = 0;
        for (std::size_t t = 0; t < query.terms.size(); ++t)
            score += IsWholeCode(row.code, query.terms[t].folded) ? kWholeCodeScore : TermScore(scored.termScores, t);
        const auto result = static_cast<std::uint32_t>(records.size());
        if (!pages.Keeps(scored.record)) carried.Offer(groupOf(listScore(scored.termScores)), result, row);
        ranked.emplace_back(static_cast<std::uint16_t>(score), result);
        records.push_back(scored.record);
    }
    std::vector<ScoredRecord>().swap(found);
    // Best first; alike, in the order of the index.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    _TEVOREPOSITORY_INFO result;
    ListingRow row;
    for (const auto& [score, at] : ranked) {
        if (!carried.Find(at, row)) {
            const Page* page = pages.Of(records[at]);
            if (!page) {
                tally.outcome = Listing::kDamaged;
                return tally;
            }
            row = page->Row(records[at] % kCodesPerPage);
        }
        result.strErrorCode.assign(row.code);
        result.strTitle.assign(row.title);
        result.strModelName.assign(row.model);
        result.eErrorKind = static_cast<tagErrorType>(static_cast<std::int32_t>(row.kind));
        ++tally.visited;
        if (!visit(result)) break;
    }
    return tally;
}

}  // namespace tevo::tool
