/*
 * Wraps SQLite's own file layer so that a chosen kind of I/O call can be made to fail on demand.
 * After Install, SQLite opens files through Open, which gives each one a method table leading back
 * to the functions here. Those that can fail ask Trip first, which counts calls against the single
 * global Arming, and otherwise they hand the call on to the real file. Arm sets that shared state,
 * Disarm switches it off and Injected reads its tally.
 */
#include "reliability/FaultVfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <stdexcept>

namespace reliability {

namespace {

sqlite3_vfs* g_real = nullptr;
// SQLite keeps the pointer it is given at registration, so this object has to live as long as the
// process.
sqlite3_vfs g_vfs;

// One fault kind is armed at a time. nth counts from 1, calls counts the calls of that kind while
// armed, and injected how many of them failed.
struct Arming {
    bool armed = false;
    Fault fault = Fault::kRead;
    int nth = 0;
    bool persistent = false;
    int calls = 0;
    int injected = 0;
};
Arming g_arming;

// True when this call of kind `fault` is to fail.
bool Trip(Fault fault) {
    // Calls of another kind return before the count, so nth refers to the armed kind alone. With
    // nth 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless persistent is set.
    if (!g_arming.armed || g_arming.fault != fault) return false;
    ++g_arming.calls;
    if (g_arming.calls == g_arming.nth || (g_arming.persistent && g_arming.calls > g_arming.nth)) {
        ++g_arming.injected;
        return true;
    }
    return false;
}

// A file of ours: our methods, then the real VFS's file right behind.
struct FaultFile {
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, and Real casts it back
    // to FaultFile.
    sqlite3_file base;
    sqlite3_file* real;
};
// Rounds the size up to a multiple of 16, so the real file's structure starts aligned: 16 bytes
// give 31 / 16 * 16 = 16, and 24 would give 39 / 16 * 16 = 32.
constexpr int kRealOffset = static_cast<int>((sizeof(FaultFile) + 15) / 16 * 16);

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    if (Trip(Fault::kRead)) return SQLITE_IOERR_READ;
    return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (Trip(Fault::kWrite)) return SQLITE_IOERR_WRITE;
    if (Trip(Fault::kFull)) return SQLITE_FULL;
    return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (Trip(Fault::kWrite)) return SQLITE_IOERR_TRUNCATE;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (Trip(Fault::kSync)) return SQLITE_IOERR_FSYNC;
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (Trip(Fault::kRead)) return SQLITE_IOERR_FSTAT;
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    if (Trip(Fault::kLock)) return SQLITE_IOERR_LOCK;
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
    if (Trip(Fault::kLock)) return SQLITE_IOERR_CHECKRESERVEDLOCK;
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    if (Trip(Fault::kShmMap)) return SQLITE_IOERR_SHMMAP;
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    // Releasing a lock goes through uncounted, because the flag test comes first and keeps Trip
    // from running.
    if ((flags & SQLITE_SHM_LOCK) != 0 && Trip(Fault::kShmLock)) return SQLITE_IOERR_SHMLOCK;
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), offset, p); }

// The tables differ just in the version number. SQLite reads it before using the later methods:
// shared memory needs 2, Fetch and Unfetch need 3, so a lower number keeps calls away from methods
// the real file lacks.
constexpr sqlite3_io_methods MethodsOfVersion(int version) {
    return sqlite3_io_methods{version,
                              Close,
                              Read,
                              Write,
                              Truncate,
                              Sync,
                              FileSize,
                              Lock,
                              Unlock,
                              CheckReservedLock,
                              FileControl,
                              SectorSize,
                              DeviceCharacteristics,
                              ShmMap,
                              ShmLock,
                              ShmBarrier,
                              ShmUnmap,
                              Fetch,
                              Unfetch};
}
const sqlite3_io_methods kMethods[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* ours = reinterpret_cast<FaultFile*>(file);
    // SQLite calls xClose after a failed open if pMethods is set, so it is cleared first: an
    // injected kOpen failure must not lead to closing a real file that was never opened.
    ours->base.pMethods = nullptr;
    ours->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    if (Trip(Fault::kOpen)) return SQLITE_CANTOPEN;
    const int rc = g_real->xOpen(g_real, name, ours->real, flags, outFlags);
    // The real open can fail and still set its methods, which means it wants to be closed. Testing
    // the pointer and not rc passes that on.
    if (ours->real->pMethods != nullptr) {
        int version = ours->real->pMethods->iVersion;
        // Keeps the index within kMethods: a real version of 4 becomes 3 and picks entry 2.
        version = version < 1 ? 1 : version > 3 ? 3 : version;
        ours->base.pMethods = &kMethods[version - 1];
    }
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_real->xDelete(g_real, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_real->xDlError(g_real, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_real->xDlSym(g_real, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_real->xRandomness(g_real, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_real->xSleep(g_real, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return g_real->xGetLastError(g_real, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::kRead: return "read";
    case Fault::kWrite: return "write";
    case Fault::kFull: return "full disk";
    case Fault::kSync: return "sync";
    case Fault::kLock: return "lock";
    case Fault::kShmLock: return "shm lock";
    case Fault::kShmMap: return "shm map";
    case Fault::kOpen: return "open";
    }
    return "?";
}

void FaultVfs::Install() {
    if (g_real != nullptr) return;
    sqlite3_initialize();
#if defined(TEVO_BUNDLED_SQLITE)
    // Below the cipher, which must stay the top layer: faults then hit the
    // encrypted pages on their way to the disk, as a failing disk would.
    g_real = sqlite3_vfs_find("unix");
#else
    g_real = sqlite3_vfs_find(nullptr);
#endif
    // Version 2 is where xCurrentTimeInt64 appears, and the wrapper forwards that call without
    // checking for it.
    if (g_real == nullptr || g_real->iVersion < 2) throw std::runtime_error("no usable default VFS");
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file: room for FaultFile with its padding, then for the
    // real file's structure.
    g_vfs.szOsFile = kRealOffset + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "tevo-fault";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
#if defined(TEVO_BUNDLED_SQLITE)
    // Registered without becoming the default; the cipher VFS is then created on top of it by
    // name, and its argument 1 makes that one the default.
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK || sqlite3mc_vfs_create(g_vfs.zName, 1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the fault VFS under the cipher");
    }
#else
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register the fault VFS");
#endif
}

void FaultVfs::Arm(Fault fault, int nth, bool persistent) { g_arming = Arming{true, fault, nth, persistent, 0, 0}; }

// Leaves the counters alone, so Injected can still be read afterwards.
void FaultVfs::Disarm() { g_arming.armed = false; }

int FaultVfs::Injected() { return g_arming.injected; }

}  // namespace reliability
