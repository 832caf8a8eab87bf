#include "index/IndexReader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "index/PostingLists.h"

namespace tevo::tool {

namespace {

// The records of one block that hold words and pairs, read a bucket at a
// time.
class BlockReader {
public:
    BlockReader(CConfigFile& store, std::size_t block, const std::vector<std::string>& buckets)
        : m_store(store), m_words(WordsSection(block)), m_pairs(PairsSection(block)), m_buckets(buckets) {}

    // The records that hold a word that begins with `word`. False when the
    // index is damaged.
    bool FindWord(const std::string& word, std::vector<std::uint32_t>& out) {
        std::vector<std::string_view> buckets;
        if (FillsBucket(word)) {
            buckets.push_back(BucketOf(word));
        } else {
            const auto from = std::lower_bound(m_buckets.begin(), m_buckets.end(), word);
            for (auto it = from; it != m_buckets.end() && it->compare(0, word.size(), word) == 0; ++it)
                buckets.push_back(*it);
        }
        return Find(m_words, buckets, word, true, out);
    }

    // The records where `second` (or, `prefix`, a word that begins with it)
    // follows `first` in a field.
    bool FindPair(const std::string& first, const std::string& second, bool prefix, std::vector<std::uint32_t>& out) {
        const std::string pair = PairOf(first, second);
        return Find(m_pairs, {PairBucketOf(pair)}, pair, prefix, out);
    }

private:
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
        if (ConfigFailed(m_store.ReadString(section, bucket, "", packed))) return nullptr;
        return &m_read.emplace(key, std::move(packed)).first->second;
    }

    CConfigFile& m_store;
    std::string m_words;
    std::string m_pairs;
    const std::vector<std::string>& m_buckets;
    std::map<std::string, std::string> m_read;
};

void Intersect(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& with) {
    std::vector<std::uint32_t> both;
    std::set_intersection(into.begin(), into.end(), with.begin(), with.end(), std::back_inserter(both));
    into.swap(both);
}

}  // namespace

Lookup FindRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query, std::size_t limit,
                   std::vector<std::uint32_t>& found) {
    std::vector<std::string> buckets;
    const bool needBuckets = std::any_of(query.terms.begin(), query.terms.end(), [](const QueryTerm& term) {
        return term.words.size() == 1 && !FillsBucket(term.words[0]);
    });
    if (needBuckets && ConfigFailed(store.ReadSection(kBuckets, buckets))) return Lookup::kDamaged;
    std::sort(buckets.begin(), buckets.end());
    std::vector<std::uint32_t> block, term, pair;
    for (std::size_t b = 0; b * kBlockRecords < meta.records; ++b) {
        BlockReader reader(store, b, buckets);
        bool first = true;
        for (const QueryTerm& queryTerm : query.terms) {
            // A word, or the pairs of a phrase's words side by side.
            const std::vector<std::string>& words = queryTerm.words;
            if (words.size() == 1 && !reader.FindWord(words[0], term)) return Lookup::kDamaged;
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

bool ReadCodes(CConfigFile& store, const std::vector<std::uint32_t>& records, std::vector<std::string>& codes) {
    std::string packed;
    std::size_t pageRead = std::numeric_limits<std::size_t>::max();
    std::vector<std::string_view> page;
    for (const std::uint32_t record : records) {
        const std::size_t number = record / kCodesPerPage;
        if (number != pageRead) {
            if (store.ReadString(kCodes, std::to_string(number), "", packed) != CONFIG_OK) return false;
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
