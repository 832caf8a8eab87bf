#include "SyncCounter.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> g_syncs{0};

using SyncFunction = int (*)(int);

SyncFunction Next(const char* name) {
    return reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace tevo::bench {

std::uint64_t DurableSyncs() { return g_syncs.load(std::memory_order_relaxed); }

}  // namespace tevo::bench

// The executable exports these (ENABLE_EXPORTS, default visibility against
// the project's hidden default), so the shared libraries'
// calls land here before they reach the C library.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static const SyncFunction next = Next("fsync");
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    static const SyncFunction next = Next("fdatasync");
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
