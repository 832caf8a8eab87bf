// How the store writes a file of its format (3; the tables of format 2 and
// the change count): packed sections from memory, as
// one row each, when their changes are complete (before a commit, a query
// that must see them, or when the cache lets them go); spilled sections one
// key at a time, at once; and the numbers of the first-write order.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteFormatUpgrade.h"
#include "config/sqlite/SqlitePackedBody.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

namespace {

// How many first-write numbers a connection reserves at a time. A writer
// that commits again before anyone else does uses its block without writing
// store_clock, which would cost one more page per commit.
constexpr std::int64_t kClockBlock = 65536;

}  // namespace

long SqliteStore::NextSeq(std::int64_t& seq) {
    // A number from the block is later than every number in the file only
    // while nobody else has committed since the block was reserved: another
    // writer reserves its own block above this one's.
    if (m_clockNext >= m_clockLimit || m_clockVersion != m_dataVersion) {
        long rc = CONFIG_OK;
        std::int64_t next = 0;
        sqlite3_stmt* read = Prepare(kReadClock, rc);
        if (!read) return rc;
        // Without its clock row, or with a clock about to run out, the file
        // is none that the store made.
        rc = StepValue(read, next);
        if (rc == CONFIG_NOT_FOUND) return CONFIG_FORMAT;
        if (rc != CONFIG_OK) return rc;
        if (next > std::numeric_limits<std::int64_t>::max() - kClockBlock) return CONFIG_FORMAT;
        sqlite3_stmt* stmt = Prepare(kWriteClock, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, next + kClockBlock);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
        m_clockNext = next;
        m_clockLimit = next + kClockBlock;
        m_clockVersion = m_dataVersion;
    }
    seq = m_clockNext++;
    return CONFIG_OK;
}

long SqliteStore::WriteSectionRow(const std::string& name, CachedSection& section) {
    SectionRow row = section.Row();
    long rc = CONFIG_OK;
    if (section.Present()) {
        std::string body;
        body.reserve(section.PackedBytes());
        section.ForEach([&body](const CachedEntry& entry) { PackEntry(body, entry.key, entry.value); });
        sqlite3_stmt* stmt = Prepare(row.inFile ? kUpdateSection : kInsertSection, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        int bound = row.inFile ? sqlite3_bind_int64(stmt, 1, row.id) : BindBytes(stmt, 1, name);
        if (bound == SQLITE_OK) bound = sqlite3_bind_int64(stmt, 2, row.seq);
        if (bound == SQLITE_OK) bound = BindBytes(stmt, 3, body);
        if (bound != SQLITE_OK) return FromSqlite(bound);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
        if (!row.inFile) {
            row.inFile = true;
            row.id = sqlite3_last_insert_rowid(m_db.get());
            m_cache.MoveRow(section, row);
        }
    } else if (row.inFile) {
        sqlite3_stmt* stmt = Prepare(kDeleteSection, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, row.id);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
        section.SetRow(SectionRow{});
    }
    section.MarkDirty(false);
    return CONFIG_OK;
}

long SqliteStore::WriteDirtySections() {
    // In the order of their first writes, so that new rows take ids in that
    // order: a walk of the sections in the order they were written (a
    // listing after an import) then reads the table's pages in order
    // (SqliteReadAhead.h).
    std::vector<std::pair<std::int64_t, std::string>> dirty;
    for (std::string& name : m_cache.DirtyNames()) {
        const CachedSection* section = m_cache.Peek(name);
        if (section != nullptr && section->Dirty()) dirty.emplace_back(section->Row().seq, std::move(name));
    }
    std::sort(dirty.begin(), dirty.end());
    for (const auto& [seq, name] : dirty) {
        CachedSection* section = m_cache.Peek(name);
        if (section == nullptr || !section->Dirty()) continue;
        if (long rc = WriteSectionRow(name, *section); rc != CONFIG_OK) return rc;
    }
    return CONFIG_OK;
}

long SqliteStore::WriteEntry(StatementId id, const CachedSection& section, const std::string& key,
                             const std::string* value, std::int64_t seq) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(id, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    int bound = sqlite3_bind_int64(stmt, 1, section.Row().id);
    if (bound == SQLITE_OK) bound = BindBytes(stmt, 2, key);
    if (bound == SQLITE_OK && (id == kInsertEntry || id == kUpsertEntry)) bound = sqlite3_bind_int64(stmt, 3, seq);
    if (bound == SQLITE_OK && value != nullptr) bound = BindBytes(stmt, 4, *value);
    if (bound != SQLITE_OK) return FromSqlite(bound);
    return StepOnce(stmt);
}

long SqliteStore::Spill(const std::string& name, CachedSection& section) {
    // The section's row first, with no body: its keys will name it.
    long rc = CONFIG_OK;
    SectionRow row = section.Row();
    {
        sqlite3_stmt* stmt = Prepare(row.inFile ? kUpdateSection : kInsertSection, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        int bound = row.inFile ? sqlite3_bind_int64(stmt, 1, row.id) : BindBytes(stmt, 1, name);
        if (bound == SQLITE_OK) bound = sqlite3_bind_int64(stmt, 2, row.seq);
        if (bound == SQLITE_OK) bound = sqlite3_bind_null(stmt, 3);
        if (bound != SQLITE_OK) return FromSqlite(bound);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
        if (!row.inFile) row.id = sqlite3_last_insert_rowid(m_db.get());
    }
    row.inFile = true;
    row.spilled = true;
    m_cache.MoveRow(section, row);
    section.MarkDirty(false);
    {
        // No row of a packed section's id should be there; one left by
        // another tool would collide with the keys written now.
        sqlite3_stmt* stmt = Prepare(kDeleteSectionEntries, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, row.id);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
    }
    // The keys get numbers of the first-write order in the order they have:
    // the places they had in the packed body are below numbers handed out
    // earlier.
    std::vector<std::string> keys;
    section.ForEach([&keys](const CachedEntry& entry) { keys.push_back(entry.key); });
    for (const std::string& key : keys) {
        CachedEntry* entry = section.Find(key);
        std::int64_t seq = 0;
        if (rc = NextSeq(seq); rc != CONFIG_OK) return rc;
        if (rc = WriteEntry(kInsertEntry, section, key, &entry->value, seq); rc != CONFIG_OK) return rc;
        entry->seq = seq;
    }
    return CONFIG_OK;
}

long SqliteStore::RemoveSpilled(const std::string& name, CachedSection& section) {
    long rc = CONFIG_OK;
    for (StatementId which : {kDeleteSectionEntries, kDeleteSection}) {
        sqlite3_stmt* stmt = Prepare(which, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, section.Row().id);
        if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
    }
    m_cache.PutAbsent(name);
    return CONFIG_OK;
}

long SqliteStore::Upgrade() {
    // Nothing read through the old tables is used again.
    m_cache.Clear();
    m_lastLoaded.reset();
    m_lastWasNext = false;
    DropClock();
    const long rc = m_format == kFormatVersion1 ? UpgradeFormat1(m_db.get()) : UpgradeFormat2(m_db.get());
    if (rc != CONFIG_OK) return rc;
    m_txn.upgraded = true;
    m_format = kFormatVersion;
    return ReadLayoutMark(m_layout);
}

}  // namespace tevo::config
