// The store's engine: sections of keys with byte-string values in a SQLite
// database of our own layout. CConfigFile forwards every call here.
#ifndef TEVO_CONFIG_SQLITE_SQLITESTORE_H
#define TEVO_CONFIG_SQLITE_SQLITESTORE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigSecret.h"
#include "config/StoreEngine.h"
#include "config/sqlite/FileStamp.h"
#include "config/sqlite/PathWatch.h"
#include "config/sqlite/SqliteFileLayout.h"
#include "config/sqlite/SqliteLogIndexProbe.h"
#include "config/sqlite/SqliteReadAhead.h"
#include "config/sqlite/SqliteSectionCache.h"
#include "config/sqlite/SqliteStatements.h"
#include "config/sqlite/SqliteTransactionState.h"

namespace tevo::config {

// How long a call waits for another connection's lock before it reports busy.
constexpr int kDefaultBusyTimeoutMs = 5000;

class SqliteStore : public StoreEngine {
public:
    SqliteStore();
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Closes any open file and binds to `path`, encrypted under `key` unless
    // it is empty; probes the file, writes nothing.
    void Bind(const std::string& path, const std::string& key) override;
    // Closes any open file and makes every call report `result`.
    void Disable(const std::string& path, long result) override;
    void SetBusyTimeout(int milliseconds) override;
    // Takes effect at the next section read from the file.
    void SetCacheBudget(std::size_t bytes) override { m_cache.SetBudget(bytes); }
    // About how many bytes the cache holds (for tests).
    std::size_t CacheBytes() const { return m_cache.Bytes(); }
    // How many times a section or a key was looked up in the file by name
    // since the store was made (for tests).
    std::size_t FileLookups() const { return m_lookups; }
    // How many times the path was looked up to tell whether the file open is
    // still the one there, since the store was made (for tests).
    std::size_t PathLookups() const { return m_pathLookups; }
    // The size of SQLite's page cache in KiB (for tests); 0 when no file is
    // open.
    std::int64_t PageCacheKiB() const;

    long Status() const override;
    const std::string& Path() const override { return m_path; }

    long ReadString(const std::string& section, const std::string& key, std::string& value) override;
    long WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    long ReadSection(const std::string& section, std::vector<std::string>& keys) override;
    long ReadSectionPage(const std::string& section, ConfigSectionCursor& cursor, std::size_t limit,
                         std::vector<std::string>& keys) override;
    long ReadKeyRange(const std::string& section, const std::string& from, const std::string& to, std::size_t limit,
                      std::vector<std::string>& keys) override;
    long ReadSectionEntries(const std::string& section,
                            std::vector<std::pair<std::string, std::string>>& entries) override;
    long ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries) override;
    long ReadSections(std::vector<std::string>& sections) override;
    long ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections) override;
    long ReadSectionValues(const std::string& section, std::vector<std::string>& values) override;
    long EraseSection(const std::string& section) override;
    long DeleteKey(const std::string& section, const std::string& key) override;
    long ValueExists(const std::string& section, const std::string& key, bool& exists) override;
    long SectionExists(const std::string& section, bool& exists) override;
    long UpdateFile() override;
    // The count of format 3 (SqliteFileLayout.h); 0 for a missing file or
    // one without tables (an empty store; the layout starts the count at a
    // number drawn at random);
    // CONFIG_UNSUPPORTED for a file of an earlier format, which does not
    // fail the transaction around the call. In a write transaction, the
    // changes made so far are counted first (so a commit after more changes
    // raises the count once more).
    long ReadChangeCount(std::int64_t& count) override;

    long BeginTransaction(bool write) override;
    long EndTransaction(bool commit) override;

