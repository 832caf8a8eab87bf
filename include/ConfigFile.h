// ConfigFile.h - the section/key/value store that holds a repository file.
//
// A store keeps named sections of named keys with byte-string values in one
// file. Names and values are arbitrary byte strings (NUL, newlines, any
// encoding, the empty string); names compare byte for byte. A section exists
// while it holds at least one key. Every change is durable when the call (or
// the outermost transaction around it) returns.
//
// The file is a SQLite 3 database in a layout of our own (format 3; a file of
// format 1 or 2, written by earlier versions, is read as it is and upgraded
// whole inside the first write transaction on it; earlier versions refuse a
// file of format 3 as a newer format). A missing file is an
// empty store: reads never create it, the first write does (several processes
// may make that first write at once). A file that exists but is not ours (not
// SQLite, another application's database, damaged, or a newer format version)
// is never written; every call on it reports CONFIG_FORMAT.
//
// The store is the file at the path. At the start of each operation (a call
// outside a transaction, or the outermost BeginTransaction) the store checks
// that the file it has open is still the one at the path; a file moved,
// replaced or deleted since is let go (its write-ahead log folded into it
// first, so that no record of it reaches the next file at the path) and the
// operation runs on whatever is at the path now. A file that another tool
// makes foreign while the store has it open (another version or owner in its
// header, a trigger or a view added) is noticed at the next write and at the
// next read after that change, and a file in which any call met damage is
// noticed at once: from then on every call reports CONFIG_FORMAT and nothing
// is written, until the next Initialize.
//
// A path that begins with "postgresql://" or "postgres://" names a database
// on a PostgreSQL server instead (libpq's connection URI, given to libpq as
// it is, so that its password file, service file and environment work too):
// the store is then the schema tevo_repository in that database, with the
// same operations and results. A missing schema is an empty store, made by
// the first write where the role may; a schema tevo_repository that is not
// ours is never written and every call reports CONFIG_FORMAT. Writes that the
// server refuses (a role without the privilege, a read-only standby) report
// CONFIG_READ_ONLY; a server that cannot be reached, or a connection lost
// during a call, reports CONFIG_IO_ERROR: the operation changed nothing, and
// the next call connects again. Path() and everything the store shows give
// the URI without its password. A server path with a key, or in a build
// without the server engine, reports CONFIG_UNSUPPORTED from every call.
//
// Paths are UTF-8 on every platform (on Windows they are converted to UTF-16
// for the system's calls); a relative path is taken from the current folder
// at each open. On Windows, paths with a drive letter and a colon, and paths
// that start with '\' or '/' (UNC paths among them), are absolute.
//
// One object must not be used from two threads at once. Several objects, in
// one process or in several, may work on one file at the same time. The store
// carries its own copy of SQLite: a host must not open a repository file
// through another copy of SQLite (its own, say) in the same process, since
// POSIX drops a process's locks on a file when any descriptor of it closes.
#ifndef TEVO_CONFIGFILE_H
#define TEVO_CONFIGFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigApi.h"
#include "ConfigResult.h"
#include "ConfigSecret.h"

// True when the repository file at `path` has a write-ahead log beside it
// that holds frames a reader would take (a log that begins with a valid
// header). The store folds its log into the file and voids it at every
// commit, so a log holds frames only while a transaction ends, or where
// something kept the store from folding it.
TEVO_CONFIGFILE_API bool ConfigLogHoldsFrames(const std::string& path);

// A key of a section and its value, as CConfigFile::ViewSectionEntries
// gives them: views of bytes that the store holds.
using ConfigEntryView = std::pair<std::string_view, std::string_view>;

// Where a walk of a section's keys with CConfigFile::ReadSectionPage, or of
// the section names with CConfigFile::ReadSectionsPage, stands. A new cursor
// stands before the first name; the walk moves it.
struct ConfigSectionCursor {
    bool started = false;       // a page has been read
    std::int64_t position = 0;  // the store's order number of the last name returned
    bool end = false;           // the walk has returned the last name
};

// Reads `text` as ReadInteger reads a value: optional blanks, an optional
// sign and decimal digits within 32 bits, optional blanks; the empty text is
// 0. Returns false for anything else, leaving `value` as it was. For callers
// that read a section whole (ReadSectionEntries).
TEVO_CONFIGFILE_API bool ConfigParseInteger(const std::string& text, int& value);

