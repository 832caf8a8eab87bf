// How the store brings sections from the file into its cache: one section by
// name, a window of the sections after it (a listing walks the file in
// order), or the whole file when it is small; and one key of a spilled
// section. Files of format 1 are read through their own queries.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqlitePackedBody.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

namespace {

// After this many sections were loaded one by one, the next miss of a read
// loads the whole file in one pass, when it fits in the cache: a caller that
// walks many sections is listing.
constexpr std::size_t kLoadsBeforeFullLoad = 2048;

// A caller that misses sections in the order of the file (a listing) gets
// this many of the following sections with each miss, rather than one
// section per miss; a caller that looks sections up here and there loads one
// at a time. Misses are in order when two in a row each come just after the
// section loaded before (kInOrderGap): lookups spread over the file almost
// never do that twice.
constexpr std::int64_t kReadAhead = 256;
constexpr std::size_t kReadAheadSectionBytes = 8192;  // a section, generously, for sizing the window
constexpr std::int64_t kInOrderGap = 2;

SectionRow RowOf(std::int64_t id, std::int64_t seq, bool spilled) { return SectionRow{true, id, seq, spilled}; }

// How many sections one read-ahead window may bring for a cache of `budget`
// bytes: never more than the budget can hold, or the window would push out
// the sections it brought before they are read.
std::int64_t WindowSections(std::size_t budget) {
    const auto fit = static_cast<std::int64_t>(budget / kReadAheadSectionBytes);
    return std::clamp<std::int64_t>(fit, 1, kReadAhead);
}

}  // namespace

long SqliteStore::TrimCache(const CachedSection* keep) {
    return m_cache.Trim(
        keep, [this](const std::string& name, CachedSection& section) { return WriteSectionRow(name, section); });
}

long SqliteStore::Section(const std::string& name, CachedSection*& section) {
    section = m_cache.Find(name);
    if (section) {
        m_txn.NoteServed(name, m_cache.Complete());
        return CONFIG_OK;
    }
    if (m_txn.deferred) {
        if (long rc = Activate(); rc != CONFIG_OK) return rc;
        section = m_cache.Find(name);
        if (section) return CONFIG_OK;
    }
    // No pointer into the cache is held between two lookups: room is made
    // before each load.
    if (long rc = TrimCache(nullptr); rc != CONFIG_OK) return rc;
    if (!m_txn.write && m_cache.Loads() >= kLoadsBeforeFullLoad && FileFitsCache()) {
        const long rc = LoadAll();
        section = m_cache.Find(name);
        if (rc == CONFIG_OK && section == nullptr) return LoadSection(name, section);
        return rc;
    }
    return LoadSection(name, section);
}

long SqliteStore::Key(const std::string& name, CachedSection*& section, const std::string& key, CachedEntry*& entry) {
    entry = section->Find(key);
    if (entry != nullptr || section->KeysComplete() || !section->Present() || m_cache.KeyAbsent(*section, key))
        return CONFIG_OK;
    if (m_txn.deferred) {
        // The key is not in memory: the transaction needs the file from here.
        if (long rc = Activate(); rc != CONFIG_OK) return rc;
        if (long rc = Section(name, section); rc != CONFIG_OK) return rc;
        entry = section->Find(key);
        if (entry != nullptr || section->KeysComplete() || !section->Present() || m_cache.KeyAbsent(*section, key))
            return CONFIG_OK;
    }
    if (long rc = TrimCache(section); rc != CONFIG_OK) return rc;
    long rc = CONFIG_OK;
    ++m_lookups;
    sqlite3_stmt* stmt = Prepare(kSelectEntry, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, section->Row().id);
    if (int bound = BindBytes(stmt, 2, key); bound != SQLITE_OK) return FromSqlite(bound);
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_DONE) return CONFIG_OK;
    if (step != SQLITE_ROW) return FromSqlite(step);
    section->Append(sqlite3_column_int64(stmt, 0), key, ColumnBytes(stmt, 1));
    entry = section->Find(key);
    return CONFIG_OK;
}