private:
    enum class State {
        Unbound,   // Initialize never called
        Disabled,  // every call reports m_disabled
        Missing,   // no file yet: an empty store
        Empty,     // an empty file or a database without tables: an empty store
        Ready,     // a file of ours
    };
    enum StatementId {
        kBeginRead,
        kBeginWrite,
        kCommit,
        kDataVersion,
        kLayoutMark,
        kFileBytes,
        // Format 1, read only.
        kSelectSection1,
        kLoadSection1,
        kLoadAllSections1,
        kLoadAllEntries1,
        kLoadSectionWindow1,
        kLoadEntryWindow1,
        // Formats 2 and 3.
        kSelectSection,
        kInsertSection,
        kUpdateSection,
        kDeleteSection,
        kListSections,
        kLoadAllSections,
        kLoadAllEntries,
        kLoadSectionWindow,
        kSelectEntry,
        kLoadEntries,
        kInsertEntry,
        kUpdateEntry,
        kUpsertEntry,
        kDeleteEntry,
        kDeleteSectionEntries,
        kAnyEntry,
        kReadClock,
        kWriteClock,
        kPageEntries,
        kPageSections,
        kPageSections1,
        kRangeEntries,
        // Format 3.
        kReadChangeCount,
        kRaiseChangeCount,
        // Formats 2 and 3: the read-ahead's walk in row order.
        kStreamSections,
        kStatementCount
    };
    class Call;
    friend class Call;

    // Notes what SQLite says of the failure `result` on the open connection
    // as the cause of this call's failure (when it says something of it).
    void NoteSqliteCause(long result);
    // Closes the file and forgets the transaction; the path stays bound.
    void Close();
    // Closes the connection and forgets what was read through it, leaving
    // the transaction's counters alone. A file no longer at the path is
    // closed without folding the path's log into it.
    void CloseConnection();
    // When the file open is no longer the one at the path (moved, replaced,
    // deleted, or, for a file opened as immutable, written), closes it,
    // leaving the store Missing for Refresh to open the path again. The path
    // is looked up only when the watch on it (PathWatch.h) heard something,
    // or when there is none.
    void CheckFileAtPath();
    // Folds the log into the file and voids it (SqliteLogLayer.h), then has its
    // index give no database size, so that neither outlives the file at the
    // path: the log and its index are named after the path, and a file that
    // comes there next would otherwise be read through them. Waits for nobody: a connection
    // that holds the log's writer lock or a reader's place in it folds the
    // log when its own transaction ends. `always` for the end of a write;
    // else only when the index shows something to fold.
    void FoldLog(bool always);
    // True when the open file is no longer the one at the path: a lookup of
    // the path (SQLITE_FCNTL_HAS_MOVED).
    bool HasMoved();
    long OpenExisting();
    long OpenConnection(bool create);
    long Connect(bool create, bool immutable);
    long Begin(bool write, bool create);
    long Classify();
    // Inside a transaction: CONFIG_OK when the header still marks the layout
    // that was classified (or a fresh classification finds it ours again),
    // CONFIG_FORMAT when another tool made the file foreign since.
    long CheckLayout();
    long ReadLayoutMark(LayoutMark& mark);
    // Runs `sql`, trying again while another connection holds the file, up to
    // the busy timeout: for statements SQLite does not retry by itself.
    long ExecWhileBusy(const char* sql);
    // PRAGMA synchronous = FULL on the open connection, read back.
    long SetFullSync();
    long CreateLayout();
    // At the start of an operation: lets go of a file no longer at the path
    // and opens or classifies again what is there now.
    long Refresh();
    sqlite3_stmt* Prepare(StatementId id, long& result) { return m_statements.Get(m_db.get(), id, result); }
    // Finalizes the prepared statements, first stopping the read-ahead that
    // steps one of them.
    void ClearStatements() {
        m_ahead.Clear();
        m_statements.Clear();
    }
    long Step(StatementId id) { return m_statements.Step(m_db.get(), id); }
    // Drops the cache when another connection has committed since the last
    // check, and keeps `before` (the log header read before this snapshot was
    // taken, if any) as what Unchanged compares against.
    long CheckDataVersion(const std::optional<LogHeader>& before);
    // The header of the file's write-ahead-log index (SqliteLogIndexProbe.h);
    // nothing for a file opened as immutable, which has no index.
    std::optional<LogHeader> ReadLogHeader();
    // Whether the cache may be taken as the file as it stands, without a
    // transaction: nobody has committed since the last check.
    bool Unchanged();
    // Starts the SQL transaction that a deferred read transaction put off.
    long Activate();
    // The section `name` in the cache, loaded from the file when it is not
    // held; a known-absent section when the file has none of that name.
    long Section(const std::string& name, CachedSection*& section);
    // The entry of `key` in `section` (named `name`), read from the file when
    // the section is held in part; null when the section has no such key.
    // May load `section` again (after a deferred transaction begins).
    long Key(const std::string& name, CachedSection*& section, const std::string& key, CachedEntry*& entry);
    // Section, with every key of a spilled section held.
    long WholeSection(const std::string& name, CachedSection*& section);
    long LoadSection(const std::string& name, CachedSection*& section);
    long LoadSection1(const std::string& name, CachedSection*& section);
    // Reads every key of a spilled section held in part.
    long LoadKeys(CachedSection& section);
    long LoadAll();
    long LoadAll1();
    // Loads section `first` (named `name`) and the sections after it in the
    // file's row order that the cache does not hold, up to kReadAhead of them.
    long LoadWindow(std::int64_t first, const std::string& name, CachedSection*& section);
    long LoadWindow1(std::int64_t first, const std::string& name, CachedSection*& section);
    // Takes the entries of a packed section's body into `section`.
    long Unpack(const std::string& body, CachedSection& section);
    // True when the whole file may be read into the cache: it fits in half
    // of the budget.
    bool FileFitsCache();
    // Appends the names of all sections in their order, straight from the
    // file, caching nothing.
    long ListSectionNames(std::vector<std::string>& sections);
    // The next page of a spilled section's keys straight from the file
    // (SqliteSectionWalk.cpp), caching nothing.
    long PageFromFile(const CachedSection& section, ConfigSectionCursor& cursor, std::size_t limit,
                      std::vector<std::string>& keys);
    // The first `limit` keys of a spilled section from `from` on and before
    // `to` (unless empty), in the order of their bytes, straight from the
    // file (SqliteSectionWalk.cpp), caching nothing.
    long RangeFromFile(const CachedSection& section, const std::string& from, const std::string& to, std::size_t limit,
                       std::vector<std::string>& keys);
    // The next page of the section names straight from the file
    // (SqliteSectionWalk.cpp), caching nothing.
    long SectionsPageFromFile(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections);
    // The body of packed section `name` straight from the file, for
    // ReadSectionEntries and ViewSectionEntries: from the read-ahead's row,
    // else looked up by name (a walk in row order then starts the
    // read-ahead after it). `body` views bytes valid until the next call on
    // the store. `spilled` for a section of a row per key (no body);
    // CONFIG_NOT_FOUND for none.
    long PackedBody(const std::string& name, std::string_view& body, bool& spilled);
    // The entries of packed section `name` unpacked straight from the file
    // (PackedBody), appended to `entries`: CONFIG_OK; CONFIG_NOT_FOUND for
    // none; CONFIG_FORMAT for a body that no packing wrote (damage, told as
    // a damaged page would be); CONFIG_OK with `spilled` and nothing
    // appended for a section of a row per key.
    long UnpackedRow(const std::string& name, std::vector<std::pair<std::string, std::string>>& entries, bool& spilled);
    // Makes room in the cache, writing the dirty sections that go.
    long TrimCache(const CachedSection* keep);
    // Sizes SQLite's page cache: kPageCacheKiB, plus half the section
    // cache's budget while `lend` (a transaction that laid the file out),
    // whose sections then take a quarter of it (SqliteStore.cpp).
    long LendToPageCache(bool lend);
    static constexpr std::size_t kPageCacheKiB = 16384;

    // Writes (SqliteSectionWrites.cpp). All run inside a write transaction on a
    // file of kFormatVersion.
    //
    // The next number of the file's first-write order: from the block that
    // this connection reserved in store_clock, while nobody else has
    // committed since; else a new block is reserved.
    long NextSeq(std::int64_t& seq);
    // Writes the row of a dirty packed section: inserted, updated or deleted.
    long WriteSectionRow(const std::string& name, CachedSection& section);
    // Writes every dirty section (before a commit or a query of the file).
    long WriteDirtySections();
    // Gives a packed section that has grown too large one row per key.
    long Spill(const std::string& name, CachedSection& section);
    // Removes a spilled section from the file at once, with all its keys.
    long RemoveSpilled(const std::string& name, CachedSection& section);
    long WriteEntry(StatementId id, const CachedSection& section, const std::string& key, const std::string* value,
                    std::int64_t seq);
    // Rewrites a file of kFormatVersion1 or kFormatVersion2 as
    // kFormatVersion in the open write transaction.
    long Upgrade();
    // In a write transaction: raises the change count by one when rows were
    // changed since it began, or since the count was last raised in it.
    long CountChanges();
    // Forgets the reserved block of first-write numbers.
    void DropClock() { m_clockNext = m_clockLimit = 0; }
    bool HasTables() const { return m_state == State::Ready; }

    std::string m_path;
    CSecret m_key;  // the passphrase; empty for a plain file; wiped when replaced
    State m_state = State::Unbound;
    long m_disabled = 0;
    long m_openFailure = 0;  // why a file that exists could not be opened yet
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    Connection m_db;
    PreparedStatements m_statements;  // cleared before m_db closes

    TransactionState m_txn;

    SqliteSectionCache m_cache;
    SqliteReadAhead m_ahead;                   // for ReadSectionEntries within one transaction
    std::string m_viewedBody;                  // the packed body of the last section looked up by name
    std::int64_t m_dataVersion = -1;           // PRAGMA data_version the cache is valid for
    std::optional<std::int64_t> m_lastLoaded;  // the id of the last section loaded from the file
    bool m_lastWasNext = false;                // and it came just after the one before
    std::int64_t m_clockNext = 0;              // the reserved block of first-write numbers: next to use
    std::int64_t m_clockLimit = 0;             // and one past its end
    std::int64_t m_clockVersion = -1;          // m_dataVersion when it was reserved

    bool m_immutable = false;   // opened as an immutable file: no log index
    FileStamp m_immutableFile;  // the file and its log when opened so
    FileStamp m_immutableLog;
    PathWatch m_pathWatch;  // on the path of the file open (not for an immutable one)
    LayoutMark m_layout;    // what the file's header said when classified ours
    int m_format = 0;       // and its format (kFormatVersion1, kFormatVersion2 or kFormatVersion)
    LogIndexProbe m_logProbe;
    std::optional<LogHeader> m_checkedHeader;  // the log header read just before the last check
    std::size_t m_lookups = 0;                 // FileLookups
    std::size_t m_pathLookups = 0;             // PathLookups
    bool m_pagesLent = false;                  // LendToPageCache(true) holds
};

}  // namespace tevo::config

#endif
