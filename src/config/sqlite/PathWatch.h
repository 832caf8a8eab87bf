// PathWatch.h - tells cheaply whether the file at a path may have been
// replaced, moved or deleted since the store opened it, so that the store
// looks the path up (SQLITE_FCNTL_HAS_MOVED, a stat of the path) only when
// something may have happened there, not at every operation.
//
// Linux (PathWatchPosix.cpp): the process's one inotify instance (shared by
// every watch, non-blocking and closed on exec: closing an instance that
// holds watches waits for the kernel's grace period, milliseconds) watches
// every folder from the root down to the file's own for names made, removed
// or renamed and for the folders themselves moved or removed;
// /proc/self/mountinfo is polled beside it for file systems mounted or
// unmounted. One poll() that waits for nothing answers Quiet(); no thread and
// no signal, one lock. Events of other names in those folders (the store's
// own log and index, anything else) are read and dropped. A full event queue
// counts as a change. Where watches cannot be made (the limit of instances or watches
// reached, a folder that may not be read) or report nothing (network and FUSE
// file systems, told by statfs), or where the environment variable
// TEVO_REPOSITORY_PATH_CHECK is "stat", Watch fails and the store looks the
// path up at every operation as before. Other POSIX systems always fail.
//
// Windows (PathWatchWindows.cpp): SQLite's own file layer opens the file
// without FILE_SHARE_DELETE, so nobody can rename or delete it while it is
// open (and that layer answers no SQLITE_FCNTL_HAS_MOVED either): the watch
// is always quiet, unless TEVO_REPOSITORY_PATH_CHECK is "stat".
//
// A watch belongs to the process that made it. A child forked from it makes
// an instance of its own at its first watch; like SQLite's connections, a
// watch made before the fork is not to be used in the child. Watches may be
// used from several threads (one lock for the process).
#ifndef TEVO_CONFIG_SQLITE_PATHWATCH_H
#define TEVO_CONFIG_SQLITE_PATHWATCH_H

#include <memory>
#include <string>

namespace tevo::config {

class PathWatch {
public:
    PathWatch();
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Drops any earlier watch and begins watching the file at `path`: an
    // absolute path without symbolic links, as SQLite resolved it when it
    // opened the file (sqlite3_db_filename). True when watching; false when
    // this system, this file system or the environment allows no watch, and
    // the caller must look the path up at every operation.
    bool Watch(const std::string& path);
    // Stops watching; Quiet() is false from then on.
    void Stop();
    // True when nothing can have changed which file is at the path since the
    // last call (or since Watch): the caller may skip looking the path up.
    // False when the caller must look it up now: the first call after Watch
    // (the file was opened before the watch began), something happened to a
    // name on the path, events were lost, or nothing is watched. Reads what
    // the system has queued without waiting.
    bool Quiet();
    // True while a watch is in place.
    bool Watching() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True when the environment variable TEVO_REPOSITORY_PATH_CHECK asks for a
// lookup of the path at every operation ("stat").
bool PathCheckForced();

}  // namespace tevo::config

#endif
