#include "config/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "ConfigSecret.h"
#include "config/sqlite/SqliteCipher.h"
#include "config/sqlite/SqliteLogLayer.h"
#include "config/sqlite/SqliteResults.h"

namespace tevo::config {

namespace {

// The store's queries, by StatementId.
constexpr const char* kStatementSql[] = {
    /* kBeginRead */ "BEGIN",
    /* kBeginWrite */ "BEGIN IMMEDIATE",
    /* kCommit */ "COMMIT",
    /* kDataVersion */ "PRAGMA data_version",
    /* kLayoutMark */ kLayoutMarkSql,
    /* kFileBytes */ "SELECT c.page_count * s.page_size FROM pragma_page_count c, pragma_page_size s",
    /* kSelectSection1 */ "SELECT id FROM sections WHERE name = ?1",
    /* kLoadSection1 */ "SELECT id, key, value FROM entries WHERE section = ?1 ORDER BY id",
    /* kLoadAllSections1 */ "SELECT id, name FROM sections ORDER BY id",
    /* kLoadAllEntries1 */ "SELECT id, section, key, value FROM entries ORDER BY id",
    /* kLoadSectionWindow1 */ "SELECT id, name FROM sections WHERE id >= ?1 ORDER BY id LIMIT ?2",
    /* kLoadEntryWindow1 */
    "SELECT id, section, key, value FROM entries WHERE section >= ?1 AND section <= ?2",
    /* kSelectSection */ "SELECT id, seq, body FROM store_sections WHERE name = ?1",
    /* kInsertSection */ "INSERT INTO store_sections(name, seq, body) VALUES(?1, ?2, ?3)",
    /* kUpdateSection */ "UPDATE store_sections SET seq = ?2, body = ?3 WHERE id = ?1",
    /* kDeleteSection */ "DELETE FROM store_sections WHERE id = ?1",
    /* kListSections */ "SELECT name FROM store_sections ORDER BY seq, id",
    /* kLoadAllSections */ "SELECT id, seq, name, body FROM store_sections",
    /* kLoadAllEntries */ "SELECT section, seq, key, value FROM store_entries",
    /* kLoadSectionWindow */
    "SELECT id, seq, name, body FROM store_sections WHERE id >= ?1 ORDER BY id LIMIT ?2",
    /* kSelectEntry */ "SELECT seq, value FROM store_entries WHERE section = ?1 AND key = ?2",
    /* kLoadEntries */ "SELECT seq, key, value FROM store_entries WHERE section = ?1",
    /* kInsertEntry */ "INSERT INTO store_entries(section, key, seq, value) VALUES(?1, ?2, ?3, ?4)",
    /* kUpdateEntry */ "UPDATE store_entries SET value = ?4 WHERE section = ?1 AND key = ?2",
    /* kUpsertEntry */
    "INSERT INTO store_entries(section, key, seq, value) VALUES(?1, ?2, ?3, ?4)"
    " ON CONFLICT(section, key) DO UPDATE SET value = excluded.value",
    /* kDeleteEntry */ "DELETE FROM store_entries WHERE section = ?1 AND key = ?2",
    /* kDeleteSectionEntries */ "DELETE FROM store_entries WHERE section = ?1",
    /* kAnyEntry */ "SELECT 1 FROM store_entries WHERE section = ?1 LIMIT 1",
    /* kReadClock */ "SELECT next FROM store_clock WHERE id = 1",
    /* kWriteClock */ "UPDATE store_clock SET next = ?1 WHERE id = 1",
    /* kPageEntries */ "SELECT seq, key FROM store_entries WHERE section = ?1 AND seq > ?2",
    /* kPageSections */ "SELECT seq, name FROM store_sections WHERE seq > ?1",
    /* kPageSections1 */ "SELECT id, name FROM sections WHERE id > ?1 ORDER BY id LIMIT ?2",
    // In the order of the table's primary key: the range is read in place.
    /* kRangeEntries */ "SELECT key FROM store_entries WHERE section = ?1 AND key >= ?2 ORDER BY key",
    /* kReadChangeCount */ "SELECT count FROM store_changes WHERE id = 1",
    /* kRaiseChangeCount */ "UPDATE store_changes SET count = count + 1 WHERE id = 1",
    /* kStreamSections */ "SELECT id, name, body FROM store_sections WHERE id > ?1 ORDER BY id",
};

// True when `path` names the same file from every current directory. On
// Windows that is a path with a drive letter and a colon, or one that starts
// with '\\' or '/' (which takes in UNC paths); elsewhere one that starts with
// '/'.
bool IsAbsolutePath(const std::string& path) {
    if (path.empty()) return false;
#if defined(_WIN32)
    if (path[0] == '/' || path[0] == '\\') return true;
    const unsigned char drive = static_cast<unsigned char>(path[0]);
    return path.size() >= 2 && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && path[1] == ':';
#else
    return path[0] == '/';
#endif
}

// SQLite reads a name starting with "file:" as a URI and ":memory:" as an
// in-memory database; a relative path given as "./name" means the same file
// and is never read either way. An absolute path is neither.
std::string SqlitePath(const std::string& path) {
    if (!path.empty() && !IsAbsolutePath(path)) return "./" + path;
    return path;
}

// The path as the path part of a file: URI, every byte but the plainest
// percent-encoded, so that no '?', '#' or '%' in it is read as URI syntax.
std::string UriPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri;
#if defined(_WIN32)
    // "file:/C:/..." : SQLite drops the slash before a drive letter.
    if (path.size() >= 2 && path[1] == ':') uri = "/";
#endif
    for (unsigned char c : SqlitePath(path)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '-' || c == '_';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

}  // namespace

SqliteStore::SqliteStore() : m_statements(kStatementSql, kStatementCount) {
    static_assert(sizeof(kStatementSql) / sizeof(kStatementSql[0]) == kStatementCount, "one SQL text per statement");
}

SqliteStore::~SqliteStore() { Close(); }

void SqliteStore::Close() {
    if (m_db && m_txn.inSql && !sqlite3_get_autocommit(m_db.get())) {
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    CloseConnection();
    m_txn.Reset();
}

void SqliteStore::CloseConnection() {
    ClearStatements();
    if (m_db && !m_immutable && HasMoved()) {
        // The last connection to close folds the log into the file and then
        // deletes the log and its index by their names, which are the path's:
        // they belong to whatever file is there now, or to none. A file no
        // longer at the path is let go without touching either; its commits
        // were folded into it as they were made (FoldLog).
        sqlite3_db_config(m_db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
    }
    m_pathWatch.Stop();
    m_db.reset();
    m_cache.Clear();
    m_lastLoaded.reset();
    m_lastWasNext = false;
    m_dataVersion = -1;
    m_immutable = false;
    m_immutableFile = FileStamp{};
    m_immutableLog = FileStamp{};
    m_layout = LayoutMark{};
    m_format = 0;
    DropClock();
    m_logProbe.Reset();
    m_checkedHeader.reset();
}

bool SqliteStore::HasMoved() {
    ++m_pathLookups;
    int moved = 0;
    if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved == 0) {
        return false;
    }
    // Whatever the watch heard or missed, the next check looks the path up
    // and lets the file go: a write that finds its file moved under the lock
    // begins again, and must not find it open again.
    m_pathWatch.Stop();
    return true;
}

void SqliteStore::CheckFileAtPath() {
    if (!m_db) return;
    // Nobody was to change an immutable file; its owner or root can. Any
    // change of the file or of its log makes the store open it anew, through
    // the log when one has appeared.
    // A file open for writing changes under the store only by its own and
    // other connections' commits, which SQLite tells of: only which file is
    // at the path is to be checked here, and the watch tells when that may
    // have changed.
    bool replaced = false;
    if (m_immutable) {
        m_pathLookups += 2;
        replaced = StampOf(m_path) != m_immutableFile || StampOf(m_path + "-wal") != m_immutableLog;
    } else {
        replaced = !m_pathWatch.Quiet() && HasMoved();
    }
    if (replaced) {
        // The next Refresh opens whatever is at the path now.
        CloseConnection();
        m_state = State::Missing;
    }
}

void SqliteStore::Bind(const std::string& path, const std::string& key) {
    Close();
    m_key = CSecret(key.data(), key.size());
    m_path = path;
    m_disabled = CONFIG_OK;
    m_openFailure = CONFIG_OK;
    if (path.empty() || path.find('\0') != std::string::npos) {
        // No file can have this name; SQLite would open a temporary database
        // for the empty name and cut a name at its NUL.
        NoteCause(path.empty() ? "the file's name is empty" : "no file's name holds a NUL byte");
        Disable(path, CONFIG_IO_ERROR);
        return;
    }
    if (!key.empty() && (!CipherAvailable() || KeyRefused(key))) {
        // Nothing meant to be secret is ever read or written in the clear.
        NoteCause(!CipherAvailable() ? "this build has no encryption, so it takes no key"
                                     : "a key that starts with \"raw:\" (key bytes that skip the key "
                                       "derivation) is not taken; give the passphrase itself");
        Disable(path, CONFIG_UNSUPPORTED);
        return;
    }
    m_state = State::Missing;
    OpenExisting();
}

void SqliteStore::Disable(const std::string& path, long result) {
    // Inside a transaction (a file found foreign while it begins) the scopes
    // stay counted, so that their EndTransaction calls pair up and report
    // the failure.
    const int depth = m_txn.depth;
    Close();
    m_txn.depth = depth;
    if (depth > 0) m_txn.failure = result;
    m_path = path;
    m_state = State::Disabled;
    m_disabled = result;
    KeepCauseForStatus();
}

void SqliteStore::SetBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    if (m_db) sqlite3_busy_timeout(m_db.get(), m_busyTimeoutMs);
}

void SqliteStore::NoteSqliteCause(long result) {
    const std::string text = SqliteFailureText(m_db.get(), result);
    if (!text.empty()) NoteCause(m_path + ": " + text);
}

long SqliteStore::Status() const {
    switch (m_state) {
    case State::Unbound: return CONFIG_NOT_INITIALIZED;
    case State::Disabled: return m_disabled;
    case State::Missing: return m_openFailure;
    default: return CONFIG_OK;
    }
}

long SqliteStore::OpenConnection(bool create) {
    long classified = Connect(create, false);
    if ((classified == CONFIG_READ_ONLY || classified == CONFIG_IO_ERROR) && !create && !MayWrite(m_path)) {
        // A WAL file that we may not write, in a folder where its shared-memory
        // file cannot be made either. SQLite reads it as an immutable file;
        // every operation then checks that the file and its log stay as they
        // were, and opens it anew when its owner has changed them. A log that
        // holds frames would be ignored that way, and the file read as it was
        // before them: then it cannot be read at all until the log is folded
        // in or its index can be made.
        classified = LogHoldsFrames(m_path + "-wal") ? CONFIG_IO_ERROR : Connect(false, true);
    }
    if (classified != CONFIG_OK) {
        if (classified == CONFIG_FORMAT || classified == CONFIG_UNSUPPORTED) {
            // Not ours, or not to be opened safely: for good, until the next
            // Initialize. A key that did not open the file is tried again by
            // the next call: the cipher library also takes a file whose salt
            // it failed to read for a new one, which no key opens.
            Disable(m_path, classified);
        } else {
            // Could not even read the header (locked, unreadable): try again
            // with the next call.
            ClearStatements();
            m_db.reset();
            m_state = State::Missing;
        }
    }
    return classified;
}

long SqliteStore::Connect(bool create, bool immutable) {
    ClearStatements();
    m_pathWatch.Stop();
    m_db.reset();
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX;
    std::string name;
    if (immutable) {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = "file:" + UriPath(m_path) + "?immutable=1";
    } else {
        flags |= SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        name = SqlitePath(m_path);
    }
    // Stamped before the file is opened, so that a change made while it
    // opens shows as a change at the next check.
    const FileStamp file = immutable ? StampOf(m_path) : FileStamp{};
    const FileStamp log = immutable ? StampOf(m_path + "-wal") : FileStamp{};
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, LogLayerName());
    Connection db(raw);
    if (rc != SQLITE_OK) {
        NoteCause("cannot open " + m_path + ": " + SqliteFailureText(db.get(), FromSqlite(rc)));
        return CONFIG_IO_ERROR;
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), m_busyTimeoutMs);
    if (!m_key.Empty()) {
        // Before anything is read: the first read already decrypts.
        if (long keyed = KeyConnection(db.get(), m_key); keyed != CONFIG_OK) return keyed;
    }
    m_db = std::move(db);
    m_immutable = immutable;
    m_immutableFile = file;
    m_immutableLog = log;
    // The watch begins after the open: its first Quiet() is false, so the
    // next operation still looks the path up once.
    if (!immutable) {
        const char* opened = sqlite3_db_filename(m_db.get(), "main");
        if (opened != nullptr) m_pathWatch.Watch(opened);
    }
    m_logProbe.Reset();
    m_checkedHeader.reset();
    m_state = State::Empty;
    long result = SetFullSync();
    if (result == CONFIG_OK) result = LendToPageCache(false);
    if (result == CONFIG_OK) result = Classify();
    // Under a key, a file that does not decrypt (another key, a plain file,
    // no database at all) reads as no database: the key does not open it.
    if (result != CONFIG_OK && !m_key.Empty() && (sqlite3_extended_errcode(m_db.get()) & 0xff) == SQLITE_NOTADB) {
        NoteCause("the key does not open " + m_path + " (" + SqliteFailureText(m_db.get(), CONFIG_FORMAT) + ")");
        return CONFIG_KEY;
    }
    if (ConfigFailed(result)) NoteSqliteCause(result);
    return result;
}

