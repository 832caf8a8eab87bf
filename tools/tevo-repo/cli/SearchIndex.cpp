#include "cli/SearchIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ConfigFile.h"
#include "cli/Failure.h"
#include "index/IndexLayout.h"
#include "index/IndexReader.h"
#include "index/IndexWriter.h"
#include "index/RankedListing.h"
#include "index/SearchVocabulary.h"
#include "platform/FileSystem.h"
#include "platform/WordStemmer.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

// When more than one record in this many may match, the records are read in
// order instead: a lookup by code costs more than a record of a walk.
constexpr std::size_t kWalkShare = 3;
// The cache budget of the index store.
constexpr std::size_t kIndexCacheBudget = std::size_t{4} << 20;

// The repository's key and owner for a new index file, and the index store
// bound to it.
class IndexFile {
public:
    IndexFile(Session& session, std::string path) : m_session(session), m_path(std::move(path)) {}

    // Binds the store to the index file, made anew when what is there cannot
    // be read (damaged, under another key, not ours) unless `existing`: then
    // only a file that is there is used, as it is. False when no usable
    // index file can be had.
    bool Open(bool existing = false) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Only a file is ours to use or remove.
            const PathKind kind = KindOfPath(m_path);
            if (kind == PathKind::kFolder || (kind == PathKind::kNothing && (existing || !Create()))) return false;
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
            if (rc == CONFIG_BUSY || existing) return false;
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

// The repository's change count that an index must name to be used, as the
// session's transaction sees it; nullopt where no index is kept.
std::optional<std::uint64_t> ChangeCount(Session& session) {
    if (session.OnServer()) return std::nullopt;
    std::int64_t count = 0;
    if (session.Store().ReadChangeCount(count) != CONFIG_OK || count < 0) return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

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

}  // namespace

std::string SearchIndexPath(const std::string& repository) { return repository + ".search"; }

void RemoveSearchIndex(const std::string& repository) {
    const std::string path = SearchIndexPath(repository);
    for (const char* suffix : {"", "-wal", "-shm"}) RemoveFile(path + suffix);
}

namespace {

// What a use of the index came to.
enum class Use {
    kAnswered,
    kNotAnswered,  // the caller reads the records instead
    kDamaged,      // the index is removed, to be made anew by the next search
};

// Inside a read transaction of `session`: calls `use` with the index store,
// in a read transaction of its own, and the index's marks, once the index
// is made for the repository's change count the session sees. True when
// `use` answered.
bool WithIndex(Session& session, const std::function<Use(CConfigFile&, const IndexMeta&)>& use) {
    const std::optional<std::uint64_t> changes = ChangeCount(session);
    if (!changes) return false;
    IndexFile file(session, SearchIndexPath(session.Path()));
    if (!file.Open()) return false;
    CConfigFile& store = file.Store();
    // One read transaction, so that the marks and the lists come from one
    // state of the index, whatever another search writes meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (store.BeginTransaction(false) != CONFIG_OK) {
            store.EndTransaction(false);
            return false;
        }
        const std::optional<IndexMeta> meta = ReadMeta(store);
        if (!meta || meta->changes != *changes) {
            store.EndTransaction(false);
            if (attempt > 0 || !MakeIndex(session, store, *changes)) return false;
            continue;
        }
        const Use used = use(store, *meta);
        const bool ended = store.EndTransaction(true) == CONFIG_OK;
        if (used == Use::kAnswered) return true;
        if (used == Use::kNotAnswered && ended) return false;
        // Damaged: made anew by the next search; this one reads every record.
        file.Remove();
        return false;
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> IndexedCandidates(Session& session, const SearchQuery& query) {
    std::optional<std::vector<std::string>> candidates;
    WithIndex(session, [&](CConfigFile& store, const IndexMeta& meta) {
        std::vector<std::uint32_t> records;
        const Lookup lookup = FindRecords(store, meta, query, meta.records / kWalkShare, records);
        if (lookup == Lookup::kTooMany) return Use::kNotAnswered;
        std::vector<std::string> codes;
        if (lookup != Lookup::kFound || !ReadCodes(store, records, codes)) return Use::kDamaged;
        candidates = std::move(codes);
        return Use::kAnswered;
    });
    return candidates;
}

std::optional<std::size_t> ListFromIndex(Session& session, const SearchQuery& query, const ListingVisit& visit,
                                         std::size_t budget) {
    if (!IndexScores(query)) return std::nullopt;
    std::optional<std::size_t> matches;
    WithIndex(session, [&](CConfigFile& store, const IndexMeta& meta) {
        const ListingTally tally = ListRanked(store, meta, query, visit, budget);
        if (tally.outcome == Listing::kUnranked) return Use::kNotAnswered;
        if (tally.outcome == Listing::kDamaged) {
            // Found once results went out: they cannot be taken back.
            if (tally.visited > 0)
                throw Failure(kExitStoreFailure, "the search index " + SearchIndexPath(session.Path()) +
                                                     " was damaged while it was read; search again");
            return Use::kDamaged;
        }
        matches = tally.matches;
        return Use::kAnswered;
    });
    return matches;
}

SearchVocabulary AddQueryForms(Session& session, SearchQuery& query) {
    WordStemmer* stemmer = nullptr;
    try {
        stemmer = &SearchStemmer();
    } catch (const UnknownLanguage& error) {
        throw Failure(kExitUsage, std::string("search: ") + error.what());
    }
    if (std::none_of(query.terms.begin(), query.terms.end(),
                     [](const QueryTerm& term) { return term.words.size() == 1; }))
        return {};
    std::optional<SearchVocabulary> vocabulary;
    WithIndex(session, [&](CConfigFile& store, const IndexMeta&) {
        vocabulary = ReadVocabulary(store);
        return vocabulary ? Use::kAnswered : Use::kDamaged;
    });
    if (!vocabulary) {
        vocabulary.emplace();
        std::vector<std::string> words;
        const auto field = [&](std::string_view text) {
            FieldWords(text, words);
            for (const std::string& word : words) vocabulary->Add(word);
        };
        session.Check(session.Repository().ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
            for (const std::string* text :
                 {&record.strErrorCode, &record.strTitle, &record.strModelName, &record.strDescription})
                field(*text);
            for (const std::string& step : record.vecResolve) field(step);
            return true;
        }));
    }
    AddWordForms(query, *vocabulary, *stemmer);
    return std::move(*vocabulary);
}

