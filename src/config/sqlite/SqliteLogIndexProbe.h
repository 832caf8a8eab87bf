// SqliteLogIndexProbe.h - the one piece of the store that reads SQLite's shared
// memory: the header of a file's write-ahead-log index, which every commit
// by any connection rewrites. Two equal reads of it tell that nobody has
// committed in between, without a transaction and without a system call.
//
// It relies on the layout that SQLite documents in "WAL-mode File Formats"
// (https://www.sqlite.org/walformat.html, section "The WAL-Index Format"):
// the index begins with two copies of a 48-byte header, a writer rewrites the
// second copy and then the first, byte 12 (isInit) is nonzero once the
// index is built, bytes 16 and 20 hold mxFrame (the last valid frame of the
// log) and nPage (the size of the database in pages) in the machine's byte
// order, and bytes 40 to 47 a checksum of the 40 before them (section
// "Checksums" of the same document, over words in the machine's byte order).
#ifndef TEVO_CONFIG_SQLITE_SQLITELOGINDEXPROBE_H
#define TEVO_CONFIG_SQLITE_SQLITELOGINDEXPROBE_H

#include <array>
#include <cstdint>
#include <optional>

struct sqlite3;

namespace tevo::config {

// The first copy of the 48-byte header at the start of a write-ahead-log
// index.
using LogHeader = std::array<unsigned char, 48>;

// The number of valid frames in the log that `header` indexes: 0 once the log
// has been folded into the file and started over.
std::uint32_t FramesOf(const LogHeader& header);

// The size of the database in pages that `header` records, or 0 when it
// records none (a database reading 0 takes its size from the file instead).
std::uint32_t PagesOf(const LogHeader& header);

class LogIndexProbe {
public:
    // The header of the log index of `db`'s main file, through the
    // connection's own mapping of the index (no descriptor of our own is
    // opened: closing one would drop the process's locks on the file).
    // nullopt when there is none to read (not in WAL mode, no shared memory)
    // or it cannot be read whole (a writer in the middle of rewriting it).
    std::optional<LogHeader> Read(sqlite3* db);

    // Clears the database size that the index of `db`'s empty log records,
    // so that a reader takes the size from the file it has open (whatever
    // file is at the path by then) instead; the header stays valid and
    // unlike any earlier one. Only while `db` holds the log's writer lock,
    // so that no writer races the change. Returns false, changing nothing,
    // when there is no index, the log is not empty or the index gives no
    // size already.
    bool ClearPages(sqlite3* db);

    // Forgets what was learnt of the connection (call when it changes).
    void Reset() { m_kind = Kind::kUnknown; }

private:
    // The connection's mapping of the first region of the index, or null.
    volatile unsigned char* Map(sqlite3* db);

    enum class Kind { kUnknown, kShared, kNone };
    Kind m_kind = Kind::kUnknown;
};

}  // namespace tevo::config

#endif
