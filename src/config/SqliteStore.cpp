#include "config/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "ConfigFile.h"
#include "config/Cipher.h"
#include "config/IntegerText.h"
#include "config/ResultCodes.h"

namespace tevo::config {

void ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

namespace {

// The layout of a repository file. Sections and entries keep their rowid order,
// which is the order in which they were first written.
// SQLite keeps each table's CREATE statement as written: a file of ours holds
// exactly these two.
constexpr const char* kCreateSections =
    "CREATE TABLE sections("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL UNIQUE)";
constexpr const char* kCreateEntries =
    "CREATE TABLE entries("
    " id INTEGER PRIMARY KEY,"
    " section INTEGER NOT NULL REFERENCES sections(id),"
    " key BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " UNIQUE(section, key))";
constexpr const char* kCreateLayout[] = {
    kCreateSections,
    kCreateEntries,
    "PRAGMA application_id = 1413830223",  // kApplicationId
    "PRAGMA user_version = 1",             // kFormatVersion
};
static_assert(kApplicationId == 1413830223, "the layout's application_id must match");
static_assert(kFormatVersion == 1, "the layout's user_version must match");

constexpr const char* kStatementSql[] = {
    /* kBeginRead */ "BEGIN",
    /* kBeginWrite */ "BEGIN IMMEDIATE",
    /* kCommit */ "COMMIT",
    /* kDataVersion */ "PRAGMA data_version",
    /* kLayoutMark */
    ("SELECT a.application_id, u.user_version, s.schema_version"
     " FROM pragma_application_id a, pragma_user_version u, pragma_schema_version s"),
    /* kSelectSectionId */ "SELECT id FROM sections WHERE name = ?1",
    /* kInsertSection */ "INSERT INTO sections(name) VALUES(?1)",
    /* kDeleteSection */ "DELETE FROM sections WHERE id = ?1",
    /* kLoadSection */ "SELECT id, key, value FROM entries WHERE section = ?1 ORDER BY id",
    /* kLoadAllSections */ "SELECT id, name FROM sections ORDER BY id",
    /* kLoadAllEntries */ "SELECT id, section, key, value FROM entries ORDER BY id",
    /* kInsertEntry */ "INSERT INTO entries(section, key, value) VALUES(?1, ?2, ?3)",
    /* kUpdateEntry */ "UPDATE entries SET value = ?2 WHERE id = ?1",
    /* kDeleteEntry */ "DELETE FROM entries WHERE id = ?1",
    /* kDeleteSectionEntries */ "DELETE FROM entries WHERE section = ?1",
};

// After this many sections were loaded one by one, the next miss loads the
// whole file in one pass: a caller that walks many sections is listing.
constexpr std::size_t kLoadsBeforeFullLoad = 2048;

// How many sections a read transaction that runs from memory lists as read.
constexpr std::size_t kServedListed = 8;

// Resets a statement and drops its bindings when a call is done with it, so
// that no statement keeps a read open or points into a caller's string.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

int BindText(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    // data() is never null, so even the empty string binds as a zero-length
    // blob rather than as NULL.
    return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    if (data == nullptr || size <= 0) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}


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
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '.' || c == '-' || c == '_';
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