long SqliteStore::SetFullSync() {
    // Every commit is durable when it returns only with full syncs; SQLite's
    // compile-time default is not to be relied on.
    if (long rc = Exec(m_db.get(), "PRAGMA synchronous = FULL"); rc != CONFIG_OK) return rc;
    std::int64_t synchronous = 0;
    const long rc = QueryValue(m_db.get(), "PRAGMA synchronous", synchronous);
    if (ConfigFailed(rc)) return rc;
    constexpr int kFull = 2;
    return rc == CONFIG_OK && synchronous == kFull ? CONFIG_OK : CONFIG_IO_ERROR;
}

long SqliteStore::OpenExisting() {
    const PathKind kind = KindOf(m_path);
    if (kind == PathKind::kUnknown) {
        // Neither there nor absent (a folder we may not search, ...): a
        // failure, tried again with the next call.
        m_openFailure = CONFIG_IO_ERROR;
        return m_openFailure;
    }
    m_openFailure = CONFIG_OK;
    if (kind == PathKind::kMissing) return CONFIG_OK;  // stays Missing
    if (kind == PathKind::kDirectory) {
        NoteCause("cannot open " + m_path + ": " + std::strerror(EISDIR));
        Disable(m_path, CONFIG_IO_ERROR);
        return CONFIG_IO_ERROR;
    }
    // A file that cannot be opened or read now (an I/O error, a lock held
    // past the timeout) stays Missing with the failure, and the next call
    // tries again; a file that is not ours is disabled for good.
    const long rc = OpenConnection(false);
    if (m_state == State::Missing) {
        m_openFailure = rc;
        KeepCauseForStatus();
    }
    return rc;
}