namespace {

// Inside a read transaction of `session`: calls `use` with the index store,
// in a read transaction of its own, and the index's marks, when an index
// made from the state the session sees is there. Never makes, mends or
// removes the index. True when `use` returned true and the index's
// transaction ended well.
bool WithExistingIndex(Session& session, const std::function<bool(CConfigFile&, const IndexMeta&)>& use) {
    const std::optional<std::uint64_t> changes = ChangeCount(session);
    if (!changes) return false;
    IndexFile file(session, SearchIndexPath(session.Path()));
    if (!file.Open(true)) return false;
    CConfigFile& store = file.Store();
    // One read transaction, as for a search: the marks and what is read come
    // from one state of the index.
    if (store.BeginTransaction(false) != CONFIG_OK) {
        store.EndTransaction(false);
        return false;
    }
    const std::optional<IndexMeta> meta = ReadMeta(store);
    const bool ok = meta && meta->changes == *changes && use(store, *meta);
    return store.EndTransaction(true) == CONFIG_OK && ok;
}

}  // namespace

bool ForEachIndexedCode(Session& session, const std::function<void(const std::string&)>& visit) {
    return WithExistingIndex(session, [&visit](CConfigFile& store, const IndexMeta& meta) {
        std::vector<std::uint32_t> records;
        std::vector<std::string> codes;
        // A page of codes at a time, so that the memory does not grow with
        // the number of records.
        for (std::uint64_t from = 0; from < meta.records; from += kCodesPerPage) {
            const std::uint64_t to = std::min<std::uint64_t>(meta.records, from + kCodesPerPage);
            records.clear();
            for (std::uint64_t record = from; record < to; ++record)
                records.push_back(static_cast<std::uint32_t>(record));
            codes.clear();
            if (!ReadCodes(store, records, codes)) return false;
            for (const std::string& code : codes) visit(code);
        }
        return true;
    });
}

bool IndexedModels(Session& session, const std::string& from, const std::string& to, std::size_t limit,
                   std::vector<std::string>& models) {
    return WithExistingIndex(session, [&](CConfigFile& store, const IndexMeta&) {
        const long rc = store.ReadKeyRange(kModels, from, to, limit, models);
        return rc == CONFIG_OK || rc == CONFIG_NOT_FOUND;
    });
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