// One public call: its own transaction outside a scope, a nested scope inside
// one. A failure of the call is remembered by the enclosing transaction.
class SqliteStore::Call {
public:
    enum Mode { kRead, kWrite, kErase };
    Call(SqliteStore& store, Mode mode) : m_store(store) {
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
        if (ConfigFailed(result) && m_store.m_failure == CONFIG_OK) m_store.m_failure = result;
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

SqliteStore::~SqliteStore() {
    Close();
    WipeKey(m_key);
}

void SqliteStore::Close() {
    if (m_db && m_inSqlTransaction && !sqlite3_get_autocommit(m_db.get())) {
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    CloseConnection();
    m_depth = 0;
    m_writeTransaction = false;
    m_inSqlTransaction = false;
    m_rollbackOnly = false;
    m_failure = CONFIG_OK;
    m_createdInTransaction = false;
    m_deferred = false;
    m_servedDeferred.clear();
    m_servedUnlisted = false;
}

void SqliteStore::CloseConnection() {
    for (auto& stmt : m_statements) stmt.reset();
    m_db.reset();
    m_cache.Clear();
    m_dataVersion = -1;
    m_immutable = false;
    m_immutableFile = FileStamp{};
    m_immutableLog = FileStamp{};
    m_layout = LayoutMark{};
    m_logIndex = LogIndex::kUnknown;
    m_checkedHeader.reset();
}

bool SqliteStore::HasMoved() {
    int moved = 0;
    return sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

void SqliteStore::CheckFileAtPath() {
    if (!m_db) return;
    bool replaced = false;
    if (m_immutable) {
        // Nobody was to change an immutable file; its owner or root can. Any
        // change of the file or of its log makes the store open it anew,
        // through the log when one has appeared.
        replaced = StampOf(m_path) != m_immutableFile || StampOf(m_path + "-wal") != m_immutableLog;
    } else {
        replaced = HasMoved();
        if (replaced) {
            // The log is named after the path, not after the file: left with
            // frames in it, it would be replayed into whatever file comes to
            // the path next. Fold it into the old file and empty it first.
            // When other connections still read the old file this may not
            // finish; each of ours that notices the move tries in turn.
            sqlite3_wal_checkpoint_v2(m_db.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
    }
    if (replaced) {
        // The next Refresh opens whatever is at the path now.
        CloseConnection();
        m_state = State::Missing;
    }
}

void SqliteStore::Bind(const std::string& path, const std::string& key) {
    Close();
    WipeKey(m_key);
    m_key = key;
    m_path = path;
    m_disabled = CONFIG_OK;
    m_openFailure = CONFIG_OK;
    if (path.empty() || path.find('\0') != std::string::npos) {
        // No file can have this name; SQLite would open a temporary database
        // for the empty name and cut a name at its NUL.
        Disable(path, CONFIG_IO_ERROR);
        return;
    }
    if (!key.empty() && (!CipherAvailable() || KeyRefused(key))) {
        // Nothing meant to be secret is ever read or written in the clear.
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
    const int depth = m_depth;
    Close();
    m_depth = depth;
    if (depth > 0) m_failure = result;
    m_path = path;
    m_state = State::Disabled;
    m_disabled = result;
}

void SqliteStore::SetBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    if (m_db) sqlite3_busy_timeout(m_db.get(), m_busyTimeoutMs);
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
        const FileStamp log = StampOf(m_path + "-wal");
        classified = log.exists && log.size > 0 ? CONFIG_IO_ERROR : Connect(false, true);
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
            for (auto& stmt : m_statements) stmt.reset();
            m_db.reset();
            m_state = State::Missing;
        }
    }
    return classified;
}

long SqliteStore::Connect(bool create, bool immutable) {
    for (auto& stmt : m_statements) stmt.reset();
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
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) return CONFIG_IO_ERROR;
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), m_busyTimeoutMs);
    if (!m_key.empty()) {
        // Before anything is read: the first read already decrypts.
        if (long keyed = KeyConnection(db.get(), m_key); keyed != CONFIG_OK) return keyed;
    }
    m_db = std::move(db);
    m_immutable = immutable;
    m_immutableFile = file;
    m_immutableLog = log;
    m_logIndex = LogIndex::kUnknown;
    m_checkedHeader.reset();
    m_state = State::Empty;
    long result = SetFullSync();
    if (result == CONFIG_OK) result = Classify();
    // Under a key, a file that does not decrypt (another key, a plain file,
    // no database at all) reads as no database: the key does not open it.
    if (result != CONFIG_OK && !m_key.empty() && (sqlite3_extended_errcode(m_db.get()) & 0xff) == SQLITE_NOTADB) {
        return CONFIG_KEY;
    }
    return result;
}

long SqliteStore::SetFullSync() {
    // Every commit is durable when it returns only with full syncs; SQLite's
    // compile-time default is not to be relied on.
    if (long rc = Exec("PRAGMA synchronous = FULL"); rc != CONFIG_OK) return rc;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db.get(), "PRAGMA synchronous", -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    constexpr int kFull = 2;
    return sqlite3_column_int(stmt.get(), 0) == kFull ? CONFIG_OK : CONFIG_IO_ERROR;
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
        Disable(m_path, CONFIG_IO_ERROR);
        return CONFIG_IO_ERROR;
    }
    // A file that cannot be opened or read now (an I/O error, a lock held
    // past the timeout) stays Missing with the failure, and the next call
    // tries again; a file that is not ours is disabled for good.
    const long rc = OpenConnection(false);
    if (m_state == State::Missing) m_openFailure = rc;
    return rc;
}

