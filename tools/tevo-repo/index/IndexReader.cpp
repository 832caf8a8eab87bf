#include "index/IndexReader.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "index/CheckedValues.h"
#include "index/PostingLists.h"

namespace tevo::tool {

namespace {

// Which fields' words a list holds.
enum class Fields { kAll, kHeadline };

// The records of one block that hold words and pairs, read a bucket at a
// time.
class BlockReader {
public:
    BlockReader(CConfigFile& store, std::size_t block, const std::vector<std::string>& buckets)
        : m_store(store),
          m_words(WordsSection(block)),
          m_heads(HeadsSection(block)),
          m_pairs(PairsSection(block)),
          m_buckets(buckets) {}

    // How a list's word matches a term's word.
    enum Level : std::uint8_t { kNone = 0, kTypo = 1, kStem = 2, kStart = 3, kWhole = 4 };
    using Take = std::function<bool(Level, const std::vector<std::uint32_t>&)>;

    // Calls `take` with each list in the field of `kind` whose word is a
    // form of the one-word `term`, and its level: the word itself (kWhole),
    // one that begins with it (kStart), one of its other forms (kStem) or
    // typos (kTypo), or `number` unless it is empty (a NumberToken, counted
    // as kStart). Every bucket that holds one is read and scanned once for
    // all of them, and only the lists of those words are unpacked. False
    // when the index is damaged or `take` returned false.
    bool ScanForms(Fields kind, const QueryTerm& term, const std::string& number, const Take& take) {
        const std::string& word = term.words[0];
        std::vector<std::string_view> buckets = BucketsOf(word);
        for (const std::vector<std::string>* forms : {&term.stems, &term.typos})
            for (const std::string& form : *forms) buckets.push_back(BucketOf(form));
        if (!number.empty()) buckets.push_back(BucketOf(number));
        std::sort(buckets.begin(), buckets.end());
        buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
        const std::string& section = kind == Fields::kAll ? m_words : m_heads;
        std::string_view listed;
        for (const std::string_view bucket : buckets) {
            const std::string* packed = Bucket(section, std::string(bucket));
            if (!packed) return false;
            for (std::size_t at = 0; at < packed->size();) {
                if (!ReadPostingWord(*packed, at, listed)) return false;
                const Level level = LevelOf(listed, term, number);
                if (level == kNone) {
                    if (!SkipPostingRecords(*packed, at)) return false;
                    continue;
                }
                if (!ReadPostingRecords(*packed, at, m_records) || !take(level, m_records)) return false;
            }
        }
        return true;
    }

    // The records where `second` (or, `prefix`, a word that begins with it)
    // follows `first` in a field.
    bool FindPair(const std::string& first, const std::string& second, bool prefix, std::vector<std::uint32_t>& out) {
        const std::string pair = PairOf(first, second);
        return Find(m_pairs, {PairBucketOf(pair)}, pair, prefix, out);
    }

private:
    // The best of the ways in which `listed` matches `term` (ScanForms).
    static Level LevelOf(std::string_view listed, const QueryTerm& term, const std::string& number) {
        const std::string& word = term.words[0];
        if (listed.compare(0, word.size(), word) == 0) return listed.size() == word.size() ? kWhole : kStart;
        if (!number.empty() && listed == number) return kStart;
        if (std::binary_search(term.stems.begin(), term.stems.end(), listed)) return kStem;
        if (std::binary_search(term.typos.begin(), term.typos.end(), listed)) return kTypo;
        return kNone;
    }

    // The buckets of the words that begin with `word`.
    std::vector<std::string_view> BucketsOf(const std::string& word) const {
        std::vector<std::string_view> buckets;
        if (FillsBucket(word)) {
            buckets.push_back(BucketOf(word));
        } else {
            const auto from = std::lower_bound(m_buckets.begin(), m_buckets.end(), word);
            for (auto it = from; it != m_buckets.end() && it->compare(0, word.size(), word) == 0; ++it)
                buckets.push_back(*it);
        }
        return buckets;
    }

