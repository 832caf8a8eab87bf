/*
 * Stands between SQLite and another file layer as a VFS of its own, forwarding the calls it gets
 * and changing only how a write-ahead log is emptied and synced. LogLayerName picks the layer to
 * sit on, registers an instance over it and returns the name to open files by. SQLite then calls
 * Open, which opens the file below and hangs kMethods on the handle; from there each file call
 * goes through Of to the file below. The written flag ties Write, Truncate and Sync together, and
 * the void header that Truncate leaves is what LogHoldsFrames later tells from a live log.
 */
#include "config/sqlite/SqliteLogLayer.h"

#include <sqlite3.h>

#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "ConfigFile.h"
#include "config/sqlite/FileStamp.h"

namespace tevo::config {

namespace {

// The prefix of an instance's name: over a layer called "unix" it is "tevo-log-unix", and a cipher
// layer over that is "multipleciphers-tevo-log-unix".
constexpr const char* kName = "tevo-log";
// The cipher's layers are named so, then "-" and the name of the layer under them.
constexpr const char* kCipherName = "multipleciphers";
// The log's header: a magic number, a version, the page size, a checkpoint
// number, two salts and a checksum (SQLite's "WAL-mode File Formats").
constexpr int kLogHeaderBytes = 32;

// A file of the layer: the file of the layer below, in memory of its own
// (the layer below is chosen when the file is opened, so its size is not
// known when this layer is registered).
struct LayerFile {
    // Must stay the first member: SQLite knows only a sqlite3_file*, and Of casts that pointer
    // back to the whole LayerFile.
    sqlite3_file base;
    // Owned: allocated by Open, freed by Close or by a failed Open.
    sqlite3_file* below;
    bool log;      // a write-ahead log
    // Kept for files of every kind, but only a log's Sync acts on it.
    bool written;  // written or truncated since its last sync
};

LayerFile& Of(sqlite3_file* file) { return *reinterpret_cast<LayerFile*>(file); }
sqlite3_file* Below(sqlite3_file* file) { return Of(file).below; }
const sqlite3_io_methods& MethodsBelow(sqlite3_file* file) { return *Below(file)->pMethods; }

// The layer under an instance of this one.
sqlite3_vfs* Under(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// The memory below is freed even when xClose reports an error, since SQLite does not close a
// handle twice. The LayerFile itself is SQLite's memory and is not freed here.
int Close(sqlite3_file* file) {
    const int rc = MethodsBelow(file).xClose(Below(file));
    sqlite3_free(Below(file));
    Of(file).below = nullptr;
    return rc;
}

int Read(sqlite3_file* file, void* data, int size, sqlite3_int64 offset) {
    return MethodsBelow(file).xRead(Below(file), data, size, offset);
}

int Write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
    // Set before the write is tried: one that fails may still have changed part of the file, so
    // the next sync must not be skipped.
    Of(file).written = true;
    return MethodsBelow(file).xWrite(Below(file), data, size, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    Of(file).written = true;
    // The 32 zero bytes count as a write, so the next Sync carries them to disk. A log shorter
    // than 32 bytes grows to that size. Truncating a log to another size, or a file that is no
    // log, takes the ordinary path below.
    if (Of(file).log && size == 0) {
        static const unsigned char kVoid[kLogHeaderBytes] = {};
        return MethodsBelow(file).xWrite(Below(file), kVoid, kLogHeaderBytes, 0);
    }
    return MethodsBelow(file).xTruncate(Below(file), size);
}

int Sync(sqlite3_file* file, int flags) {
    if (Of(file).log && !Of(file).written) return SQLITE_OK;
    const int rc = MethodsBelow(file).xSync(Below(file), flags);
    // A failed sync leaves the flag set, so that a later one goes to the layer below again instead
    // of reporting success for data that may not be on disk.
    if (rc == SQLITE_OK) Of(file).written = false;
    return rc;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) { return MethodsBelow(file).xFileSize(Below(file), size); }
int Lock(sqlite3_file* file, int level) { return MethodsBelow(file).xLock(Below(file), level); }
int Unlock(sqlite3_file* file, int level) { return MethodsBelow(file).xUnlock(Below(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) { return MethodsBelow(file).xCheckReservedLock(Below(file), out); }
int FileControl(sqlite3_file* file, int op, void* arg) { return MethodsBelow(file).xFileControl(Below(file), op, arg); }
int SectorSize(sqlite3_file* file) { return MethodsBelow(file).xSectorSize(Below(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return MethodsBelow(file).xDeviceCharacteristics(Below(file)); }

// kMethods claims version 3 whatever lies below, so SQLite may call the shared-memory and mapping
// methods on a file that lacks them. Each wrapper therefore checks the version before it looks at
// the pointer: in a table of an older version those members do not exist.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    if (below.iVersion < 2 || below.xShmMap == nullptr) return SQLITE_IOERR_SHMMAP;
    return below.xShmMap(Below(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    if (below.iVersion < 2 || below.xShmLock == nullptr) return SQLITE_IOERR_SHMLOCK;
    return below.xShmLock(Below(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    if (below.iVersion >= 2 && below.xShmBarrier != nullptr) below.xShmBarrier(Below(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    // With no shared memory below, nothing was mapped, so there is nothing to undo and this
    // succeeds, unlike ShmMap and ShmLock.
    if (below.iVersion < 2 || below.xShmUnmap == nullptr) return SQLITE_OK;
    return below.xShmUnmap(Below(file), deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int size, void** out) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    // A null pointer with SQLITE_OK tells SQLite that the page is not mapped, and it reads it
    // through xRead instead.
    if (below.iVersion < 3 || below.xFetch == nullptr) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return below.xFetch(Below(file), offset, size, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* data) {
    const sqlite3_io_methods& below = MethodsBelow(file);
    if (below.iVersion < 3 || below.xUnfetch == nullptr) return SQLITE_OK;
    return below.xUnfetch(Below(file), offset, data);
}

// Filled by position, so the order must be that of sqlite3_io_methods. One table serves all files,
// as what differs between them is in LayerFile.
const sqlite3_io_methods kMethods = {
    3,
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
    Unfetch,
};

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    LayerFile& layer = Of(file);
    // SQLite calls xClose after a failed open only when pMethods is set. It stays null until all
    // has succeeded, so a failure must release here whatever it took.
    layer.base.pMethods = nullptr;
    sqlite3_vfs* below = Under(vfs);
    layer.below = static_cast<sqlite3_file*>(sqlite3_malloc(below->szOsFile));
    if (layer.below == nullptr) return SQLITE_NOMEM;
    // Zeroed so that the pMethods test after a failed xOpen reads null, not garbage, when the
    // layer below never set it.
    std::memset(layer.below, 0, static_cast<std::size_t>(below->szOsFile));
    const int rc = below->xOpen(below, name, layer.below, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A layer may set its methods and still fail to open; its file must then be closed before
        // its memory goes.
        if (layer.below->pMethods != nullptr) layer.below->pMethods->xClose(layer.below);
        sqlite3_free(layer.below);
        layer.below = nullptr;
        return rc;
    }
    layer.log = (flags & SQLITE_OPEN_WAL) != 0;
    // Nothing is known of what an existing log has on disk, so the first sync is always passed on.
    layer.written = true;
    layer.base.pMethods = &kMethods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) { return Under(vfs)->xDelete(Under(vfs), name, syncDir); }
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return Under(vfs)->xAccess(Under(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return Under(vfs)->xFullPathname(Under(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Under(vfs)->xDlOpen(Under(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { Under(vfs)->xDlError(Under(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return Under(vfs)->xDlSym(Under(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { Under(vfs)->xDlClose(Under(vfs), handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) { return Under(vfs)->xRandomness(Under(vfs), size, out); }
int Sleep(sqlite3_vfs* vfs, int microseconds) { return Under(vfs)->xSleep(Under(vfs), microseconds); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return Under(vfs)->xCurrentTime(Under(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* below = Under(vfs);
    return below->xGetLastError != nullptr ? below->xGetLastError(below, size, out) : 0;
}
// Falls back to the older call when the layer below has no integer clock. Both count from the
// Julian epoch, one in days and one in milliseconds: 2440587.5 days (the start of 1970) gives
// 210866760000000.
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    sqlite3_vfs* below = Under(vfs);
    if (below->iVersion >= 2 && below->xCurrentTimeInt64 != nullptr) return below->xCurrentTimeInt64(below, out);
    double days = 0;
    const int rc = below->xCurrentTime(below, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// An instance of the layer over one layer below, registered with SQLite
// under kName and that layer's name, for as long as the process runs.
struct Layer {
    // Declared before vfs because vfs.zName points into it. That pointer, and the one SQLite keeps
    // to vfs, would dangle if a Layer moved, so copying is deleted and the instances live in a
    // list, whose elements keep their addresses.
    std::string name;
    sqlite3_vfs vfs{};

    explicit Layer(sqlite3_vfs* below) : name(std::string(kName) + "-" + below->zName) {
        // Version 2 is the one that adds xCurrentTimeInt64; the system-call members of version 3
        // are not offered.
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(LayerFile));
        vfs.mxPathname = below->mxPathname;
        vfs.zName = name.c_str();
        vfs.pAppData = below;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    }
    ~Layer() { sqlite3_vfs_unregister(&vfs); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
};

}  // namespace

// Looks at the default anew at each call, so a changed default gets a stack of its own. With
// "multipleciphers-unix" as default, the base is "unix", "tevo-log-unix" is registered over it,
// and "multipleciphers-tevo-log-unix" is returned. The mutex keeps two threads from both missing a
// name and registering it twice.
const char* LogLayerName() {
    static std::mutex mutex;
    static std::list<Layer> layers;  // each registered with SQLite until the process ends
    sqlite3_initialize();
    std::lock_guard<std::mutex> lock(mutex);
    sqlite3_vfs* top = sqlite3_vfs_find(nullptr);
    if (top == nullptr) return nullptr;
#if defined(TEVO_BUNDLED_SQLITE)
    // The cipher must stay the top layer: this one goes under it, over the
    // layer the cipher itself sits on (which the cipher keeps as its
    // application data), and a cipher layer of its own over both.
    const bool cipher = std::strncmp(top->zName, kCipherName, std::strlen(kCipherName)) == 0 && top->pAppData;
    sqlite3_vfs* base = cipher ? static_cast<sqlite3_vfs*>(top->pAppData) : top;
#else
    const bool cipher = false;
    sqlite3_vfs* base = top;
#endif
    // An instance of this layer is known by its open function, not its name; stacking a second one
    // over it would gain nothing.
    if (base->xOpen == Open) return cipher ? top->zName : base->zName;  // already this layer
    const std::string layerName = std::string(kName) + "-" + base->zName;
    sqlite3_vfs* layer = sqlite3_vfs_find(layerName.c_str());
    if (layer == nullptr) {
        layers.emplace_back(base);
        layer = &layers.back().vfs;
        // The 0 keeps SQLite's default as it is: only files opened by the returned name pass
        // through the layer.
        if (sqlite3_vfs_register(layer, 0) != SQLITE_OK) {
            layers.pop_back();
            return nullptr;
        }
    }
    if (!cipher) return layer->zName;
#if defined(TEVO_BUNDLED_SQLITE)
    // The cipher's layer keeps its name for as long as it is registered.
    const std::string cipherName = std::string(kCipherName) + "-" + layer->zName;
    sqlite3_vfs* over = sqlite3_vfs_find(cipherName.c_str());
    // Created only when no earlier call left one under that name, and again without becoming the
    // default.
    if (over == nullptr && sqlite3mc_vfs_create(layer->zName, 0) == SQLITE_OK) {
        over = sqlite3_vfs_find(cipherName.c_str());
    }
    return over != nullptr ? over->zName : nullptr;
#else
    return nullptr;
#endif
}

bool LogHoldsFrames(const std::string& logPath) {
    // The header's magic number, big-endian: 0x377f0682 or 0x377f0683.
    const std::string header = FirstBytes(logPath, kLogHeaderBytes);
    if (header.size() < static_cast<std::size_t>(kLogHeaderBytes)) return false;
    // Plain char may be signed: 0x82 would then read as -126 and never equal 130, so the bytes are
    // compared unsigned.
    const auto byte = [&header](std::size_t i) { return static_cast<unsigned char>(header[i]); };
    return byte(0) == 0x37 && byte(1) == 0x7f && byte(2) == 0x06 && (byte(3) == 0x82 || byte(3) == 0x83);
}

}  // namespace tevo::config

// Takes the path of the repository file, not of its log: "a.db" looks at "a.db-wal", the name
// SQLite gives the log.
TEVO_CONFIGFILE_API bool ConfigLogHoldsFrames(const std::string& path) {
    return tevo::config::LogHoldsFrames(path + "-wal");
}