long SqliteStore::Classify() {
    // Tells our files from others by what SQLite reports; reads only, in one
    // statement, so that all of it comes from one state of the file even when
    // another connection lays the file out at this moment.
    static constexpr const char* kSql =
        "SELECT a.application_id, u.user_version, s.schema_version,"
        " (SELECT count(*) FROM sqlite_master),"
        // Our tables by name are not enough: a table of that name but
        // another definition (an id that is no row id, say), or a trigger,
        // would make our writes do something other than what the store wrote.
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND"
        "   ((name = 'sections' AND sql = ?1) OR (name = 'entries' AND sql = ?2))),"
        " (SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view'))"
        " FROM pragma_application_id a, pragma_user_version u, pragma_schema_version s";
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db.get(), kSql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    sqlite3_bind_text(stmt.get(), 1, kCreateSections, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt.get(), 2, kCreateEntries, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(rc);
    LayoutMark mark;
    mark.applicationId = sqlite3_column_int64(stmt.get(), 0);
    mark.userVersion = sqlite3_column_int64(stmt.get(), 1);
    mark.schemaCookie = sqlite3_column_int64(stmt.get(), 2);
    const std::int64_t objects = sqlite3_column_int64(stmt.get(), 3);
    const std::int64_t ourTables = sqlite3_column_int64(stmt.get(), 4);
    const std::int64_t triggersAndViews = sqlite3_column_int64(stmt.get(), 5);
    stmt.reset();
    if (mark.applicationId == 0 && mark.userVersion == 0 && objects == 0) {
        // A blank database is adopted, so it must be sound: one whose header
        // or free pages are damaged is not ours to build on. With no tables
        // the check is a walk over the free pages alone.
        if (long check = QuickCheck(); check != CONFIG_OK) return check;
        m_state = State::Empty;
        return CONFIG_OK;
    }
    if (mark.applicationId == kApplicationId && mark.userVersion == kFormatVersion && ourTables == 2 &&
        triggersAndViews == 0) {
        m_state = State::Ready;
        m_layout = mark;
        return CONFIG_OK;
    }
    return CONFIG_FORMAT;
}

long SqliteStore::ReadLayoutMark(LayoutMark& mark) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(kLayoutMark, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    const int step = sqlite3_step(stmt);
    if (step != SQLITE_ROW) return step == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(step);
    mark.applicationId = sqlite3_column_int64(stmt, 0);
    mark.userVersion = sqlite3_column_int64(stmt, 1);
    mark.schemaCookie = sqlite3_column_int64(stmt, 2);
    return CONFIG_OK;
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
        const long rc = Exec(sql);
        if (rc != CONFIG_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(16)) pause *= 2;
    }
}

long SqliteStore::QuickCheck() {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db.get(), "PRAGMA quick_check", -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CONFIG_FORMAT : FromSqlite(rc);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const bool sound = text != nullptr && std::string(text) == "ok" && sqlite3_step(stmt.get()) == SQLITE_DONE;
    return sound ? CONFIG_OK : CONFIG_FORMAT;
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
    for (const char* sql : kCreateLayout) {
        const long rc = Exec(sql);
        if (rc != CONFIG_OK) return rc;
    }
    m_state = State::Ready;
    m_createdInTransaction = true;
    return ReadLayoutMark(m_layout);
}

