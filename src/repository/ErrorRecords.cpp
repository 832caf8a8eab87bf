// Error records: lookup by code, the two listings, adding, modifying and
// deleting. Each operation is one transaction of the store.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "repository/IndexWalk.h"
#include "repository/OperationScope.h"

using tevo::repository::OperationScope;
using tevo::repository::WalkIndex;
using tevo::repository::WalkSections;

namespace {

std::string ResolveKey(int number) { return TEVOKEY_RESOLVE + std::to_string(number); }

// Appends RESOLVE1 up to the stored count to `steps`; a key that is missing
// reads as the empty text. A count that the section cannot back (a damaged or
// hand-made file: "2147483647" beside two texts) would make billions of empty
// texts, so at the first missing key the section's keys are counted once, and
// no more texts are read than it has keys. A file the repository wrote never
// misses a key, and pays nothing for this.
void ReadSteps(CConfigFile& store, OperationScope& scope, const std::string& code, int count,
               std::vector<std::string>& steps) {
    bool bounded = false;
    std::string text;
    for (long long i = 1; i <= count && !scope.Failed(); ++i) {
        const long rc = scope.Check(store.ReadString(code, ResolveKey(static_cast<int>(i)), "", text));
        if (rc == CONFIG_NOT_FOUND && !bounded) {
            bounded = true;
            std::vector<std::string> keys;
            if (ConfigFailed(scope.Check(store.ReadSection(code, keys)))) break;
            if (keys.size() < static_cast<std::size_t>(count)) count = static_cast<int>(keys.size());
            if (i > count) break;
        }
        steps.push_back(text);
    }
}

// Reads the section `name` as an error record for the listings: texts, both
// integers, then RESOLVE1 up to the stored count. Costs 6 + n store calls.
_TEVOREPOSITORY_INFO ReadListedRecord(CConfigFile& store, OperationScope& scope, const std::string& name) {
    _TEVOREPOSITORY_INFO record;
    record.strErrorCode = name;
    scope.Check(store.ReadString(name, TEVOKEY_TITLE, "", record.strTitle));
    scope.Check(store.ReadString(name, TEVOKEY_MODELNAME, "", record.strModelName));
    scope.Check(store.ReadString(name, TEVOKEY_DESCRIPTION, "", record.strDescription));
    record.eErrorKind = static_cast<tagErrorType>(store.ReadInteger(name, TEVOKEY_ERRORKIND, 0));
    record.nModelType = store.ReadInteger(name, TEVOKEY_MODELTYPE, 0);
    ReadSteps(store, scope, name, store.ReadInteger(name, TEVOKEY_RESOLVENUM, 0), record.vecResolve);
    return record;
}

// Finds the values of keys among a section's entries, looking first just
// after the key found last: a section that the repository wrote holds its
// keys in the order in which the listings ask for them (the step count
// aside), so most finds cost one comparison instead of a pass.
class EntryFinder {
public:
    explicit EntryFinder(const std::vector<ConfigEntryView>& entries) : m_entries(entries) {}

