// SqliteLogLayer.h - a thin file layer between the store's connections and SQLite's
// own (whatever layer is SQLite's default when a file is opened: the
// system's, the cipher's, or a test's), for the store's habit of folding the
// write-ahead log into the file at every commit. Only the log's files behave
// otherwise:
//
// - A sync of a log that nothing was written to since its last sync returns
//   at once: SQLite syncs the log again before it folds it, though the commit
//   already made it durable.
// - Emptying the log (truncating it to nothing) overwrites its 32-byte header
//   with zeros instead and keeps its size: a log whose header is void holds
//   no frame for anybody who reads it (SQLite's recovery stops at a header
//   without its magic number, and the next writer writes a new header), and a
//   log that keeps its size costs the next commit no change of the file's
//   size on disk.
//
// Every other call goes to the layer below unchanged.
#ifndef TEVO_CONFIG_SQLITE_SQLITELOGLAYER_H
#define TEVO_CONFIG_SQLITE_SQLITELOGLAYER_H

#include <string>

namespace tevo::config {

// The name of the layers to open a store's file through (sqlite3_open_v2):
// this layer over the layer that SQLite's default stands on, under the cipher
// when the default is the cipher's (which must stay the top layer), so that
// whatever a host or a test made the default stays in the stack. Registered
// at the first call for each default; null when that fails (the file is
// then opened through the default alone).
const char* LogLayerName();

// True when the write-ahead log at `logPath` holds frames that SQLite would
// read: it exists and begins with a valid header. Reads the header through a
// descriptor of its own: SQLite takes no lock on a log, so closing it drops
// none.
bool LogHoldsFrames(const std::string& logPath);

}  // namespace tevo::config

#endif