// The plain store. All operations are virtual so that a host or a test can put
// a store of its own in its place.
class TEVO_CONFIGFILE_API CConfigFile {
public:
    CConfigFile();
    virtual ~CConfigFile();
    CConfigFile(const CConfigFile&) = delete;
    CConfigFile& operator=(const CConfigFile&) = delete;

    // Binds the store to the file at `path`, closing any file bound before.
    // Opens nothing for writing and creates nothing; what the file turns out
    // to be (missing, foreign, unreadable) shows in the results of later calls
    // and in Status(). A server URI (see above) binds to that database: the
    // store connects and looks at its schema, and writes nothing.
    virtual void Initialize(std::string path);

    // Puts the value of `key` in `section` into `value` and returns CONFIG_OK;
    // when the key is missing puts `defaultValue` there and returns
    // CONFIG_NOT_FOUND; on a failure puts `defaultValue` there and returns the
    // failure code.
    virtual long ReadString(std::string section, std::string key, std::string defaultValue, std::string& value);

    // Returns the value of `key` read as an integer: optional blanks, an
    // optional sign and decimal digits within 32 bits, surrounded by optional
    // blanks; the empty value reads as 0. Returns `defaultValue` when the key is
    // missing, its value is anything else, or the read fails.
    virtual int ReadInteger(std::string section, std::string key, int defaultValue);

    // Stores `value` under `key` in `section`, creating both as needed. A key
    // that exists keeps its place in the order of keys. Returns CONFIG_OK or a
    // failure code.
    virtual long WriteString(std::string section, std::string key, std::string value);

    // Stores `value` as decimal text, like WriteString.
    virtual long WriteInteger(std::string section, std::string key, int value);

    // Appends the key names of `section` to `keys`, in the order in which they
    // were first written. Returns CONFIG_OK, CONFIG_NOT_FOUND when the section
    // does not exist (nothing appended), or a failure code.
    virtual long ReadSection(std::string section, std::vector<std::string>& keys);

    // Appends to `keys` the keys of `section` that follow `cursor`, at most
    // `limit` of them (a `limit` of 0 reads as 1), in the order of
    // ReadSection, and moves `cursor` past them; `cursor.end` turns true with
    // the page that holds the last key. Walking a section page by page holds
    // one page in memory, also for a section of millions of keys; in a file
    // each page of a large section costs one pass over the section's keys,
    // so walk such a section in pages of many thousand keys. Returns
    // CONFIG_OK (also for a last page without keys), CONFIG_NOT_FOUND when
    // the section does not exist at the first page (nothing appended,
    // `cursor.end` true), or a failure code (`cursor` as it was). A walk
    // inside a transaction sees one state of the store. Outside one, each
    // page reads the store as it is then: keys first written since the walk
    // began come in later pages, keys deleted are left out, and a section
    // that grows from a few keys to many while it is walked may repeat
    // keys. (Not virtual, so that the table of the virtual calls stays as
    // hosts know it: a store of the host's own is walked by its engine, not
    // through its overrides.)
    long ReadSectionPage(std::string section, ConfigSectionCursor& cursor, std::size_t limit,
                         std::vector<std::string>& keys);

    // Appends to `keys` the keys of `section` that are `from` or follow it
    // and, unless `to` is empty, come before `to`, in the order of their
    // bytes (compared as unsigned bytes; a key comes before the longer keys
    // that begin with it), at most `limit` of them (a `limit` of 0 reads as
    // 1): the first keys of a range, such as the keys that begin with a
    // prefix (from the prefix to the prefix with its last byte raised). In
    // a file a large section's range is read from the file's order of keys,
    // so that it costs about the keys returned, not a pass over the
    // section. Returns CONFIG_OK (also when no key is in the range),
    // CONFIG_NOT_FOUND when the section does not exist (nothing appended),
    // or a failure code. Inside a transaction it sees that transaction's
    // state, its own changes included. (Not virtual, as ReadSectionPage.)
    long ReadKeyRange(std::string section, std::string from, std::string to, std::size_t limit,
                      std::vector<std::string>& keys);

    // Appends every key of `section` with its value to `entries`, in the
    // order of ReadSection: the whole section in one call, exact for any key
    // and value (unlike ReadSectionValues). A section that the store does not
    // hold in memory is read from the file without being kept, so that a
    // caller reading many sections once each leaves the cache as it was.
    // Returns CONFIG_OK, CONFIG_NOT_FOUND when the section does not exist
    // (nothing appended), or a failure code. (Not virtual, as
    // ReadSectionPage.)
    long ReadSectionEntries(std::string section, std::vector<std::pair<std::string, std::string>>& entries);

