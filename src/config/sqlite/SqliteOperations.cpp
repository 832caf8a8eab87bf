// The store's operations on a file: each public call of the file engine runs
// as its own transaction or as a scope of the open one (Call), reads through
// the section cache and writes through the section writes.
#include "config/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqlitePackedBody.h"
#include "config/sqlite/SqliteResults.h"

namespace tevo::config {

namespace {

// True when a key of order number `seq` comes after the cursor.
bool AfterCursor(const ConfigSectionCursor& cursor, std::int64_t seq) {
    return !cursor.started || seq > cursor.position;
}

}  // namespace

// One public call: its own transaction outside a scope, a nested scope inside
// one. A failure of the call is remembered by the enclosing transaction.
class SqliteStore::Call {
public:
    enum Mode { kRead, kWrite, kErase };
    Call(SqliteStore& store, Mode mode) : m_store(store) {
        if (mode != kRead) store.m_ahead.Clear();
        m_begin = mode == kErase ? store.Begin(true, false) : store.Begin(mode == kWrite, mode == kWrite);
    }
    ~Call() {
        if (!m_done) m_store.EndTransaction(false);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The failure that keeps this call from running, or CONFIG_OK.
    long Blocked() const { return ConfigFailed(m_begin) ? m_begin : CONFIG_OK; }

    long Finish(long result) {
        m_done = true;
        if (ConfigFailed(result)) m_store.NoteSqliteCause(result);
        if (ConfigFailed(result) && m_store.m_txn.failure == CONFIG_OK) m_store.m_txn.failure = result;
        const long end = m_store.EndTransaction(!ConfigFailed(result));
        if (ConfigFailed(result)) return result;
        if (ConfigFailed(end)) return end;
        return result;
    }

private:
    SqliteStore& m_store;
    long m_begin = CONFIG_OK;
    bool m_done = false;
};

long SqliteStore::ReadString(const std::string& section, const std::string& key, std::string& value) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    CachedEntry* entry = nullptr;
    if (long rc = Key(section, held, key, entry); rc != CONFIG_OK) return call.Finish(rc);
    if (!entry) return call.Finish(CONFIG_NOT_FOUND);
    value = entry->value;
    return call.Finish(CONFIG_OK);
}

long SqliteStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Call call(*this, Call::kWrite);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    CachedSection* held = nullptr;
    long rc = Section(section, held);
    if (rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) {
        // A new section, first written now: packed, and written to the file
        // with its row when its changes are complete. Room is made for it
        // first: a cache that knows the file's sections finds no name
        // missing, and would not make room otherwise. That may let go of the
        // absent section held under the name.
        if (rc = TrimCache(nullptr); rc != CONFIG_OK) return call.Finish(rc);
        std::int64_t seq = 0;
        if (rc = NextSeq(seq); rc != CONFIG_OK) return call.Finish(rc);
        if (CachedSection* own = m_cache.Peek(section); own != nullptr) {
            held = own;
            m_cache.Revive(*held, seq, false);
        } else {
            held = &m_cache.PutPresent(section, SectionRow{false, 0, seq, false});
        }
        held->MarkDirty(true);
    }
    const bool spilled = held->Row().spilled;
    CachedEntry* entry = held->Find(key);
    if (entry == nullptr && spilled && !held->KeysComplete()) {
        // A key of a large section held in part is written without reading
        // it first: a new key gets the next number, a key that is there
        // keeps its own (and its place) and takes the new value. Its number
        // in memory matters only once the section is read whole, from the
        // file.
        if (rc = TrimCache(held); rc != CONFIG_OK) return call.Finish(rc);
        std::int64_t seq = 0;
        if (rc = NextSeq(seq); rc != CONFIG_OK) return call.Finish(rc);
        if (rc = WriteEntry(kUpsertEntry, *held, key, &value, seq); rc != CONFIG_OK) return call.Finish(rc);
        held->Append(seq, key, value);
        return call.Finish(CONFIG_OK);
    }
    if (entry) {
        if (spilled) {
            if (rc = WriteEntry(kUpdateEntry, *held, key, &value, 0); rc != CONFIG_OK) return call.Finish(rc);
        } else {
            held->MarkDirty(true);
        }
        held->SetValue(*entry, value);
        return call.Finish(CONFIG_OK);
    }
    std::int64_t seq = 0;
    if (rc = NextSeq(seq); rc != CONFIG_OK) return call.Finish(rc);
    if (spilled) {
        if (rc = WriteEntry(kInsertEntry, *held, key, &value, seq); rc != CONFIG_OK) return call.Finish(rc);
        // Its keys are in the file now: a large section that one transaction
        // fills key by key lets go of them when the cache is full, as the
        // walks of a section held in part do.
        if (rc = TrimCache(held); rc != CONFIG_OK) return call.Finish(rc);
    } else {
        held->MarkDirty(true);
    }
    held->Append(seq, key, value);
    if (!spilled && (held->Size() > kPackedKeys || held->PackedBytes() > kPackedBytes)) {
        return call.Finish(Spill(section, *held));
    }
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSection(const std::string& section, std::vector<std::string>& keys) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    if (m_txn.deferred && !m_cache.Complete()) {
        // A caller that lists a section's keys goes on to read the sections
        // they name, which may not be in memory: read them all from one
        // snapshot.
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    CachedSection* held = nullptr;
    if (long rc = WholeSection(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    keys.reserve(keys.size() + held->Size());
    held->ForEach([&keys](const CachedEntry& entry) { keys.push_back(entry.key); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::WholeSection(const std::string& name, CachedSection*& section) {
    if (long rc = Section(name, section); rc != CONFIG_OK) return rc;
    if (!section->Present() || section->KeysComplete()) return CONFIG_OK;
    if (m_txn.deferred) {
        if (long rc = Activate(); rc != CONFIG_OK) return rc;
        if (long rc = Section(name, section); rc != CONFIG_OK) return rc;
        if (!section->Present() || section->KeysComplete()) return CONFIG_OK;
    }
    return LoadKeys(*section);
}

long SqliteStore::ReadSectionPage(const std::string& section, ConfigSectionCursor& cursor, std::size_t limit,
                                  std::vector<std::string>& keys) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    const auto absent = [&]() {
        if (!cursor.started) {
            cursor.end = true;
            return CONFIG_NOT_FOUND;
        }
        cursor.end = true;
        return CONFIG_OK;
    };
    if (!HasTables()) return call.Finish(absent());
    if (m_txn.deferred && !m_cache.Complete()) {
        // The pages of a walk, and the sections the caller reads between
        // them, come from one snapshot.
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    const CachedSection* known = m_cache.Complete() ? m_cache.Find(section) : m_cache.Peek(section);
    if (!known && m_format != kFormatVersion1) {
        // Not in memory: a packed section is paged straight from its row,
        // caching nothing, so that a walk of every section (dump, copy)
        // leaves the cache as it was. Its keys are numbered by their place,
        // as the cache numbers them.
        std::vector<std::pair<std::string, std::string>> entries;
        bool spilled = false;
        const long rc = UnpackedRow(section, entries, spilled);
        if (rc == CONFIG_NOT_FOUND) return call.Finish(absent());
        if (rc != CONFIG_OK) return call.Finish(rc);
        if (!spilled) {
            const std::size_t before = keys.size();
            std::size_t at =
                cursor.started ? static_cast<std::size_t>(std::max<std::int64_t>(cursor.position + 1, 0)) : 0;
            for (; at < entries.size() && keys.size() - before < limit; ++at)
                keys.push_back(std::move(entries[at].first));
            cursor.started = true;
            if (keys.size() > before) cursor.position = static_cast<std::int64_t>(at) - 1;
            cursor.end = at >= entries.size();
            return call.Finish(CONFIG_OK);
        }
    }
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(absent());
    if (!held->KeysComplete() && m_format != kFormatVersion1) {
        return call.Finish(PageFromFile(*held, cursor, limit, keys));
    }
    if (!held->KeysComplete()) {
        if (long rc = WholeSection(section, held); rc != CONFIG_OK) return call.Finish(rc);
    }
    // Held whole: its entries are in the section's order, each with its
    // order number.
    const std::size_t before = keys.size();
    std::int64_t last = cursor.position;
    bool more = false;
    held->ForEach([&](const CachedEntry& entry) {
        if (more || !AfterCursor(cursor, entry.seq)) return;
        if (keys.size() - before == limit) {
            more = true;
            return;
        }
        keys.push_back(entry.key);
        last = entry.seq;
    });
    cursor.started = true;
    cursor.position = last;
    cursor.end = !more;
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadKeyRange(const std::string& section, const std::string& from, const std::string& to,
                               std::size_t limit, std::vector<std::string>& keys) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    if (m_txn.deferred && !m_cache.Complete()) {
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    // A spilled section's rows are written as its keys change: the file's
    // order of keys answers for it.
    if (!held->KeysComplete() && m_format != kFormatVersion1) {
        return call.Finish(RangeFromFile(*held, from, to, limit, keys));
    }
    if (!held->KeysComplete()) {
        if (long rc = WholeSection(section, held); rc != CONFIG_OK) return call.Finish(rc);
    }
    // Held whole (a packed section, or one of a file read whole): its keys
    // in the range, the first ones by their bytes.
    std::vector<const std::string*> inRange;
    held->ForEach([&](const CachedEntry& entry) {
        if (entry.key >= from && (to.empty() || entry.key < to)) inRange.push_back(&entry.key);
    });
    const std::size_t taken = std::min(limit, inRange.size());
    const auto byBytes = [](const std::string* a, const std::string* b) { return *a < *b; };
    std::partial_sort(inRange.begin(), inRange.begin() + static_cast<std::ptrdiff_t>(taken), inRange.end(), byBytes);
    for (std::size_t i = 0; i < taken; ++i) keys.push_back(*inRange[i]);
    return call.Finish(CONFIG_OK);
}

long SqliteStore::UnpackedRow(const std::string& name, std::vector<std::pair<std::string, std::string>>& entries,
                              bool& spilled) {
    std::string_view body;
    if (long rc = PackedBody(name, body, spilled); rc != CONFIG_OK) return rc;
    if (spilled) return CONFIG_OK;
    std::vector<std::pair<std::string, std::string>> unpacked;
    // A body that no packing wrote is damage, reported like a damaged page.
    if (!UnpackBody(std::string(body), unpacked)) return CONFIG_FORMAT;
    entries.insert(entries.end(), std::make_move_iterator(unpacked.begin()), std::make_move_iterator(unpacked.end()));
    return CONFIG_OK;
}

long SqliteStore::ReadSectionEntries(const std::string& section,
                                     std::vector<std::pair<std::string, std::string>>& entries) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    if (m_txn.deferred && !m_cache.Complete()) {
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    CachedSection* held = m_cache.Complete() ? m_cache.Find(section) : m_cache.Peek(section);
    if (!held && m_format != kFormatVersion1) {
        // Not in memory, so the file has every change of it: a packed
        // section is unpacked straight from its row. (A spilled one is read
        // through the cache below.)
        bool spilled = false;
        if (long rc = UnpackedRow(section, entries, spilled); rc != CONFIG_OK) return call.Finish(rc);
        if (!spilled) return call.Finish(CONFIG_OK);
    }
    if (long rc = WholeSection(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    entries.reserve(entries.size() + held->Size());
    held->ForEach([&entries](const CachedEntry& entry) { entries.emplace_back(entry.key, entry.value); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries) {
    entries.clear();
    {
        Call call(*this, Call::kRead);
        if (long blocked = call.Blocked()) return call.Finish(blocked);
        if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
        if (m_txn.deferred && !m_cache.Complete()) {
            if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
        }
        const CachedSection* held = m_cache.Complete() ? m_cache.Find(section) : m_cache.Peek(section);
        if (!held && m_format != kFormatVersion1) {
            // As ReadSectionEntries: a packed section not in memory is
            // unpacked straight from its row, here into views of its body.
            bool spilled = false;
            std::string_view body;
            long rc = PackedBody(section, body, spilled);
            if (rc == CONFIG_OK && !spilled && !UnpackBody(body, entries)) rc = CONFIG_FORMAT;
            if (rc != CONFIG_OK || !spilled) return call.Finish(rc);
        }
        if (long rc = call.Finish(CONFIG_OK); rc != CONFIG_OK) return rc;
    }
    // Held in memory, or of a row per key: copied as ReadSectionEntries
    // gives it, since the cache may drop what it holds at the next call.
    return StoreEngine::ViewSectionEntries(section, entries);
}

long SqliteStore::ReadSections(std::vector<std::string>& sections) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_OK);
    if (!m_cache.Complete()) {
        if (m_txn.deferred) {
            if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
        }
        if (!m_cache.Complete()) {
            // A file too large for the cache is listed from the file itself:
            // a listing must not pull more into memory than the budget.
            if (!FileFitsCache()) return call.Finish(ListSectionNames(sections));
            if (long rc = LoadAll(); rc != CONFIG_OK) return call.Finish(rc);
        }
    }
    if (!m_cache.Complete()) return call.Finish(ListSectionNames(sections));
    m_cache.ForEachSection([&sections](const std::string& name) { sections.push_back(name); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) {
        cursor.end = true;
        return call.Finish(CONFIG_OK);
    }
    if (m_txn.deferred && !m_cache.Complete()) {
        // The pages of a walk, and what the caller reads between them, come
        // from one snapshot.
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    if (!m_cache.Complete()) return call.Finish(SectionsPageFromFile(cursor, limit, sections));
    const std::size_t before = sections.size();
    std::int64_t last = cursor.position;
    bool more = false;
    m_cache.ForEachSectionAfter(cursor.started ? cursor.position : INT64_MIN,
                                [&](std::int64_t seq, const std::string& name) {
                                    if (sections.size() - before == limit) {
                                        more = true;
                                        return false;
                                    }
                                    sections.push_back(name);
                                    last = seq;
                                    return true;
                                });
    cursor.started = true;
    cursor.position = last;
    cursor.end = !more;
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSectionValues(const std::string& section, std::vector<std::string>& values) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = WholeSection(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    held->ForEach([&values](const CachedEntry& entry) { values.push_back(entry.key + "=" + entry.value); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::EraseSection(const std::string& section) {
    Call call(*this, Call::kErase);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    if (held->Row().spilled) return call.Finish(RemoveSpilled(section, *held));
    // A packed section goes from memory now and from the file with the
    // section's row, which a section of that name written again in this
    // transaction takes over.
    m_cache.MakeAbsent(*held);
    return call.Finish(CONFIG_OK);
}

long SqliteStore::DeleteKey(const std::string& section, const std::string& key) {
    Call call(*this, Call::kErase);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    long rc = Section(section, held);
    if (rc != CONFIG_OK) return call.Finish(rc);
    CachedEntry* entry = nullptr;
    if (held->Present()) {
        if (rc = Key(section, held, key, entry); rc != CONFIG_OK) return call.Finish(rc);
    }
    if (!entry) return call.Finish(CONFIG_NOT_FOUND);
    // A section exists while it holds a key: it goes with its last one.
    if (!held->Row().spilled) {
        if (held->Size() == 1) {
            m_cache.MakeAbsent(*held);
        } else {
            held->Erase(key);
            held->MarkDirty(true);
        }
        return call.Finish(CONFIG_OK);
    }
    if (rc = WriteEntry(kDeleteEntry, *held, key, nullptr, 0); rc != CONFIG_OK) return call.Finish(rc);
    held->Erase(key);
    bool empty = held->KeysComplete() && held->Size() == 0;
    if (!held->KeysComplete()) {
        sqlite3_stmt* stmt = Prepare(kAnyEntry, rc);
        if (!stmt) return call.Finish(rc);
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, held->Row().id);
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_ROW && step != SQLITE_DONE) return call.Finish(FromSqlite(step));
        empty = step == SQLITE_DONE;
    }
    if (empty) return call.Finish(RemoveSpilled(section, *held));
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ValueExists(const std::string& section, const std::string& key, bool& exists) {
    std::string ignored;
    const long rc = ReadString(section, key, ignored);
    exists = rc == CONFIG_OK;
    return rc;
}

long SqliteStore::SectionExists(const std::string& section, bool& exists) {
    exists = false;
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    exists = held->Present();
    return call.Finish(exists ? CONFIG_OK : CONFIG_NOT_FOUND);
}

long SqliteStore::ReadChangeCount(std::int64_t& count) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) {
        // No file, or one without tables: an empty store, which no write has
        // changed yet. (The layout that the first write makes starts the
        // count at a number drawn at random.)
        count = 0;
        return call.Finish(CONFIG_OK);
    }
    if (m_format != kFormatVersion) {
        // Earlier versions wrote this file without counting. The caller goes
        // on without a count: the transaction around the call is not failed.
        NoteCause(m_path + " is of format " + std::to_string(m_format) +
                  ", which keeps no change count; the next write upgrades it");
        const long end = call.Finish(CONFIG_OK);
        return ConfigFailed(end) ? end : CONFIG_UNSUPPORTED;
    }
    // The count of the state this call sees: a read from memory takes the
    // file's snapshot first (failing, as any read, when what it served no
    // longer stands); a write transaction counts its changes so far.
    long rc = CONFIG_OK;
    if (m_txn.deferred) rc = Activate();
    if (rc == CONFIG_OK && m_txn.write) rc = WriteDirtySections();
    if (rc == CONFIG_OK && m_txn.write) rc = CountChanges();
    if (rc != CONFIG_OK) return call.Finish(rc);
    sqlite3_stmt* stmt = Prepare(kReadChangeCount, rc);
    if (!stmt) return call.Finish(rc);
    std::int64_t read = 0;
    rc = StepValue(stmt, read);
    // Without its row the file is none that the store made.
    if (rc == CONFIG_NOT_FOUND) return call.Finish(CONFIG_FORMAT);
    if (rc != CONFIG_OK) return call.Finish(rc);
    count = read;
    return call.Finish(CONFIG_OK);
}

long SqliteStore::UpdateFile() {
    if (m_state == State::Unbound) return CONFIG_NOT_INITIALIZED;
    if (m_state == State::Disabled) return m_disabled;
    if (m_txn.depth > 0) return m_txn.failure;  // the outermost commit makes it durable
    const long rc = Refresh();
    if (rc != CONFIG_OK) return m_state == State::Disabled ? m_disabled : rc;
    if (m_state == State::Missing) return CONFIG_NOT_FOUND;
    if (m_state != State::Ready) return CONFIG_OK;
    // The first column is 1 when another connection kept the fold from
    // finishing.
    std::int64_t blocked = 0;
    const long checkpoint = QueryValue(m_db.get(), "PRAGMA wal_checkpoint(TRUNCATE)", blocked);
    if (ConfigFailed(checkpoint)) {
        // Damage met on the way is remembered as in a transaction.
        if (checkpoint == CONFIG_FORMAT) Disable(m_path, CONFIG_FORMAT);
        return checkpoint;
    }
    return blocked != 0 ? CONFIG_BUSY : CONFIG_OK;
}

}  // namespace tevo::config
