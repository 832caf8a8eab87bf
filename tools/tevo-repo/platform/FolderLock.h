// FolderLock.h - a lock file that marks a working folder as in use by a
// running process (FolderLockPosix.cpp, FolderLockWindows.cpp). The system
// lets go of the lock when the process ends in any way, also when it is
// killed, so a folder whose lock file nobody holds was left by a process
// that no longer runs. Paths are UTF-8.
#ifndef TEVO_TOOL_PLATFORM_FOLDERLOCK_H
#define TEVO_TOOL_PLATFORM_FOLDERLOCK_H

#include <string>

namespace tevo::tool {

// What FolderLock::TakeAbandoned found.
enum class LockClaim {
    kTaken,    // the lock file was held by nobody: it is now this object's
    kHeld,     // a running process holds it (or it may not be opened): leave the folder alone
    kMissing,  // there is no lock file: nothing tells whether its folder is in use
};

// Holds a lock file while it lives; moves, never copies.
//
// POSIX: a write lock (fcntl) on the whole file, which a child process does
// not inherit. Windows: the file held open with no sharing at all, so that
// no other process may open or delete it.
class FolderLock {
public:
    FolderLock() = default;  // holds nothing
    // Lets go of the lock; the file stays (RemoveAndRelease removes it).
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Makes the lock file `path` in a folder that this process made for
    // itself and holds it. The file appears under `path` already held (on
    // POSIX it is made under another name, locked, then renamed), so that
    // no other process ever finds it there unheld while this one runs.
    // Returns false, with why in `error`, when it cannot be made.
    bool Create(const std::string& path, std::string& error);

    // Takes the existing lock file `path` when no process holds it. Never
    // waits.
    LockClaim TakeAbandoned(const std::string& path);

    // True while this object holds a lock file.
    bool Holds() const;

    // Removes the lock file and then lets go of it. Removing it first means
    // that no other process can take it up meanwhile (POSIX); on Windows,
    // where a file held open without sharing cannot be removed, it is let go
    // of first and then removed.
    void RemoveAndRelease();

private:
    void Release();

    std::string m_path;
#if defined(_WIN32)
    void* m_handle = nullptr;  // a HANDLE
#else
    int m_fd = -1;
#endif
};

}  // namespace tevo::tool

#endif