    // ReadSectionEntries without copying a key or value: replaces what
    // `entries` holds with a view of every key of `section` and its value,
    // in the order of ReadSection, of bytes that the store keeps until the
    // next call on this object. For a caller that reads many sections once
    // each and takes only some of their values. Returns as
    // ReadSectionEntries; on anything but CONFIG_OK `entries` is empty.
    // (Not virtual, as ReadSectionPage.)
    long ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries);

    // Appends the names of all sections to `sections`, in the order in which
    // they were first written. Returns CONFIG_OK (also for a store without
    // sections) or a failure code.
    virtual long ReadSections(std::vector<std::string>& sections);

    // Appends to `sections` the names of the sections that follow `cursor`,
    // at most `limit` of them (a `limit` of 0 reads as 1), in the order of
    // ReadSections, and moves `cursor` past them; `cursor.end` turns true
    // with the page that holds the last name. Walking the sections page by
    // page holds one page in memory, also for a store of millions of
    // sections; in a file that the store does not hold whole, each page
    // costs one pass over the file's list of sections, so walk in pages of
    // many thousand names. Returns CONFIG_OK (also for a store without
    // sections, and for a last page without names) or a failure code
    // (`cursor` as it was). Inside a transaction and outside one the walk
    // sees the store as ReadSectionPage's walk sees a section: one state
    // inside a transaction, each page the store as it is then outside one.
    // (Not virtual, as ReadSectionPage.)
    long ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections);

    // Reads into `count` the store's change count: a number that every
    // committed write transaction that changed the store raises (also a
    // single write outside a transaction, which commits on its own),
    // whichever process, connection or store object committed it, and that
    // nothing else changes: two reads that give the same count saw the same
    // sections, keys and values. A missing file, or one without tables yet,
    // reads as 0. Inside a transaction it is the count of the state that
    // transaction sees (in a write transaction, of its changes so far: one
    // that changes more after the read raises the count once more as it
    // commits). For a cache of data derived from the store, kept while the
    // count stays as it was when the data was read (in the same
    // transaction). The count belongs to the file and starts, when the file
    // is laid out (or upgraded), at a number drawn at random below 2^62: a
    // file put in place of another, or deleted and made again, shows a count
    // that the other did not, but for a chance of about one in 2^62. Returns
    // CONFIG_OK; CONFIG_UNSUPPORTED for a store that keeps no such count (a
    // store on a server; a file of format 1 or 2, written by earlier
    // versions that did not count, until the first write of this version
    // upgrades it), which does not fail the transaction around the call;
    // CONFIG_NOT_INITIALIZED or another failure (`count` as it was). (Not
    // virtual, as ReadSectionPage.)
    long ReadChangeCount(std::int64_t& count);

    // Appends one "key=value" text per key of `section` to `values`, in the
    // order of ReadSection. Meant for display: a key that holds '=' makes the
    // text ambiguous; ReadSection and ReadString are exact. Results as
    // ReadSection.
    virtual long ReadSectionValues(std::string section, std::vector<std::string>& values);

    // Removes `section` with all its keys. Returns CONFIG_OK, CONFIG_NOT_FOUND
    // when there was no such section, or a failure code.
    virtual long EraseSection(std::string section);

    // Removes one key; the section goes with its last key. Returns CONFIG_OK,
    // CONFIG_NOT_FOUND when there was no such key, or a failure code.
    virtual long DeleteKey(std::string section, std::string key);

    // True when `key` exists in `section`; false when it does not or the read
    // fails (the failure is remembered by the enclosing transaction).
    virtual bool ValueExists(std::string section, std::string key);

    // True when `section` holds at least one key; false when it does not or
    // the read fails (the failure is remembered by the enclosing transaction).
    virtual bool SectionExists(std::string section);

    // Every write is durable already; this folds the file's write-ahead log
    // back into the main file. Returns CONFIG_OK, CONFIG_NOT_FOUND for a file
    // that does not exist yet, or a failure code.
    virtual long UpdateFile();

    // Opens a transaction, or a nested scope inside the one that is open. A
    // transaction that will write takes the file's write lock at once, so that
    // its reads and writes form one step that no other writer interleaves.
    // Until the outermost EndTransaction, the calls in it see its own changes
    // and other connections see none of them. Returns CONFIG_OK or a failure
    // code; on a failure a transaction is still counted as open and must be
    // ended. A read transaction (`write` false) never writes: a write call
    // inside it (WriteString, WriteInteger, DeleteKey, EraseSection) or a
    // nested BeginTransaction(true) reports CONFIG_UNSUPPORTED, changes
    // nothing, and fails the transaction like any other failed call. Inside
    // a write transaction some changes reach the file only at the commit, so
    // a failure to write them (a full disk, say) may be reported by a later
    // call or by the outermost EndTransaction, which then rolls back.
    virtual long BeginTransaction(bool write);

    // Ends the innermost scope. `commit` false, or any failure of a call made
    // inside the transaction (also of the calls that return bool or int),
    // marks the whole transaction to be rolled back. The outermost
    // EndTransaction commits or rolls back. Returns the first failure code
    // seen in the transaction so far (also a failed commit), or CONFIG_OK.
    // Once a call in a transaction has failed, the later calls in it do
    // nothing and report that failure.
    virtual long EndTransaction(bool commit);

    // How the bound file stands: CONFIG_OK for a usable file of ours or an
    // empty store, else the code that every call reports (not initialised,
    // input/output failure, format, unsupported). Checks nothing new.
    long Status() const;

    // The path given to the last Initialize; empty before.
    const std::string& Path() const;

    // How long a call waits for another process's lock before it reports
    // CONFIG_BUSY; 5000 ms unless set.
    void SetBusyTimeout(int milliseconds);

    // How many bytes of memory the store's copy of what it has read may take,
    // about; 32 MiB unless set. The sections used least recently are let go
    // first; a single section larger than the budget is still held while it
    // is in use. A file that fits in half the budget is read whole when a
    // caller walks many of its sections.
    void SetCacheBudget(std::size_t bytes);

    // Why the last call on this store failed, in words, for a person to read:
    // what the operating system, SQLite or the server said, with the path or
    // the URI it concerns (a URI never with its password), as in "cannot open
    // kb: Is a directory". Empty when the last call succeeded (CONFIG_OK or
    // CONFIG_NOT_FOUND) or no cause is known. Initialize, Status() and every
    // operation count as calls; the EndTransaction that reports a failure of
    // a call inside its transaction gives that call's cause. The result
    // codes are as before: this only tells more of them. (Not virtual, so
    // that the table of the virtual calls stays as hosts know it.)
    std::string LastFailure() const;