    bool Find(const std::string& section, const std::vector<std::string_view>& buckets, const std::string& token,
              bool prefix, std::vector<std::uint32_t>& out) {
        out.clear();
        PostingList entry;
        for (const std::string_view bucket : buckets) {
            const std::string* packed = Bucket(section, std::string(bucket));
            if (!packed) return false;
            for (std::size_t at = 0; at < packed->size();) {
                if (!ReadPostingList(*packed, at, entry)) return false;
                const bool hit = prefix ? entry.word.compare(0, token.size(), token) == 0 : entry.word == token;
                if (!hit) continue;
                if (!prefix) {
                    out = std::move(entry.records);
                    return true;
                }
                out.insert(out.end(), entry.records.begin(), entry.records.end());
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }

    // The packed lists of `bucket` (empty when no record of the block has a
    // token there); null when it cannot be read.
    const std::string* Bucket(const std::string& section, const std::string& bucket) {
        const std::string key = section + '\n' + bucket;
        auto found = m_read.find(key);
        if (found != m_read.end()) return &found->second;
        std::string packed;
        if (ReadChecked(m_store, section, bucket, packed) == Checked::kDamaged) return nullptr;
        return &m_read.emplace(key, std::move(packed)).first->second;
    }

    CConfigFile& m_store;
    std::string m_words;
    std::string m_heads;
    std::string m_pairs;
    const std::vector<std::string>& m_buckets;
    std::map<std::string, std::string> m_read;
    std::vector<std::uint32_t> m_records;  // the last list ScanForms unpacked
};

void Intersect(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& with) {
    std::vector<std::uint32_t> both;
    std::set_intersection(into.begin(), into.end(), with.begin(), with.end(), std::back_inserter(both));
    into.swap(both);
}

// Every bucket of the words, in the order of their bytes. False when the
// index is damaged.
bool ReadBuckets(CConfigFile& store, std::vector<std::string>& buckets) {
    std::string packed;
    if (ReadChecked(store, kBuckets, kAllBuckets, packed) != Checked::kSound) return false;
    for (std::size_t at = 0; at < packed.size();) {
        std::uint64_t length = 0;
        if (!ReadVarint(packed, at, length) || length > packed.size() - at) return false;
        buckets.emplace_back(packed, at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
    return std::is_sorted(buckets.begin(), buckets.end());
}

}  // namespace

Lookup FindRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, std::size_t limit,
                   std::vector<std::uint32_t>& found) {
    std::vector<std::string> buckets;
    const bool needBuckets = std::any_of(query.terms.begin(), query.terms.end(), [](const QueryTerm& term) {
        return term.words.size() == 1 && !FillsBucket(term.words[0]);
    });
    if (needBuckets && !ReadBuckets(store, buckets)) return Lookup::kDamaged;
    std::vector<std::uint32_t> block, term, pair;
    for (std::size_t b = 0; b * kBlockRecords < meta.records; ++b) {
        BlockReader reader(store, b, buckets);
        bool first = true;
        for (const QueryTerm& queryTerm : query.terms) {
            // A word, or the pairs of a phrase's words side by side.
            const std::vector<std::string>& words = queryTerm.words;
            if (words.size() == 1) {
                // The word, a word that begins with it, its other forms and
                // typos, and for a number the codes whose word ends in it.
                term.clear();
                const std::string number = IsNumber(words[0]) ? NumberToken(words[0]) : std::string();
                const auto take = [&term](BlockReader::Level, const std::vector<std::uint32_t>& records) {
                    term.insert(term.end(), records.begin(), records.end());
                    return true;
                };
                if (!reader.ScanForms(Fields::kAll, queryTerm, number, take)) return Lookup::kDamaged;
                std::sort(term.begin(), term.end());
                term.erase(std::unique(term.begin(), term.end()), term.end());
            }
            for (std::size_t w = 1; w < words.size(); ++w) {
                if (!reader.FindPair(words[w - 1], words[w], w + 1 == words.size(), w == 1 ? term : pair))
                    return Lookup::kDamaged;
                if (w > 1) Intersect(term, pair);
                if (term.empty()) break;
            }
            if (first) {
                block.swap(term);
                first = false;
            } else {
                Intersect(block, term);
            }
            if (block.empty()) break;
        }
        const std::uint32_t base = static_cast<std::uint32_t>(b * kBlockRecords);
        for (const std::uint32_t local : block) {
            if (base + local >= meta.records) return Lookup::kDamaged;
            found.push_back(base + local);
        }
        if (found.size() > limit) return Lookup::kTooMany;
    }
    return Lookup::kFound;
}

bool IndexScores(const SearchQuery& query) {
    return query.terms.size() <= kMaxScoredTerms &&
           std::all_of(query.terms.begin(), query.terms.end(),
                       [](const QueryTerm& term) { return term.words.size() == 1; });
}

Lookup ScoreRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query,
                    std::vector<ScoredRecord>& found) {
    std::vector<std::string> buckets;
    const bool needBuckets = std::any_of(query.terms.begin(), query.terms.end(),
                                         [](const QueryTerm& term) { return !FillsBucket(term.words[0]); });
    if (needBuckets && !ReadBuckets(store, buckets)) return Lookup::kDamaged;
    // Per record of a block: the scores of the terms so far (0: a term did
    // not match).
    std::vector<std::uint64_t> scores(kBlockRecords);
    std::vector<std::uint32_t> matched, pair;
    for (std::size_t b = 0; b * kBlockRecords < meta.records; ++b) {
        BlockReader reader(store, b, buckets);
        for (std::size_t t = 0; t < query.terms.size(); ++t) {
            const std::string& word = query.terms[t].words[0];
            // The exponent of each record's score for the term, +1 (0: none).
            std::vector<std::uint8_t> term(kBlockRecords, 0);
            const auto raise = [&term](const std::vector<std::uint32_t>& records, std::uint8_t to) -> bool {
                for (const std::uint32_t local : records) {
                    if (local >= kBlockRecords) return false;
                    term[local] = std::max(term[local], to);
                }
                return true;
            };
            // Exponents: the field's weight 2^0 or 2^2, times 2^0 for a
            // typo, 2^1 for another form, 2^2 for a start (a code's word
            // that ends in a number counts as one it begins), 2^3 for the
            // word whole.
            for (const Fields kind : {Fields::kAll, Fields::kHeadline}) {
                const std::uint8_t weight = kind == Fields::kAll ? 0 : 2;
                const std::string number =
                    kind == Fields::kHeadline && IsNumber(word) ? NumberToken(word) : std::string();
                const auto take = [&](BlockReader::Level level, const std::vector<std::uint32_t>& records) {
                    return raise(records, static_cast<std::uint8_t>(level + weight));
                };
                if (!reader.ScanForms(kind, query.terms[t], number, take)) return Lookup::kDamaged;
            }
            // The records that matched every term before, and this one.
            std::vector<std::uint32_t> next;
            if (t == 0) {
                for (std::uint32_t local = 0; local < kBlockRecords; ++local)
                    if (term[local] > 0) next.push_back(local);
                for (const std::uint32_t local : next) scores[local] = 0;
            } else {
                for (const std::uint32_t local : matched)
                    if (term[local] > 0) next.push_back(local);
            }
            for (const std::uint32_t local : next) scores[local] |= std::uint64_t{term[local] - 1u} << (3 * t);
            matched.swap(next);
            if (matched.empty()) break;
        }
        if (matched.empty()) continue;
        // The terms' words in a row: the records that hold each pair of
        // neighbours, the last word's start after the word before it.
        if (query.terms.size() > 1) {
            std::vector<std::uint32_t> row = matched;
            for (std::size_t t = 1; t < query.terms.size() && !row.empty(); ++t) {
                const bool last = t + 1 == query.terms.size();
                if (!reader.FindPair(query.terms[t - 1].words[0], query.terms[t].words[0], last, pair))
                    return Lookup::kDamaged;
                Intersect(row, pair);
            }
            if (!row.empty()) return Lookup::kUnranked;
        }
        const std::uint32_t base = static_cast<std::uint32_t>(b * kBlockRecords);
        for (const std::uint32_t local : matched) {
            if (base + local >= meta.records) return Lookup::kDamaged;
            found.push_back({base + local, scores[local]});
        }
    }
    return Lookup::kFound;
}

std::optional<SearchVocabulary> ReadVocabulary(CConfigFile& store) {
    std::string packed;
    if (ReadChecked(store, kVocabulary, kAllBuckets, packed) != Checked::kSound) return std::nullopt;
    return SearchVocabulary::Unpack(packed);
}

bool ReadCodes(CConfigFile& store, const std::vector<std::uint32_t>& records, std::vector<std::string>& codes) {
    std::string packed;
    std::size_t pageRead = std::numeric_limits<std::size_t>::max();
    std::vector<std::string_view> page;
    for (const std::uint32_t record : records) {
        const std::size_t number = record / kCodesPerPage;
        if (number != pageRead) {
            if (ReadChecked(store, kCodes, std::to_string(number), packed) != Checked::kSound) return false;
            page.clear();
            for (std::size_t at = 0; at < packed.size();) {
                std::uint64_t length = 0;
                if (!ReadVarint(packed, at, length) || length > packed.size() - at) return false;
                page.push_back(std::string_view(packed).substr(at, static_cast<std::size_t>(length)));
                at += static_cast<std::size_t>(length);
            }
            pageRead = number;
        }
        const std::size_t at = record % kCodesPerPage;
        if (at >= page.size()) return false;
        codes.emplace_back(page[at]);
    }
    return true;
}

}  // namespace tevo::tool