long SqliteStore::Classify() {
    FileKind kind = FileKind::kBlank;
    LayoutMark mark;
    const long rc = ClassifyFile(m_db.get(), kind, mark);
    if (rc != CONFIG_OK) return rc;
    if (kind == FileKind::kBlank) {
        m_state = State::Empty;
    } else {
        m_state = State::Ready;
        m_layout = mark;
        m_format = static_cast<int>(mark.userVersion);
    }
    return CONFIG_OK;
}

long SqliteStore::ReadLayoutMark(LayoutMark& mark) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kLayoutMark, rc);
    return stmt ? tevo::config::ReadLayoutMark(stmt, mark) : rc;
}

long SqliteStore::CheckLayout() {
    // Another tool may have changed the header or the schema since the file
    // was classified: a different version or owner, a table of another
    // definition, a trigger that our writes would fire. The schema cookie
    // moves with every change of the schema, so one read of the header tells
    // whether the full classification must run again.
    LayoutMark now;
    if (long rc = ReadLayoutMark(now); rc != CONFIG_OK) return rc;
    if (now == m_layout) return CONFIG_OK;
    return Classify() == CONFIG_OK && m_state == State::Ready ? CONFIG_OK : CONFIG_FORMAT;
}

long SqliteStore::ExecWhileBusy(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_busyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const long rc = Exec(m_db.get(), sql);
        if (rc != CONFIG_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(16)) pause *= 2;
    }
}

