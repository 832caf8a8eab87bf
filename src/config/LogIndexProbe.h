// LogIndexProbe.h - the one piece of the store that reads SQLite's shared
// memory: the header of a file's write-ahead-log index, which every commit
// by any connection rewrites. Two equal reads of it tell that nobody has
// committed in between, without a transaction and without a system call.
//
// It relies on the layout that SQLite documents in "WAL-mode File Formats"
// (https://www.sqlite.org/walformat.html, section "The WAL-Index Format"):
// the index begins with two copies of a 48-byte header, a writer rewrites the
// second copy and then the first, and byte 12 (isInit) is nonzero once the
// index is built.
#ifndef TEVO_CONFIG_LOGINDEXPROBE_H
#define TEVO_CONFIG_LOGINDEXPROBE_H

#include <array>
#include <optional>

struct sqlite3;

namespace tevo::config {

// The first copy of the 48-byte header at the start of a write-ahead-log
// index.
using LogHeader = std::array<unsigned char, 48>;

class LogIndexProbe {
public:
    // The header of the log index of `db`'s main file, through the
    // connection's own mapping of the index (no descriptor of our own is
    // opened: closing one would drop the process's locks on the file).
    // nullopt when there is none to read (not in WAL mode, no shared memory)
    // or it cannot be read whole (a writer in the middle of rewriting it).
    std::optional<LogHeader> Read(sqlite3* db);

    // Forgets what was learnt of the connection (call when it changes).
    void Reset() { m_kind = Kind::kUnknown; }

private:
    enum class Kind { kUnknown, kShared, kNone };
    Kind m_kind = Kind::kUnknown;
};

}  // namespace tevo::config

#endif
