#include "cli/SearchIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ConfigFile.h"
#include "formats/PostingLists.h"
#include "platform/FileSystem.h"
#include "text/BlockPostings.h"

namespace tevo::tool {

namespace {

// The layout of an index file. Section "index" says what it was made from:
// its layout version, the repository's change count and the number of
// records. Section "codes" holds the records' codes in the order of the
// repository's index, kCodesPerPage to a key (key "K" holds those from
// K * kCodesPerPage on, each a length and its bytes). The records are
// numbered in that order and indexed in blocks of kBlockRecords: section
// "words B" holds, under each bucket (the first kBucketCharacters characters
// of a word), the packed posting lists (formats/PostingLists.h) of the
// words of that bucket that records of block B hold, numbered from the
// block's first record; section "pairs B" the same for the pairs of words
// that stand side by side in a field, as "first second" (a word holds no
// blank), under the first word, a blank and the second word's first
// character, so that a phrase finds the records that hold it rather than
// all those that hold its words. Section "buckets" has every bucket of the
// words as a key, for a query word shorter than a bucket.
constexpr const char* kMeta = "index";
constexpr const char* kCodes = "codes";
constexpr const char* kBuckets = "buckets";
constexpr const char* kLayout = "1";
constexpr std::size_t kCodesPerPage = 1024;
constexpr std::uint32_t kBlockRecords = 8192;
constexpr std::size_t kBucketCharacters = 3;
// When more than one record in this many may match, the records are read in
// order instead: a lookup by code costs more than a record of a walk.
constexpr std::size_t kWalkShare = 3;
// The cache budget of the index store.
constexpr std::size_t kIndexCacheBudget = std::size_t{4} << 20;

std::string WordsSection(std::size_t block) { return "words " + std::to_string(block); }
std::string PairsSection(std::size_t block) { return "pairs " + std::to_string(block); }

std::string PairOf(std::string_view first, std::string_view second) {
    std::string pair;
    pair.reserve(first.size() + 1 + second.size());
    pair.append(first).append(1, ' ').append(second);
    return pair;
}

// The bucket of a pair: its first word, the blank and the first character of
// the second.
std::string_view PairBucketOf(std::string_view pair) {
    const std::size_t blank = pair.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= pair.size()) return pair;
    return pair.substr(0, blank + 1 + CharacterLength(pair, blank + 1));
}

std::string_view BucketOf(std::string_view word) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kBucketCharacters && at < word.size(); ++i) at += CharacterLength(word, at);
    return word.substr(0, at);
}

// True when every word that begins with `word` has the bucket of `word`:
// when it has a bucket's characters at least.
bool FillsBucket(std::string_view word) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < word.size() && characters < kBucketCharacters; at += CharacterLength(word, at))
        ++characters;
    return characters == kBucketCharacters;
}

bool ParseCount(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The repository's key and owner for a new index file, and the index store
// bound to it.
class IndexFile {
public:
    IndexFile(Session& session, std::string path) : m_session(session), m_path(std::move(path)) {}

    // Binds the store to the index file, made anew when what is there cannot
    // be read (damaged, under another key, not ours). False when no usable
    // index file can be had.
    bool Open() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Only a file is ours to use or remove.
            const PathKind kind = KindOfPath(m_path);
            if (kind == PathKind::kFolder || (kind == PathKind::kNothing && !Create())) return false;
            m_store = std::make_unique<CCryptConfigFile>();
            m_session.BindUnderSameKey(*m_store, m_path);
            // Another search making the index holds its write lock: this one
            // then reads every record rather than wait.
            m_store->SetBusyTimeout(100);
            // Its lists are read once and written once: little to keep.
            m_store->SetCacheBudget(kIndexCacheBudget);
            std::string layout;
            const long rc = m_store->ReadString(kMeta, "layout", "", layout);
            if (rc == CONFIG_OK || rc == CONFIG_NOT_FOUND) return true;
            if (rc == CONFIG_BUSY) return false;
            Remove();
        }
        return false;
    }

    CCryptConfigFile& Store() { return *m_store; }

    // Lets go of the store and removes the file with its log.
    void Remove() {
        m_store.reset();
        RemoveSearchIndex(m_session.Path());
    }

private:
    // An empty file that the store lays out as its own, with the
    // repository's owner and permissions, so that an index in the clear is
    // no more open to others than the repository.
    bool Create() {
        {
            File made = CreateNewFile(m_path);
            if (!made) return false;
        }
        if (!KeepOwnerAndPermissions(m_session.Path(), m_path).empty()) {
            RemoveFile(m_path);
            return false;
        }
        return true;
    }

    Session& m_session;
    std::string m_path;
    std::unique_ptr<CCryptConfigFile> m_store;
};

struct IndexMeta {
    std::uint64_t changes = 0;
    std::uint64_t records = 0;
};