long SqliteStore::Unpack(const std::string& body, CachedSection& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    // A body that no packing wrote is damage, reported like a damaged page.
    if (!UnpackBody(body, entries)) return CONFIG_FORMAT;
    section.Reserve(entries.size());
    std::int64_t position = 0;
    for (auto& [key, value] : entries) section.AppendLoaded(position++, std::move(key), std::move(value));
    section.FinishLoad(false);
    return CONFIG_OK;
}

long SqliteStore::LoadSection(const std::string& name, CachedSection*& section) {
    if (m_format == kFormatVersion1) return LoadSection1(name, section);
    // A miss happens only inside a transaction (the cache is not complete),
    // so what is loaded belongs to the snapshot that the cache was checked
    // against.
    long rc = CONFIG_OK;
    ++m_lookups;
    sqlite3_stmt* stmt = Prepare(kSelectSection, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    if (int bound = BindBytes(stmt, 1, name); bound != SQLITE_OK) return FromSqlite(bound);
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_DONE) {
        m_cache.CountLoad();
        section = &m_cache.PutAbsent(name);
        return CONFIG_OK;
    }
    if (step != SQLITE_ROW) return FromSqlite(step);
    const std::int64_t id = sqlite3_column_int64(stmt, 0);
    const bool next = m_lastLoaded.has_value() && id > *m_lastLoaded && id - *m_lastLoaded <= kInOrderGap;
    const bool inOrder = next && m_lastWasNext;
    m_lastWasNext = next;
    if (inOrder) {
        sqlite3_reset(stmt);
        return LoadWindow(id, name, section);
    }
    m_lastLoaded = id;
    m_cache.CountLoad();
    const bool spilled = sqlite3_column_type(stmt, 2) == SQLITE_NULL;
    section = &m_cache.PutPresent(name, RowOf(id, sqlite3_column_int64(stmt, 1), spilled), !spilled);
    return spilled ? CONFIG_OK : Unpack(ColumnBytes(stmt, 2), *section);
}

long SqliteStore::LoadSection1(const std::string& name, CachedSection*& section) {
    long rc = CONFIG_OK;
    std::int64_t id = 0;
    {
        ++m_lookups;
        sqlite3_stmt* stmt = Prepare(kSelectSection1, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        if (int bound = BindBytes(stmt, 1, name); bound != SQLITE_OK) return FromSqlite(bound);
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE) {
            m_cache.CountLoad();
            section = &m_cache.PutAbsent(name);
            return CONFIG_OK;
        }
        if (step != SQLITE_ROW) return FromSqlite(step);
        id = sqlite3_column_int64(stmt, 0);
    }
    const bool next = m_lastLoaded.has_value() && id > *m_lastLoaded && id - *m_lastLoaded <= kInOrderGap;
    const bool inOrder = next && m_lastWasNext;
    m_lastWasNext = next;
    if (inOrder) return LoadWindow1(id, name, section);
    m_lastLoaded = id;
    sqlite3_stmt* stmt = Prepare(kLoadSection1, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    std::vector<CachedEntry> entries;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        entries.push_back(CachedEntry{sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 1), ColumnBytes(stmt, 2), true});
    }
    if (step != SQLITE_DONE) return FromSqlite(step);
    m_cache.CountLoad();
    // In format 1 a section's row id is also its place in the order.
    section = &m_cache.PutPresent(name, RowOf(id, id, false));
    for (auto& entry : entries) section->Append(entry.seq, std::move(entry.key), std::move(entry.value));
    return CONFIG_OK;
}

