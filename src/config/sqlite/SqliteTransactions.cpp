// The store's transactions: the outermost BeginTransaction opens the SQL
// transaction (or defers it, see SqliteTransactionState.h), nested scopes only count,
// and the outermost EndTransaction commits or rolls back. A read that sees
// another connection's commit drops the cache and checks the file's layout
// again.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/sqlite/SqliteResults.h"
#include "config/sqlite/SqliteStore.h"

namespace tevo::config {

long SqliteStore::CheckDataVersion(const std::optional<LogHeader>& before) {
    // The number changes whenever another connection has committed since the
    // last look; this connection's own commits leave it alone, and the cache
    // has them already. Inside a transaction it also pins the snapshot.
    long rc = CONFIG_OK;
    std::int64_t version = 0;
    sqlite3_stmt* stmt = Prepare(kDataVersion, rc);
    if (!stmt) return rc;
    if (rc = StepValue(stmt, version); rc != CONFIG_OK) return ConfigFailed(rc) ? rc : CONFIG_OK;
    const bool changed = version != m_dataVersion;
    if (changed) {
        m_cache.Clear();
        m_dataVersion = version;
    }
    // What another connection committed may have made the file foreign. The
    // header changes only with a commit, so with no other commit since the
    // last check it is as it was then, for a write as for a read.
    if (changed) {
        if (rc = CheckLayout(); rc != CONFIG_OK) return rc;
    }
    m_checkedHeader = before;
    return CONFIG_OK;
}

std::optional<LogHeader> SqliteStore::ReadLogHeader() {
    if (m_immutable || !m_db) return std::nullopt;
    return m_logProbe.Read(m_db.get());
}

bool SqliteStore::Unchanged() {
    if (!m_checkedHeader) return false;
    const std::optional<LogHeader> now = ReadLogHeader();
    return now && *now == *m_checkedHeader;
}

long SqliteStore::Activate() {
    m_txn.deferred = false;
    // What the transaction has read so far, to hold against the file should
    // another connection have committed since it began: each section's keys
    // and values, or nothing for a section known to be absent.
    // A spilled section held in part stands for the keys that were read.
    using Contents = std::optional<std::vector<std::pair<std::string, std::string>>>;
    struct Served {
        Contents contents;
        bool partial = false;
    };
    auto contents = [](const CachedSection* section) {
        Served held;
        if (section != nullptr && section->Present()) {
            held.contents.emplace();
            held.partial = !section->KeysComplete();
            section->ForEach(
                [&held](const CachedEntry& entry) { held.contents->emplace_back(entry.key, entry.value); });
        }
        return held;
    };
    std::vector<Served> served;
    for (const std::string& name : m_txn.served) served.push_back(contents(m_cache.Find(name)));
    const std::optional<LogHeader> header = ReadLogHeader();
    long rc = Step(kBeginRead);
    if (rc != CONFIG_OK) return m_txn.failure = rc;
    m_txn.inSql = true;
    const std::int64_t before = m_dataVersion;
    rc = CheckDataVersion(header);
    if (rc != CONFIG_OK) return m_txn.failure = rc;
    if (m_dataVersion != before) {
        // Another connection committed after this transaction began to read
        // from memory. If what it read still stands, the transaction goes on
        // as of now; if not, or if it read too much to tell, it fails rather
        // than mix two states of the file.
        if (m_txn.servedUnlisted) return m_txn.failure = CONFIG_BUSY;
        for (std::size_t i = 0; i < served.size(); ++i) {
            const std::string& name = m_txn.served[i];
            CachedSection* now = nullptr;
            rc = Section(name, now);
            if (rc != CONFIG_OK) return m_txn.failure = rc;
            if (!served[i].partial || !now->Present()) {
                if (now->Present() && !now->KeysComplete() && (rc = LoadKeys(*now)) != CONFIG_OK) {
                    return m_txn.failure = rc;
                }
                if (contents(now).contents != served[i].contents) return m_txn.failure = CONFIG_BUSY;
                continue;
            }
            // Each key that was read must read the same now.
            for (const auto& [key, value] : *served[i].contents) {
                CachedEntry* entry = nullptr;
                rc = Key(name, now, key, entry);
                if (rc != CONFIG_OK) return m_txn.failure = rc;
                if (entry == nullptr || entry->value != value) return m_txn.failure = CONFIG_BUSY;
            }
        }
    }
    return CONFIG_OK;
}

long SqliteStore::Begin(bool write, bool create) {
    if (m_txn.depth++ > 0) {
        // A read transaction promised the file's read snapshot and no write
        // lock: a write inside it is refused, and fails the transaction like
        // any other failed call.
        if (write && !m_txn.write && m_txn.failure == CONFIG_OK) {
            NoteCause("a write inside a read transaction");
            m_txn.failure = CONFIG_UNSUPPORTED;
        }
        return m_txn.failure;
    }
    m_txn.failure = CONFIG_OK;
    m_txn.rollbackOnly = false;
    m_ahead.Clear();
    m_txn.createdLayout = false;
    m_txn.upgraded = false;
    m_txn.write = write;
    auto fail = [this](long rc) {
        m_txn.failure = rc;
        return rc;
    };
    if (m_state == State::Unbound) return fail(CONFIG_NOT_INITIALIZED);
    if (m_state == State::Disabled) return fail(m_disabled);

    long rc = Refresh();
    if (rc != CONFIG_OK) return fail(m_state == State::Disabled ? m_disabled : rc);
    if (write && create && m_state == State::Missing) {
        rc = OpenConnection(true);
        if (rc != CONFIG_OK) return fail(rc);
    }
    if (m_state == State::Missing) return CONFIG_OK;  // an empty store, nothing to lock
    if (write && sqlite3_db_readonly(m_db.get(), "main") == 1) {
        // Writes to packed sections reach the file only at the commit: a file
        // that may only be read refuses the transaction now, not at its end.
        return fail(CONFIG_READ_ONLY);
    }
    std::optional<LogHeader> header;
    if (!write && m_state == State::Ready) {
        // When nobody has committed since the last check, the cache is the
        // file as it stands: reads run from memory, and the SQL transaction
        // waits until a section is missing from it.
        if (Unchanged()) {
            m_txn.deferred = true;
            return CONFIG_OK;
        }
        header = ReadLogHeader();
        if (m_cache.Complete()) {
            rc = CheckDataVersion(header);
            if (rc != CONFIG_OK) return fail(rc);
            if (m_cache.Complete()) {
                m_txn.deferred = true;
                return CONFIG_OK;
            }
        }
    } else if (m_state == State::Ready) {
        header = ReadLogHeader();
    }
    if (write && create && m_state == State::Empty) {
        // The journal mode can only change outside a transaction; it stays
        // with the file from then on. SQLite does not wait for a connection
        // that is making the same change at this moment, so this does.
        rc = ExecWhileBusy("PRAGMA journal_mode = WAL");
        if (rc != CONFIG_OK) return fail(rc);
    }
    rc = Step(write ? kBeginWrite : kBeginRead);
    if (rc != CONFIG_OK) return fail(rc);
    m_txn.inSql = true;
    // The rows this connection changed before the transaction: a commit
    // after more raises the change count.
    m_txn.changesCounted = sqlite3_total_changes64(m_db.get());
    if (write && !m_immutable && HasMoved()) {
        // The file was replaced while this connection waited for the write
        // lock (whoever replaced it may have held that lock to do so): what
        // is written now belongs to the file at the path. Begin again there.
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        m_txn.inSql = false;
        --m_txn.depth;
        return Begin(write, create);
    }
    if (write && create && m_state == State::Empty) {
        // Holding the write lock now: another connection may have laid the
        // file out meanwhile.
        rc = Classify();
        if (rc == CONFIG_OK && m_state == State::Empty) rc = CreateLayout();
        if (rc != CONFIG_OK) return fail(rc);
    }
    if (m_state == State::Ready) {
        // The header was read before the transaction's snapshot was taken: if
        // it is still the same later, nobody has committed since this
        // snapshot. A layout made just now had no header to read before.
        rc = CheckDataVersion(m_txn.createdLayout ? std::nullopt : header);
        if (rc != CONFIG_OK) return fail(rc);
        // A file laid out just now has no section: the cache holds all of
        // them, and a name it does not hold needs no query.
        if (m_txn.createdLayout) m_cache.MarkComplete();
        if (m_txn.createdLayout) {
            rc = LendToPageCache(true);
            if (rc != CONFIG_OK) return fail(rc);
        }
        if (write && m_format != kFormatVersion) {
            // The first write to a file of an earlier format upgrades it, in
            // this transaction: the file is upgraded whole with its commit.
            rc = Upgrade();
            if (rc != CONFIG_OK) return fail(rc);
        }
    }
    return CONFIG_OK;
}

long SqliteStore::BeginTransaction(bool write) { return Begin(write, write); }

long SqliteStore::CountChanges() {
    // A transaction that changed no row leaves the count, and writes no page
    // for it. (Rows of the layout or of an upgrade count as changes too.)
    if (!HasTables() || sqlite3_total_changes64(m_db.get()) == m_txn.changesCounted) return CONFIG_OK;
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kRaiseChangeCount, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    if (rc = StepOnce(stmt); rc != CONFIG_OK) return rc;
    // Without its row the file is none that the store made.
    if (sqlite3_changes64(m_db.get()) != 1) return CONFIG_FORMAT;
    m_txn.changesCounted = sqlite3_total_changes64(m_db.get());
    return CONFIG_OK;
}

void SqliteStore::FoldLog(bool always) {
    sqlite3* db = m_db.get();
    if (db == nullptr || m_immutable || sqlite3_db_readonly(db, "main") == 1) return;
    if (!always) {
        const std::optional<LogHeader> header = ReadLogHeader();
        if (!header || (FramesOf(*header) == 0 && PagesOf(*header) == 0)) return;
    }
    sqlite3_busy_timeout(db, 0);
    int frames = -1;
    // Emptying the log voids its header through the log layer (SqliteLogLayer.h):
    // SQLite reads no frame from it, and it keeps its size.
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &frames, nullptr);
    if (rc == SQLITE_OK && frames == 0 && Exec(db, "BEGIN IMMEDIATE") == CONFIG_OK) {
        // Emptied, the log still has an index that gives the database's size
        // in pages, which a file that comes to the path would be read with
        // (beyond its end, or short of it). Under the writer lock, with the
        // log still empty, the index is made to give none: a reader then
        // takes the size from its own file.
        m_logProbe.ClearPages(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
}

long SqliteStore::EndTransaction(bool commit) {
    if (m_txn.depth == 0) return CONFIG_OK;
    if (!commit) m_txn.rollbackOnly = true;
    if (--m_txn.depth > 0) return m_txn.failure;
    m_txn.EndDeferred();
    m_ahead.Clear();

    if (m_txn.inSql) {
        sqlite3* db = m_db.get();
        bool committed = false;
        if (m_txn.failure == CONFIG_OK && !m_txn.rollbackOnly) {
            if (sqlite3_get_autocommit(db)) {
                // SQLite ended the transaction on its own (after an I/O or
                // full-disk error): what it held is gone, so this is a failure.
                m_txn.failure = CONFIG_IO_ERROR;
            } else {
                // Packed sections changed in memory reach the file first.
                long rc = m_txn.write ? WriteDirtySections() : CONFIG_OK;
                if (rc == CONFIG_OK && m_txn.write) rc = CountChanges();
                if (rc == CONFIG_OK && m_txn.write && !m_immutable && HasMoved()) {
                    // The file was moved, replaced or deleted while this
                    // transaction ran: committed now, its records would land
                    // in a file that is no longer at the path. It fails whole;
                    // the next call opens what is at the path.
                    NoteCause(m_path + " was moved, replaced or deleted during the operation; nothing was written");
                    rc = CONFIG_IO_ERROR;
                }
                if (rc == CONFIG_OK) rc = Step(kCommit);
                if (rc == CONFIG_OK) {
                    committed = true;
                } else {
                    NoteSqliteCause(rc);
                    m_txn.failure = rc;
                }
            }
        }
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (committed) {
            // No frame of the log outlives the transaction that wrote it: a
            // write folds its own, a read what its snapshot kept a writer
            // from folding.
            FoldLog(m_txn.write);
        } else {
            // Whether SQLite or we rolled back, the cache may hold changes
            // that the file does not: forget it, and the numbers reserved.
            m_cache.Clear();
            DropClock();
            if (m_txn.createdLayout) {
                // The layout went with the rollback.
                ClearStatements();
                m_state = State::Empty;
            } else if (m_txn.upgraded) {
                // So did the upgrade: the file is of the earlier format again.
                ClearStatements();
                if (Classify() != CONFIG_OK) {
                    CloseConnection();
                    m_state = State::Missing;
                }
            }
        }
        m_txn.inSql = false;
    }
    // The page cache gives back what the transaction was lent; its result
    // changes nothing that the transaction did.
    if (m_pagesLent && m_db.get() != nullptr) LendToPageCache(false);
    m_txn.createdLayout = false;
    m_txn.upgraded = false;
    m_txn.write = false;
    const long result = m_txn.failure;
    m_txn.failure = CONFIG_OK;
    m_txn.rollbackOnly = false;
    // A file found damaged, or made foreign under the store, is never
    // written again: from now on every call reports it, until the next
    // Initialize.
    if (result == CONFIG_FORMAT && m_state != State::Disabled) Disable(m_path, CONFIG_FORMAT);
    return result;
}

}  // namespace tevo::config