// What the index says it was made from; nullopt for an index of another
// layout, an unfinished one or one whose marks do not read as numbers.
std::optional<IndexMeta> ReadMeta(CConfigFile& store) {
    std::string layout, changes, records;
    if (store.ReadString(kMeta, "layout", "", layout) != CONFIG_OK || layout != kLayout) return std::nullopt;
    if (store.ReadString(kMeta, "changes", "", changes) != CONFIG_OK) return std::nullopt;
    if (store.ReadString(kMeta, "records", "", records) != CONFIG_OK) return std::nullopt;
    IndexMeta meta;
    if (!ParseCount(changes, meta.changes) || !ParseCount(records, meta.records)) return std::nullopt;
    if (meta.records > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return meta;
}

// Writes the index of every record of the repository into the store, in the
// store's open write transaction. False when a write failed.
class IndexWriter {
public:
    explicit IndexWriter(CConfigFile& store) : m_store(store) {}

    void Add(const _TEVOREPOSITORY_INFO& record) {
        AppendVarint(m_page, record.strErrorCode.size());
        m_page += record.strErrorCode;
        const std::uint32_t local = m_records % kBlockRecords;
        const auto field = [&](std::string_view text) {
            FieldWords(text, m_fieldWords);
            m_block.AddField(local, m_fieldWords);
        };
        field(record.strErrorCode);
        field(record.strTitle);
        field(record.strModelName);
        field(record.strDescription);
        for (const std::string& step : record.vecResolve) field(step);
        ++m_records;
        if (m_records % kCodesPerPage == 0) WritePage();
        if (m_records % kBlockRecords == 0) WriteBlock();
    }

    // Writes what is left and the marks; false when any write failed.
    bool Finish(std::uint64_t changes) {
        if (m_records % kCodesPerPage != 0) WritePage();
        if (m_records % kBlockRecords != 0) WriteBlock();
        for (const std::string& bucket : m_buckets) Write(kBuckets, bucket, "");
        Write(kMeta, "changes", std::to_string(changes));
        Write(kMeta, "records", std::to_string(m_records));
        Write(kMeta, "layout", kLayout);
        return m_ok;
    }

    bool Ok() const { return m_ok; }

private:
    void Write(const std::string& section, const std::string& key, const std::string& value) {
        if (m_ok && ConfigFailed(m_store.WriteString(section, key, value))) m_ok = false;
    }

    void WritePage() {
        Write(kCodes, std::to_string((m_records - 1) / kCodesPerPage), m_page);
        m_page.clear();
    }

    void WriteBlock() {
        const std::size_t block = (m_records - 1) / kBlockRecords;
        WriteLists(WordsSection(block), BucketOf, true,
                   [this](const BlockPostings::Visit& visit) { m_block.ForEachWord(visit); });
        WriteLists(PairsSection(block), PairBucketOf, false,
                   [this](const BlockPostings::Visit& visit) { m_block.ForEachPair(visit); });
        m_block.Clear();
    }

    // Writes the lists that `walk` gives (in the order of their tokens, so
    // that the tokens of a bucket are neighbours) under their buckets.
    template <typename Walk>
    void WriteLists(const std::string& section, std::string_view (*bucketOf)(std::string_view), bool noteBuckets,
                    Walk walk) {
        std::string bucket, packed;
        const auto flush = [&] {
            if (bucket.empty()) return;
            if (noteBuckets) m_buckets.insert(bucket);
            Write(section, bucket, packed);
        };
        walk([&](std::string_view token, const std::uint32_t* records, std::size_t count) {
            const std::string_view of = bucketOf(token);
            if (of != bucket) {
                flush();
                bucket.assign(of);
                packed.clear();
            }
            AppendPostingList(packed, token, records, count);
        });
        flush();
    }

    CConfigFile& m_store;
    std::uint32_t m_records = 0;
    std::string m_page;
    BlockPostings m_block;                  // the block being read
    std::vector<std::string> m_fieldWords;  // kept from field to field
    std::set<std::string> m_buckets;
    bool m_ok = true;
};

// Makes the index anew from the records the session's transaction sees, in
// one write transaction of the index store, unless another process made it
// for `changes` meanwhile. False when the index could not be written.
bool MakeIndex(Session& session, CConfigFile& store, std::uint64_t changes) {
    if (store.BeginTransaction(true) != CONFIG_OK) {
        store.EndTransaction(false);
        return false;
    }
    if (const auto meta = ReadMeta(store); meta && meta->changes == changes)
        return store.EndTransaction(true) == CONFIG_OK;
    std::vector<std::string> sections;
    bool ok = store.ReadSections(sections) == CONFIG_OK;
    for (const std::string& section : sections)
        if (ok) ok = !ConfigFailed(store.EraseSection(section));
    IndexWriter writer(store);
    if (ok) {
        session.Check(session.Repository().ForEachRepositoryInfo([&writer](const _TEVOREPOSITORY_INFO& record) {
            writer.Add(record);
            return writer.Ok();
        }));
        ok = writer.Finish(changes);
    }
    return store.EndTransaction(ok) == CONFIG_OK && ok;
}

// The records of one block that hold words and pairs, read a bucket at a
// time.
class BlockReader {
public:
    BlockReader(CConfigFile& store, std::size_t block, const std::vector<std::string>& buckets)
        : m_store(store), m_words(WordsSection(block)), m_pairs(PairsSection(block)), m_buckets(buckets) {}

    // The records that hold `word`, or (`prefix`) a word that begins with
    // it. False when the index is damaged.
    bool FindWord(const std::string& word, bool prefix, std::vector<std::uint32_t>& out) {
        std::vector<std::string_view> buckets;
        if (!prefix || FillsBucket(word)) {
            buckets.push_back(BucketOf(word));
        } else {
            const auto from = std::lower_bound(m_buckets.begin(), m_buckets.end(), word);
            for (auto it = from; it != m_buckets.end() && it->compare(0, word.size(), word) == 0; ++it)
                buckets.push_back(*it);
        }
        return Find(m_words, buckets, word, prefix, out);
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

enum class Lookup { kFound, kTooMany, kDamaged };

// The numbers of the records that hold every term's words, ascending.
Lookup FindRecords(CConfigFile& store, const IndexMeta& meta, const SearchQuery& query,
                   std::vector<std::uint32_t>& found) {
    std::vector<std::string> buckets;
    const bool needBuckets = std::any_of(query.terms.begin(), query.terms.end(), [](const QueryTerm& term) {
        return term.words.size() == 1 && !FillsBucket(term.words[0]);
    });
    if (needBuckets && ConfigFailed(store.ReadSection(kBuckets, buckets))) return Lookup::kDamaged;
    std::sort(buckets.begin(), buckets.end());
    const std::size_t limit = meta.records / kWalkShare;
    std::vector<std::uint32_t> block, term, pair;
    for (std::size_t b = 0; b * kBlockRecords < meta.records; ++b) {
        BlockReader reader(store, b, buckets);
        bool first = true;
        for (const QueryTerm& queryTerm : query.terms) {
            // A word, or the pairs of a phrase's words side by side.
            const std::vector<std::string>& words = queryTerm.words;
            if (words.size() == 1 && !reader.FindWord(words[0], true, term)) return Lookup::kDamaged;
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

// The codes of the records numbered `records` (ascending). False when the
// index is damaged.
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

}  // namespace

std::string SearchIndexPath(const std::string& repository) { return repository + ".search"; }

void RemoveSearchIndex(const std::string& repository) {
    const std::string path = SearchIndexPath(repository);
    for (const char* suffix : {"", "-wal", "-shm"}) RemoveFile(path + suffix);
}

std::optional<std::vector<std::string>> IndexedCandidates(Session& session, const SearchQuery& query) {
    if (session.OnServer()) return std::nullopt;
    std::int64_t count = 0;
    if (session.Store().ReadChangeCount(count) != CONFIG_OK || count < 0) return std::nullopt;
    const auto changes = static_cast<std::uint64_t>(count);
    IndexFile file(session, SearchIndexPath(session.Path()));
    if (!file.Open()) return std::nullopt;
    CConfigFile& store = file.Store();
    // One read transaction, so that the marks and the lists come from one
    // state of the index, whatever another search writes meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (store.BeginTransaction(false) != CONFIG_OK) {
            store.EndTransaction(false);
            return std::nullopt;
        }
        const std::optional<IndexMeta> meta = ReadMeta(store);
        if (!meta || meta->changes != changes) {
            store.EndTransaction(false);
            if (attempt > 0 || !MakeIndex(session, store, changes)) return std::nullopt;
            continue;
        }
        std::vector<std::uint32_t> records;
        const Lookup lookup = FindRecords(store, *meta, query, records);
        std::vector<std::string> codes;
        const bool read = lookup == Lookup::kFound && ReadCodes(store, records, codes);
        const bool ended = store.EndTransaction(true) == CONFIG_OK;
        if (lookup == Lookup::kTooMany && ended) return std::nullopt;
        if (read && ended) return codes;
        // Damaged: made anew by the next search; this one reads every record.
        file.Remove();
        return std::nullopt;
    }
    return std::nullopt;
}

RecordWalk SearchWalk(Session& session, const SearchQuery& query) {
    auto candidates = IndexedCandidates(session, query);
    if (!candidates) {
        return
            [&session](const RecordVisit& visit) { session.Check(session.Repository().ForEachRepositoryInfo(visit)); };
    }
    auto codes = std::make_shared<const std::vector<std::string>>(std::move(*candidates));
    return [&session, codes](const RecordVisit& visit) {
        session.Check(session.Repository().ForEachRepositoryInfo(*codes, visit));
    };
}

}  // namespace tevo::tool