    // The value of `key`, or null. Keys are unique within a section.
    const std::string_view* Find(std::string_view key) {
        const std::size_t count = m_entries.size();
        for (std::size_t i = 0, at = m_next; i < count; ++i, ++at) {
            if (at >= count) at = 0;
            if (m_entries[at].first == key) {
                m_next = at + 1;
                return &m_entries[at].second;
            }
        }
        return nullptr;
    }

private:
    const std::vector<ConfigEntryView>& m_entries;
    std::size_t m_next = 0;
};

// ReadListedRecord for a section read whole (ViewSectionEntries): the same
// fields and defaults, the same bound on the steps, from one store call.
// Fills `record` in place, so that a walk reuses the memory of its texts
// from one record to the next.
void DecodeListedRecord(const std::string& name, const std::vector<ConfigEntryView>& entries,
                        _TEVOREPOSITORY_INFO& record) {
    record.strErrorCode = name;
    EntryFinder finder(entries);
    const auto text = [&finder](std::string_view key, std::string& out) {
        const std::string_view* value = finder.Find(key);
        out.assign(value ? *value : std::string_view());
    };
    const auto integer = [&finder](std::string_view key) {
        int value = 0;
        const std::string_view* stored = finder.Find(key);
        if (stored && !ConfigParseInteger(std::string(*stored), value)) value = 0;
        return value;
    };
    text(TEVOKEY_TITLE, record.strTitle);
    text(TEVOKEY_MODELNAME, record.strModelName);
    text(TEVOKEY_DESCRIPTION, record.strDescription);
    record.eErrorKind = static_cast<tagErrorType>(integer(TEVOKEY_ERRORKIND));
    record.nModelType = integer(TEVOKEY_MODELTYPE);
    long long count = integer(TEVOKEY_RESOLVENUM);
    bool bounded = false;
    std::vector<std::string>& steps = record.vecResolve;
    std::size_t kept = 0;
    // RESOLVE and the step's number, written into one buffer.
    char key[32];
    const std::size_t prefix = TEVOKEY_RESOLVE.copy(key, sizeof key - 12);
    for (long long i = 1; i <= count; ++i) {
        const char* end = std::to_chars(key + prefix, key + sizeof key, static_cast<int>(i)).ptr;
        const std::string_view* step = finder.Find(std::string_view(key, static_cast<std::size_t>(end - key)));
        if (!step && !bounded) {
            // As ReadSteps: no more texts than the section has keys.
            bounded = true;
            count = std::min<long long>(count, static_cast<long long>(entries.size()));
            if (i > count) break;
        }
        if (kept == steps.size()) steps.emplace_back();
        steps[kept++].assign(step ? *step : std::string_view());
    }
    steps.resize(kept);
}

// The listing's fields of the section `name` read whole (ViewSectionEntries),
// as DecodeListedRecord decodes them, as views of `entries` and `name`.
void DecodeListing(std::string_view name, const std::vector<ConfigEntryView>& entries,
                   _TEVOREPOSITORY_LISTED_INFO& listed) {
    EntryFinder finder(entries);
    const auto text = [&finder](std::string_view key) {
        const std::string_view* value = finder.Find(key);
        return value ? *value : std::string_view();
    };
    listed.strErrorCode = name;
    listed.strTitle = text(TEVOKEY_TITLE);
    listed.strModelName = text(TEVOKEY_MODELNAME);
    int kind = 0;
    const std::string_view* stored = finder.Find(TEVOKEY_ERRORKIND);
    if (stored && !ConfigParseInteger(std::string(*stored), kind)) kind = 0;
    listed.eErrorKind = static_cast<tagErrorType>(kind);
}

// True when the store is the library's own, whose ReadSectionEntries reads
// as its ReadString calls do; a store of the host's own is read through its
// overrides.
bool IsLibraryStore(const CConfigFile& store) {
    return typeid(store) == typeid(CCryptConfigFile) || typeid(store) == typeid(CConfigFile);
}

// Reads the records of a walk as the listings read them, one at a time: a
// section of the library's own store whole with ReadSectionEntries, one of
// a store of the host's own through its overrides. An index section (which
// kind 0 lists) may hold millions of keys and none of a record's: it is read
// key by key.
class WalkedRecordReader {
public:
    WalkedRecordReader(CConfigFile& store, OperationScope& scope)
        : m_store(store), m_scope(scope), m_whole(IsLibraryStore(store)) {}

    // The record of section `name`, valid until the next call; null after a
    // failure (which `scope` holds).
    const _TEVOREPOSITORY_INFO* Read(const std::string& name) {
        if (!m_whole || TEVOIsReservedName(name)) {
            m_record = ReadListedRecord(m_store, m_scope, name);
        } else {
            if (ConfigFailed(m_scope.Check(m_store.ViewSectionEntries(name, m_entries)))) return nullptr;
            DecodeListedRecord(name, m_entries, m_record);
        }
        return m_scope.Failed() ? nullptr : &m_record;
    }

