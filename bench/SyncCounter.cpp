#include "SyncCounter.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<std::uint64_t> g_syncs{0};

std::atomic<bool> g_countLog{false};
std::atomic<std::uint64_t> g_logBytes{0};

using SyncFunction = int (*)(int);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Counts `written` bytes when counting is on and `fd` is a write-ahead log.
void CountWrite(int fd, ssize_t written) {
    if (written <= 0 || !g_countLog.load(std::memory_order_relaxed)) return;
    char link[32];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, name, sizeof name - 1);
    constexpr const char kSuffix[] = "-wal";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    if (length >= static_cast<ssize_t>(kSuffixLength) &&
        std::memcmp(name + length - kSuffixLength, kSuffix, kSuffixLength) == 0) {
        g_logBytes.fetch_add(static_cast<std::uint64_t>(written), std::memory_order_relaxed);
    }
}

}  // namespace

namespace tevo::bench {

std::uint64_t DurableSyncs() { return g_syncs.load(std::memory_order_relaxed); }

void CountLogWrites(bool on) { g_countLog.store(on, std::memory_order_relaxed); }

std::uint64_t LogBytesWritten() { return g_logBytes.load(std::memory_order_relaxed); }

}  // namespace tevo::bench

// The executable exports these (ENABLE_EXPORTS, default visibility against
// the project's hidden default), so the shared libraries'
// calls land here before they reach the C library.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static const SyncFunction next = Next<SyncFunction>("fsync");
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    static const SyncFunction next = Next<SyncFunction>("fdatasync");
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}

// SQLite writes its files with pwrite (pwrite64 where off_t is 32 bits).
extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const PwriteFunction next = Next<PwriteFunction>("pwrite");
    const ssize_t written = next(fd, data, size, offset);
    CountWrite(fd, written);
    return written;
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* data, size_t size,
                                                                   off_t offset) {
    static const PwriteFunction next = Next<PwriteFunction>("pwrite64");
    const ssize_t written = next(fd, data, size, offset);
    CountWrite(fd, written);
    return written;
}