protected:
    // Makes every later call report `result` until the next Initialize.
    void Disable(long result);

    // Initialize, for a file encrypted under `key` (a plain one when it is
    // empty).
    void BindWithKey(std::string path, std::string key);
    void BindWithKey(std::string path, const CSecret& key);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The store the repository uses. The second string of Initialize is a
// passphrase for an encrypted file.
class TEVO_CONFIGFILE_API CCryptConfigFile : public CConfigFile {
public:
    CCryptConfigFile();
    ~CCryptConfigFile() override;

    using CConfigFile::Initialize;

    // Binds the store to the file at `path`, encrypted under the passphrase
    // `key`. The empty `key` opens the file unencrypted, as Initialize(path)
    // does. With a non-empty key, a missing file is created encrypted by the
    // first write and an encrypted file of ours opens with its key; every
    // page of the file and of its log is encrypted, also while it is open.
    // When the key does not open the file (a wrong key, a plain file, a file
    // that is no database) every call reports CONFIG_KEY (each one tries
    // the key again, at the cost of its derivation, about 25 ms) and the
    // file is left as it was; an encrypted file opened without a key reports
    // CONFIG_FORMAT. A key that starts with "raw:" (the cipher library's
    // form for key bytes that skip the key derivation), or any key in a
    // build without encryption, makes every call report CONFIG_UNSUPPORTED.
    // Nothing is ever read or written in the clear under a key.
    virtual void Initialize(std::string path, std::string key);

    // Initialize, under the passphrase held in `key`.
    void Initialize(std::string path, const CSecret& key);

    // Binds the store to `path` without opening anything: every call reports
    // `result` (a failure code) until the next Initialize. For a caller that
    // cannot get the file's key and must not open it without one.
    void Refuse(std::string path, long result);
};

#endif