    // The listing's fields of the record of section `name`, valid until the
    // next call; null after a failure (which `scope` holds). A section read
    // whole gives them without decoding the rest of the record.
    const _TEVOREPOSITORY_LISTED_INFO* ReadListing(const std::string& name) {
        if (!m_whole || TEVOIsReservedName(name)) {
            const _TEVOREPOSITORY_INFO* record = Read(name);
            if (!record) return nullptr;
            m_listed = {record->eErrorKind, record->strErrorCode, record->strTitle, record->strModelName};
            return &m_listed;
        }
        if (ConfigFailed(m_scope.Check(m_store.ViewSectionEntries(name, m_entries)))) return nullptr;
        DecodeListing(name, m_entries, m_listed);
        return m_scope.Failed() ? nullptr : &m_listed;
    }

private:
    CConfigFile& m_store;
    OperationScope& m_scope;
    const bool m_whole;
    std::vector<ConfigEntryView> m_entries;
    _TEVOREPOSITORY_INFO m_record;
    _TEVOREPOSITORY_LISTED_INFO m_listed;
};

// Appends the records named by `names` that `keep` accepts. On a failure the
// list is put back as it was and the failure is returned.
template <typename Keep>
long ListRecords(CConfigFile& store, OperationScope& scope, const std::vector<std::string>& names,
                 std::vector<_TEVOREPOSITORY_INFO>& list, Keep keep) {
    const auto before = list.size();
    for (const auto& name : names) {
        if (scope.Failed()) break;
        _TEVOREPOSITORY_INFO record = ReadListedRecord(store, scope, name);
        if (!scope.Failed() && keep(record)) list.push_back(std::move(record));
    }
    const long rc = scope.Finish(0);
    if (rc != 0) list.resize(before);
    return rc;
}

}  // namespace

long CTEVORepository::GetModelNameofErrorCode(std::string code, std::string& name) {
    OperationScope scope(*m_pConfigFile, OperationScope::Mode::kRead);
    const long rc = scope.Check(m_pConfigFile->ReadString(code, TEVOKEY_MODELNAME, "", name));
    return scope.Finish(rc);
}

long CTEVORepository::GetRepositoryofErrorCode(std::string code, _TEVOREPOSITORY_INFO& info) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    const auto stepsBefore = info.vecResolve.size();
    const long rc = scope.Check(store.ReadString(code, TEVOKEY_MODELNAME, "", info.strModelName));
    scope.Check(store.ReadString(code, TEVOKEY_TITLE, "", info.strTitle));
    scope.Check(store.ReadString(code, TEVOKEY_DESCRIPTION, "", info.strDescription));
    info.eErrorKind = static_cast<tagErrorType>(store.ReadInteger(code, TEVOKEY_ERRORKIND, 0));
    ReadSteps(store, scope, code, store.ReadInteger(code, TEVOKEY_RESOLVENUM, 0), info.vecResolve);
    info.strErrorCode = std::move(code);
    const long result = scope.Finish(rc);
    // A failed lookup appends no steps: half a list would pass for a record.
    if (ConfigFailed(result)) info.vecResolve.resize(stepsBefore);
    return result;
}

long CTEVORepository::GetRepositoryInfo(std::vector<_TEVOREPOSITORY_INFO>& list) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    std::vector<std::string> codes;
    if (!scope.Failed()) scope.Check(store.ReadSection(TEVOKEY_REPOSITORY, codes));
    return ListRecords(store, scope, codes, list, [](const _TEVOREPOSITORY_INFO&) { return true; });
}

long CTEVORepository::ForEachRepositoryInfo(const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    WalkedRecordReader reader(store, scope);
    WalkIndex(
        store, scope, TEVOKEY_REPOSITORY,
        [&](const std::string& code) {
            const _TEVOREPOSITORY_INFO* record = reader.Read(code);
            return record && visit(*record);
        },
        tevo::repository::kRecordWalkPage);
    return scope.Finish(0);
}