long SqliteStore::Exec(const char* sql) {
    return FromSqlite(sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* SqliteStore::Prepare(StatementId id, long& result) {
    Statement& slot = m_statements[id];
    if (!slot) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(m_db.get(), kStatementSql[id], -1, SQLITE_PREPARE_PERSISTENT,
                                          &raw, nullptr);
        slot.reset(raw);
        if (rc != SQLITE_OK) {
            slot.reset();
            result = FromSqlite(rc);
            return nullptr;
        }
    }
    result = CONFIG_OK;
    return slot.get();
}

long SqliteStore::Step(StatementId id) {
    long rc = CONFIG_OK;
    sqlite3_stmt* stmt = Prepare(id, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    const int step = sqlite3_step(stmt);
    return step == SQLITE_DONE || step == SQLITE_ROW ? CONFIG_OK : FromSqlite(step);
}

long SqliteStore::CheckDataVersion(const std::optional<LogHeader>& before, bool write) {
    // The number changes whenever another connection has committed since the
    // last look; this connection's own commits leave it alone, and the cache
    // has them already. Inside a transaction it also pins the snapshot.
    long rc = CONFIG_OK;
    std::int64_t version = 0;
    {
        sqlite3_stmt* stmt = Prepare(kDataVersion, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_ROW) return FromSqlite(step);
        version = sqlite3_column_int64(stmt, 0);
    }
    const bool changed = version != m_dataVersion;
    if (changed) {
        m_cache.Clear();
        m_dataVersion = version;
    }
    // What another connection committed may have made the file foreign; a
    // write checks every time, as it is about to change the file.
    if (changed || write) {
        if (rc = CheckLayout(); rc != CONFIG_OK) return rc;
    }
    m_checkedHeader = before;
    return CONFIG_OK;
}

std::optional<LogHeader> SqliteStore::ReadLogHeader() {
    if (m_immutable || !m_db) return std::nullopt;
    if (m_logIndex == LogIndex::kUnknown) {
        // Only a file in WAL mode has a log index in shared memory. While this
        // connection is open on such a file, nobody can take it out of WAL
        // mode, so one look per connection is enough.
        m_logIndex = LogIndex::kNone;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK) {
            Statement stmt(raw);
            if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
                const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
                if (mode != nullptr && std::string(mode) == "wal") m_logIndex = LogIndex::kShared;
            }
        } else {
            sqlite3_finalize(raw);
        }
    }
    if (m_logIndex != LogIndex::kShared) return std::nullopt;
    // The connection's own mapping of the index, through the file's methods;
    // no descriptor of our own is opened (closing one would drop the
    // process's locks on the file).
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
        return std::nullopt;
    }
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || region == nullptr) {
        return std::nullopt;
    }
    // The index starts with two copies of its header; a writer rewrites the
    // second, then the first. Read in the other order, two equal copies are
    // a header that no writer was rewriting.
    const auto* bytes = static_cast<const volatile unsigned char*>(region);
    LogHeader header;
    LogHeader second;
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = bytes[header.size() + i];
    constexpr std::size_t kIsInit = 12;  // nonzero once the index is built
    if (header != second || header[kIsInit] == 0) return std::nullopt;
    return header;
}

bool SqliteStore::Unchanged() {
    if (!m_checkedHeader) return false;
    const std::optional<LogHeader> now = ReadLogHeader();
    return now && *now == *m_checkedHeader;
}

long SqliteStore::Activate() {
    m_deferred = false;
    // What the transaction has read so far, to hold against the file should
    // another connection have committed since it began: each section's keys
    // and values, or nothing for a section known to be absent.
    using Contents = std::optional<std::vector<std::pair<std::string, std::string>>>;
    auto contents = [](const CachedSection* section) {
        Contents held;
        if (section != nullptr && section->Present()) {
            held.emplace();
            section->ForEach([&held](const CachedEntry& entry) { held->emplace_back(entry.key, entry.value); });
        }
        return held;
    };
    std::vector<Contents> served;
    for (const std::string& name : m_servedDeferred) served.push_back(contents(m_cache.Find(name)));
    const std::optional<LogHeader> header = ReadLogHeader();
    long rc = Step(kBeginRead);
    if (rc != CONFIG_OK) return m_failure = rc;
    m_inSqlTransaction = true;
    const std::int64_t before = m_dataVersion;
    rc = CheckDataVersion(header, false);
    if (rc != CONFIG_OK) return m_failure = rc;
    if (m_dataVersion != before) {
        // Another connection committed after this transaction began to read
        // from memory. If what it read still stands, the transaction goes on
        // as of now; if not, or if it read too much to tell, it fails rather
        // than mix two states of the file.
        if (m_servedUnlisted) return m_failure = CONFIG_BUSY;
        for (std::size_t i = 0; i < served.size(); ++i) {
            CachedSection* now = nullptr;
            rc = Section(m_servedDeferred[i], now);
            if (rc != CONFIG_OK) return m_failure = rc;
            if (contents(now) != served[i]) return m_failure = CONFIG_BUSY;
        }
    }
    return CONFIG_OK;
}