long SqliteStore::LoadKeys(CachedSection& section) {
    if (long rc = TrimCache(&section); rc != CONFIG_OK) return rc;
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kLoadEntries, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, section.Row().id);
    // The keys held so far come again with the rest: the file has every
    // change of a spilled section.
    section.ForgetKeys();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        section.AppendLoaded(sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 1), ColumnBytes(stmt, 2));
    }
    if (step != SQLITE_DONE) {
        section.ForgetKeys();
        return FromSqlite(step);
    }
    section.FinishLoad(true);
    section.MarkKeysComplete();
    return CONFIG_OK;
}

long SqliteStore::LoadWindow(std::int64_t first, const std::string& name, CachedSection*& section) {
    if (m_format == kFormatVersion1) return LoadWindow1(first, name, section);
    // The sections from `first` on that the cache does not hold; those it
    // holds stay as they are (in a write transaction they may carry changes
    // that the file does not have yet).
    long rc = CONFIG_OK;
    std::int64_t last = first;
    {
        sqlite3_stmt* stmt = Prepare(kLoadSectionWindow, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, first);
        sqlite3_bind_int64(stmt, 2, WindowSections(m_cache.Budget()));
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            std::string sectionName = ColumnBytes(stmt, 2);
            last = id;
            if (m_cache.Peek(sectionName) != nullptr) continue;
            const bool spilled = sqlite3_column_type(stmt, 3) == SQLITE_NULL;
            CachedSection& loaded =
                m_cache.PutPresent(sectionName, RowOf(id, sqlite3_column_int64(stmt, 1), spilled), !spilled);
            if (!spilled) {
                if (rc = Unpack(ColumnBytes(stmt, 3), loaded); rc != CONFIG_OK) return rc;
            }
        }
        if (step != SQLITE_DONE) return FromSqlite(step);
    }
    m_cache.CountLoad();
    m_lastLoaded = last;
    section = m_cache.Find(name);
    if (section == nullptr) return CONFIG_IO_ERROR;  // cannot be: `first` is its own id
    return TrimCache(section);
}

long SqliteStore::LoadWindow1(std::int64_t first, const std::string& name, CachedSection*& section) {
    long rc = CONFIG_OK;
    std::unordered_map<std::int64_t, CachedSection*> byId;
    std::int64_t last = first;
    {
        sqlite3_stmt* stmt = Prepare(kLoadSectionWindow1, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, first);
        sqlite3_bind_int64(stmt, 2, WindowSections(m_cache.Budget()));
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            std::string sectionName = ColumnBytes(stmt, 1);
            last = id;
            if (m_cache.Peek(sectionName) != nullptr) continue;
            byId[id] = &m_cache.PutPresent(sectionName, RowOf(id, id, false));
        }
        if (step != SQLITE_DONE) {
            m_cache.Clear();
            return FromSqlite(step);
        }
    }
    sqlite3_stmt* stmt = Prepare(kLoadEntryWindow1, rc);
    if (!stmt) {
        m_cache.Clear();
        return rc;
    }
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, first);
    sqlite3_bind_int64(stmt, 2, last);
    // The rows come in the index's order (section, key); each section's keys
    // are put in the order of their rows here, which costs less than having
    // SQLite sort the whole window.
    std::vector<std::pair<CachedSection*, CachedEntry>> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto owner = byId.find(sqlite3_column_int64(stmt, 1));
        if (owner == byId.end()) continue;
        rows.emplace_back(owner->second,
                          CachedEntry{sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 2), ColumnBytes(stmt, 3), true});
    }
    if (step != SQLITE_DONE) {
        m_cache.Clear();
        return FromSqlite(step);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first->Row().id != b.first->Row().id ? a.first->Row().id < b.first->Row().id
                                                      : a.second.seq < b.second.seq;
    });
    for (auto& [owner, entry] : rows) owner->Append(entry.seq, std::move(entry.key), std::move(entry.value));
    m_cache.CountLoad();
    m_lastLoaded = last;
    section = m_cache.Find(name);
    if (section == nullptr) return CONFIG_IO_ERROR;  // cannot be: `first` is its own id
    return TrimCache(section);
}