long CTEVORepository::ForEachRepositoryListing(const std::function<bool(const _TEVOREPOSITORY_LISTED_INFO&)>& visit) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    WalkedRecordReader reader(store, scope);
    WalkIndex(store, scope, TEVOKEY_REPOSITORY, [&](const std::string& code) {
        const _TEVOREPOSITORY_LISTED_INFO* listed = reader.ReadListing(code);
        return listed && visit(*listed);
    });
    return scope.Finish(0);
}

long CTEVORepository::ForEachRepositoryInfo(const std::vector<std::string>& codes,
                                            const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    WalkedRecordReader reader(store, scope);
    for (const std::string& code : codes) {
        if (scope.Failed()) break;
        // A failed look-up reads as false; the store's transaction keeps
        // the failure, which Finish reports.
        if (!store.ValueExists(TEVOKEY_REPOSITORY, code)) continue;
        const _TEVOREPOSITORY_INFO* record = reader.Read(code);
        if (!record || !visit(*record)) break;
    }
    return scope.Finish(0);
}

long CTEVORepository::ForEachRepositoryInfo(tagErrorType kind,
                                            const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    WalkedRecordReader reader(store, scope);
    WalkSections(store, scope, [&](const std::string& name) {
        const _TEVOREPOSITORY_INFO* record = reader.Read(name);
        if (!record) return false;
        return record->eErrorKind != kind || visit(*record);
    });
    return scope.Finish(0);
}

long CTEVORepository::GetRepositoryInfo(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    std::vector<std::string> sections;
    if (!scope.Failed()) scope.Check(store.ReadSections(sections));
    return ListRecords(store, scope, sections, list,
                       [kind](const _TEVOREPOSITORY_INFO& record) { return record.eErrorKind == kind; });
}

long CTEVORepository::AddRepository(const _TEVOREPOSITORY_INFO& info) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    const std::string& code = info.strErrorCode;
    if (TEVOIsReservedName(code)) return scope.Finish(-1);  // taken, as if present
    if (store.SectionExists(code)) return scope.Finish(-1);
    // The index key first, then the section's keys in their fixed order.
    scope.Check(store.WriteString(TEVOKEY_REPOSITORY, code, ""));
    const long rc = scope.Check(store.WriteString(code, TEVOKEY_TITLE, info.strTitle));
    scope.Check(store.WriteString(code, TEVOKEY_MODELNAME, info.strModelName));
    scope.Check(store.WriteString(code, TEVOKEY_DESCRIPTION, info.strDescription));
    scope.Check(store.WriteInteger(code, TEVOKEY_ERRORKIND, static_cast<int>(info.eErrorKind)));
    scope.Check(store.WriteInteger(code, TEVOKEY_MODELTYPE, info.nModelType));
    int number = 0;
    for (const auto& text : info.vecResolve) {
        if (scope.Failed()) break;
        scope.Check(store.WriteString(code, ResolveKey(++number), text));
    }
    // The count as text, and the empty text (not "0") for no steps.
    scope.Check(store.WriteString(code, TEVOKEY_RESOLVENUM, number > 0 ? std::to_string(number) : std::string()));
    return scope.Finish(rc);
}

long CTEVORepository::ModifyRepository(const _TEVOREPOSITORY_INFO& info) {
    // One transaction around the deletion and the addition, so that a failed
    // addition keeps the old record.
    OperationScope scope(*m_pConfigFile, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    // The addition would be refused after the deletion had erased an index.
    if (TEVOIsReservedName(info.strErrorCode)) return scope.Finish(-1);
    scope.Check(DeleteRepository(info.strErrorCode));
    const long rc = scope.Check(AddRepository(info));
    return scope.Finish(rc);
}

long CTEVORepository::DeleteRepository(std::string code) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    if (TEVOIsReservedName(code)) return scope.Finish(CONFIG_NOT_FOUND);  // no record has that name
    const long rc = scope.Check(store.EraseSection(code));
    scope.Check(store.DeleteKey(TEVOKEY_REPOSITORY, code));
    return scope.Finish(rc);
}