long SqliteStore::Begin(bool write, bool create) {
    if (m_depth++ > 0) {
        // A read transaction promised the file's read snapshot and no write
        // lock: a write inside it is refused, and fails the transaction like
        // any other failed call.
        if (write && !m_writeTransaction && m_failure == CONFIG_OK) m_failure = CONFIG_UNSUPPORTED;
        return m_failure;
    }
    m_failure = CONFIG_OK;
    m_rollbackOnly = false;
    m_createdInTransaction = false;
    m_writeTransaction = write;
    auto fail = [this](long rc) {
        m_failure = rc;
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
    std::optional<LogHeader> header;
    if (!write && m_state == State::Ready) {
        // When nobody has committed since the last check, the cache is the
        // file as it stands: reads run from memory, and the SQL transaction
        // waits until a section is missing from it.
        if (Unchanged()) {
            m_deferred = true;
            return CONFIG_OK;
        }
        header = ReadLogHeader();
        if (m_cache.Complete()) {
            rc = CheckDataVersion(header, false);
            if (rc != CONFIG_OK) return fail(rc);
            if (m_cache.Complete()) {
                m_deferred = true;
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
    m_inSqlTransaction = true;
    if (write && !m_immutable && HasMoved()) {
        // The file was replaced while this connection waited for the write
        // lock (whoever replaced it may have held that lock to do so): what
        // is written now belongs to the file at the path. Begin again there.
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        m_inSqlTransaction = false;
        --m_depth;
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
        rc = CheckDataVersion(m_createdInTransaction ? std::nullopt : header, write);
        if (rc != CONFIG_OK) return fail(rc);
    }
    return CONFIG_OK;
}

long SqliteStore::BeginTransaction(bool write) { return Begin(write, write); }

long SqliteStore::EndTransaction(bool commit) {
    if (m_depth == 0) return CONFIG_OK;
    if (!commit) m_rollbackOnly = true;
    if (--m_depth > 0) return m_failure;
    m_deferred = false;
    m_servedDeferred.clear();
    m_servedUnlisted = false;

    if (m_inSqlTransaction) {
        sqlite3* db = m_db.get();
        bool committed = false;
        if (m_failure == CONFIG_OK && !m_rollbackOnly) {
            if (sqlite3_get_autocommit(db)) {
                // SQLite ended the transaction on its own (after an I/O or
                // full-disk error): what it held is gone, so this is a failure.
                m_failure = CONFIG_IO_ERROR;
            } else {
                const long rc = Step(kCommit);
                if (rc == CONFIG_OK) {
                    committed = true;
                } else {
                    m_failure = rc;
                }
            }
        }
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!committed) {
            // Whether SQLite or we rolled back, the cache may hold changes
            // that the file does not: forget it.
            m_cache.Clear();
            if (m_createdInTransaction) {
                // The layout went with the rollback.
                for (auto& stmt : m_statements) stmt.reset();
                m_state = State::Empty;
            }
        }
        m_inSqlTransaction = false;
    }
    m_createdInTransaction = false;
    m_writeTransaction = false;
    const long result = m_failure;
    m_failure = CONFIG_OK;
    m_rollbackOnly = false;
    // A file found damaged, or made foreign under the store, is never
    // written again: from now on every call reports it, until the next
    // Initialize.
    if (result == CONFIG_FORMAT && m_state != State::Disabled) Disable(m_path, CONFIG_FORMAT);
    return result;
}

long SqliteStore::Section(const std::string& name, CachedSection*& section) {
    section = m_cache.Find(name);
    if (section) {
        if (m_deferred && !m_servedUnlisted &&
            std::find(m_servedDeferred.begin(), m_servedDeferred.end(), name) == m_servedDeferred.end()) {
            // A few sections are listed, to be held against the file later;
            // a transaction that reads more, or reads with everything in
            // memory (a listing), is not listed: it can have no miss, and
            // only a write would need the file.
            if (m_cache.Complete() || m_servedDeferred.size() >= kServedListed) {
                m_servedUnlisted = true;
            } else {
                m_servedDeferred.push_back(name);
            }
        }
        return CONFIG_OK;
    }
    if (m_deferred) {
        if (long rc = Activate(); rc != CONFIG_OK) return rc;
        section = m_cache.Find(name);
        if (section) return CONFIG_OK;
    }
    if (m_cache.Loads() >= kLoadsBeforeFullLoad) {
        const long rc = LoadAll();
        section = m_cache.Find(name);
        return rc;
    }
    return LoadSection(name, section);
}

long SqliteStore::LoadSection(const std::string& name, CachedSection*& section) {
    // A miss happens only inside a transaction (the cache is not complete),
    // so what is loaded belongs to the snapshot that the cache was checked
    // against.
    long rc = CONFIG_OK;
    std::int64_t id = 0;
    {
        sqlite3_stmt* stmt = Prepare(kSelectSectionId, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        if (int bound = BindText(stmt, 1, name); bound != SQLITE_OK) return FromSqlite(bound);
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE) {
            m_cache.CountLoad();
            section = &m_cache.PutAbsent(name);
            return CONFIG_OK;
        }
        if (step != SQLITE_ROW) return FromSqlite(step);
        id = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_stmt* stmt = Prepare(kLoadSection, rc);
    if (!stmt) return rc;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    std::vector<CachedEntry> entries;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        entries.push_back(CachedEntry{sqlite3_column_int64(stmt, 0), ColumnText(stmt, 1), ColumnText(stmt, 2), true});
    }
    if (step != SQLITE_DONE) return FromSqlite(step);
    m_cache.CountLoad();
    section = &m_cache.PutPresent(name, id);
    for (auto& entry : entries) section->Append(entry.id, std::move(entry.key), std::move(entry.value));
    return CONFIG_OK;
}

long SqliteStore::LoadAll() {
    m_cache.Clear();
    std::unordered_map<std::int64_t, CachedSection*> byId;
    long rc = CONFIG_OK;
    {
        sqlite3_stmt* stmt = Prepare(kLoadAllSections, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            byId[id] = &m_cache.PutPresent(ColumnText(stmt, 1), id);
        }
        if (step != SQLITE_DONE) {
            m_cache.Clear();
            return FromSqlite(step);
        }
    }
    sqlite3_stmt* stmt = Prepare(kLoadAllEntries, rc);
    if (!stmt) {
        m_cache.Clear();
        return rc;
    }
    StatementUse use(stmt);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto owner = byId.find(sqlite3_column_int64(stmt, 1));
        if (owner == byId.end()) continue;  // an entry without its section is not part of the store
        owner->second->Append(sqlite3_column_int64(stmt, 0), ColumnText(stmt, 2), ColumnText(stmt, 3));
    }
    if (step != SQLITE_DONE) {
        m_cache.Clear();
        return FromSqlite(step);
    }
    m_cache.MarkComplete();
    return CONFIG_OK;
}

long SqliteStore::RemoveSection(const std::string& name, CachedSection& section) {
    long rc = CONFIG_OK;
    for (StatementId which : {kDeleteSectionEntries, kDeleteSection}) {
        sqlite3_stmt* stmt = Prepare(which, rc);
        if (!stmt) return rc;
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, section.Id());
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_DONE) return FromSqlite(step);
    }
    m_cache.PutAbsent(name);
    return CONFIG_OK;
}