long SqliteStore::Refresh() {
    CheckFileAtPath();
    // Another connection may have created the file, or its layout, since.
    if (m_state == State::Missing) return OpenExisting();
    if (m_state == State::Empty) {
        const long rc = Classify();
        if (rc == CONFIG_FORMAT) Disable(m_path, CONFIG_FORMAT);
        return rc;
    }
    return CONFIG_OK;
}

long SqliteStore::CreateLayout() {
    if (const long rc = tevo::config::CreateLayout(m_db.get()); rc != CONFIG_OK) return rc;
    m_state = State::Ready;
    m_format = kFormatVersion;
    m_txn.createdLayout = true;
    return ReadLayoutMark(m_layout);
}

std::int64_t SqliteStore::PageCacheKiB() const {
    std::int64_t size = 0;
    if (m_db.get() == nullptr || QueryValue(m_db.get(), "PRAGMA cache_size", size) != CONFIG_OK) return 0;
    return size < 0 ? -size : 0;  // the store sets it in KiB, as a negative number
}

long SqliteStore::LendToPageCache(bool lend) {
    // SQLite's own cache of the file's pages, beside the store's copy of
    // sections: 16 MiB rather than its 2 MiB, so that a large write
    // transaction keeps the inner pages of its trees in memory instead of
    // spilling and reading them again. A transaction that lays the file out
    // (an import into a new file) knows every section without holding it,
    // and reads back little of what it writes: there the sections keep a
    // quarter of their budget and the page cache takes half of it on top,
    // so that the indexes of names and codes, written in random order, stay
    // in memory longer.
    std::size_t kib = kPageCacheKiB;
    if (lend) kib += m_cache.Budget() / 2 / 1024;
    m_cache.LimitHeld(lend ? m_cache.Budget() / 4 : SqliteSectionCache::kWholeBudget);
    m_pagesLent = lend;
    const std::string pragma = "PRAGMA cache_size = -" + std::to_string(kib);
    return Exec(m_db.get(), pragma.c_str());
}

}  // namespace tevo::config
