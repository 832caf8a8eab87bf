// FaultVfs.h - a SQLite VFS for tests that wraps the default one and fails
// the Nth read, write, sync or lock of any file with an I/O error, or reports
// a full disk on the Nth write. Installed as the default VFS (where the
// build has the cipher, under the cipher's layer, which stays on top), so
// that every connection the store opens goes through it with no hook in the
// library.
#ifndef TEVO_TESTS_FAULTVFS_H
#define TEVO_TESTS_FAULTVFS_H

namespace reliability {

enum class Fault {
    kRead,     // xRead, xFileSize: SQLITE_IOERR_READ / _FSTAT
    kWrite,    // xWrite, xTruncate: SQLITE_IOERR_WRITE / _TRUNCATE
    kFull,     // xWrite: SQLITE_FULL
    kSync,     // xSync: SQLITE_IOERR_FSYNC
    kLock,     // xLock, xCheckReservedLock: SQLITE_IOERR_LOCK / _CHECKRESERVEDLOCK
    kShmLock,  // xShmLock taking a lock: SQLITE_IOERR_SHMLOCK
    kShmMap,   // xShmMap: SQLITE_IOERR_SHMMAP
    kOpen,     // xOpen: SQLITE_CANTOPEN
};
const char* FaultName(Fault fault);

class FaultVfs {
public:
    // Registers the wrapper as the default VFS; once per process, before the
    // first connection is opened.
    static void Install();

    // From now on, the `nth` call of the kind `fault` fails; with
    // `persistent`, every later one of that kind fails too. Resets the counts.
    static void Arm(Fault fault, int nth, bool persistent);
    // No more faults.
    static void Disarm();

    // The faults injected since the last Arm.
    static int Injected();
};

}  // namespace reliability

#endif