long SqliteStore::ReadString(const std::string& section, const std::string& key, std::string& value) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    const CachedEntry* entry = held->Find(key);
    if (!entry) return call.Finish(CONFIG_NOT_FOUND);
    value = entry->value;
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadInteger(const std::string& section, const std::string& key, int& value) {
    std::string text;
    const long rc = ReadString(section, key, text);
    if (rc != CONFIG_OK) return rc;
    int parsed = 0;
    if (!ParseInteger(text, parsed)) return CONFIG_NOT_FOUND;
    value = parsed;
    return CONFIG_OK;
}

long SqliteStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Call call(*this, Call::kWrite);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    CachedSection* held = nullptr;
    long rc = Section(section, held);
    if (rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) {
        sqlite3_stmt* stmt = Prepare(kInsertSection, rc);
        if (!stmt) return call.Finish(rc);
        StatementUse use(stmt);
        if (int bound = BindText(stmt, 1, section); bound != SQLITE_OK) return call.Finish(FromSqlite(bound));
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_DONE) return call.Finish(FromSqlite(step));
        held = &m_cache.PutPresent(section, sqlite3_last_insert_rowid(m_db.get()));
    }
    if (CachedEntry* entry = held->Find(key)) {
        sqlite3_stmt* stmt = Prepare(kUpdateEntry, rc);
        if (!stmt) return call.Finish(rc);
        StatementUse use(stmt);
        sqlite3_bind_int64(stmt, 1, entry->id);
        if (int bound = BindText(stmt, 2, value); bound != SQLITE_OK) return call.Finish(FromSqlite(bound));
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_DONE) return call.Finish(FromSqlite(step));
        entry->value = value;
        return call.Finish(CONFIG_OK);
    }
    sqlite3_stmt* stmt = Prepare(kInsertEntry, rc);
    if (!stmt) return call.Finish(rc);
    StatementUse use(stmt);
    int bound = sqlite3_bind_int64(stmt, 1, held->Id());
    if (bound == SQLITE_OK) bound = BindText(stmt, 2, key);
    if (bound == SQLITE_OK) bound = BindText(stmt, 3, value);
    if (bound != SQLITE_OK) return call.Finish(FromSqlite(bound));
    const int step = sqlite3_step(stmt);
    if (step != SQLITE_DONE) return call.Finish(FromSqlite(step));
    held->Append(sqlite3_last_insert_rowid(m_db.get()), key, value);
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSection(const std::string& section, std::vector<std::string>& keys) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    if (m_deferred && !m_cache.Complete()) {
        // A caller that lists a section's keys goes on to read the sections
        // they name, which may not be in memory: read them all from one
        // snapshot.
        if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
    }
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
    if (!held->Present()) return call.Finish(CONFIG_NOT_FOUND);
    keys.reserve(keys.size() + held->Size());
    held->ForEach([&keys](const CachedEntry& entry) { keys.push_back(entry.key); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSections(std::vector<std::string>& sections) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_OK);
    if (!m_cache.Complete()) {
        if (m_deferred) {
            if (long rc = Activate(); rc != CONFIG_OK) return call.Finish(rc);
        }
        if (!m_cache.Complete()) {
            if (long rc = LoadAll(); rc != CONFIG_OK) return call.Finish(rc);
        }
    }
    m_cache.ForEachSection([&sections](const std::string& name) { sections.push_back(name); });
    return call.Finish(CONFIG_OK);
}