bool SqliteStore::FileFitsCache() {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kFileBytes, rc);
    if (!stmt) return false;
    std::int64_t bytes = 0;
    if (StepValue(stmt, bytes) != CONFIG_OK) return false;
    return bytes >= 0 && static_cast<std::uint64_t>(bytes) <= m_cache.Budget() / 2;
}

long SqliteStore::ListSectionNames(std::vector<std::string>& sections) {
    const bool format1 = m_format == kFormatVersion1;
    if (!format1) {
        // The file must hold what memory holds before it is asked.
        if (long rc = WriteDirtySections(); rc != CONFIG_OK) return rc;
    }
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(format1 ? kLoadAllSections1 : kListSections, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    const int column = format1 ? 1 : 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) sections.push_back(ColumnBytes(stmt, column));
    return step == SQLITE_DONE ? CONFIG_OK : FromSqlite(step);
}

long SqliteStore::LoadAll() {
    if (m_format == kFormatVersion1) return LoadAll1();
    if (long rc = WriteDirtySections(); rc != CONFIG_OK) return rc;
    m_cache.Clear();
    std::unordered_map<std::int64_t, CachedSection*> spilled;
    long rc = CONFIG_OK;
    auto fail = [this](long failure) {
        m_cache.Clear();
        return failure;
    };
    {
        sqlite3_stmt* stmt = Prepare(kLoadAllSections, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            const bool isSpilled = sqlite3_column_type(stmt, 3) == SQLITE_NULL;
            CachedSection& section =
                m_cache.PutPresent(ColumnBytes(stmt, 2), RowOf(id, sqlite3_column_int64(stmt, 1), isSpilled));
            if (isSpilled) {
                spilled[id] = &section;
            } else if (rc = Unpack(ColumnBytes(stmt, 3), section); rc != CONFIG_OK) {
                return fail(rc);
            }
        }
        if (step != SQLITE_DONE) return fail(FromSqlite(step));
    }
    sqlite3_stmt* stmt = Prepare(kLoadAllEntries, rc);
    if (!stmt) return fail(rc);
    StatementUse use(stmt);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto owner = spilled.find(sqlite3_column_int64(stmt, 0));
        if (owner == spilled.end()) continue;  // an entry without its section is not part of the store
        owner->second->AppendLoaded(sqlite3_column_int64(stmt, 1), ColumnBytes(stmt, 2), ColumnBytes(stmt, 3));
    }
    if (step != SQLITE_DONE) return fail(FromSqlite(step));
    for (auto& [id, section] : spilled) section->FinishLoad(true);
    m_cache.MarkComplete();
    return TrimCache(nullptr);
}

long SqliteStore::LoadAll1() {
    m_cache.Clear();
    std::unordered_map<std::int64_t, CachedSection*> byId;
    long rc = CONFIG_OK;
    {
        sqlite3_stmt* stmt = Prepare(kLoadAllSections1, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            byId[id] = &m_cache.PutPresent(ColumnBytes(stmt, 1), RowOf(id, id, false));
        }
        if (step != SQLITE_DONE) {
            m_cache.Clear();
            return FromSqlite(step);
        }
    }
    sqlite3_stmt* stmt = Prepare(kLoadAllEntries1, rc);
    if (!stmt) {
        m_cache.Clear();
        return rc;
    }
    StatementUse use(stmt);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto owner = byId.find(sqlite3_column_int64(stmt, 1));
        if (owner == byId.end()) continue;  // an entry without its section is not part of the store
        owner->second->Append(sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 2), ColumnBytes(stmt, 3));
    }
    if (step != SQLITE_DONE) {
        m_cache.Clear();
        return FromSqlite(step);
    }
    m_cache.MarkComplete();
    return TrimCache(nullptr);
}

}  // namespace tevo::config