long SqliteStore::ReadSectionValues(const std::string& section, std::vector<std::string>& values) {
    Call call(*this, Call::kRead);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    if (long rc = Section(section, held); rc != CONFIG_OK) return call.Finish(rc);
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
    return call.Finish(RemoveSection(section, *held));
}

long SqliteStore::DeleteKey(const std::string& section, const std::string& key) {
    Call call(*this, Call::kErase);
    if (long blocked = call.Blocked()) return call.Finish(blocked);
    if (!HasTables()) return call.Finish(CONFIG_NOT_FOUND);
    CachedSection* held = nullptr;
    long rc = Section(section, held);
    if (rc != CONFIG_OK) return call.Finish(rc);
    const CachedEntry* entry = held->Present() ? held->Find(key) : nullptr;
    if (!entry) return call.Finish(CONFIG_NOT_FOUND);
    if (held->Size() == 1) {
        // A section exists while it holds a key: it goes with its last one.
        return call.Finish(RemoveSection(section, *held));
    }
    sqlite3_stmt* stmt = Prepare(kDeleteEntry, rc);
    if (!stmt) return call.Finish(rc);
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, entry->id);
    const int step = sqlite3_step(stmt);
    if (step != SQLITE_DONE) return call.Finish(FromSqlite(step));
    held->Erase(key);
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

long SqliteStore::UpdateFile() {
    if (m_state == State::Unbound) return CONFIG_NOT_INITIALIZED;
    if (m_state == State::Disabled) return m_disabled;
    if (m_depth > 0) return m_failure;  // the outermost commit makes it durable
    const long rc = Refresh();
    if (rc != CONFIG_OK) return m_state == State::Disabled ? m_disabled : rc;
    if (m_state == State::Missing) return CONFIG_NOT_FOUND;
    if (m_state != State::Ready) return CONFIG_OK;
    sqlite3_stmt* raw = nullptr;
    int step = sqlite3_prepare_v2(m_db.get(), "PRAGMA wal_checkpoint(TRUNCATE)", -1, &raw, nullptr);
    Statement stmt(raw);
    if (step == SQLITE_OK) step = sqlite3_step(stmt.get());
    if (step != SQLITE_ROW) {
        const long failed = FromSqlite(step);
        // Damage met on the way is remembered as in a transaction.
        if (failed == CONFIG_FORMAT) Disable(m_path, CONFIG_FORMAT);
        return failed;
    }
    return sqlite3_column_int(stmt.get(), 0) != 0 ? CONFIG_BUSY : CONFIG_OK;
}

}  // namespace tevo::config
