/*
 * Gives secrets whole pages straight from mmap rather than from the heap, and wipes them before
 * they go back. The caller must keep the granted capacity, because release wipes, unlocks and
 * unmaps exactly that many bytes.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "config/SecretMemory.h"

namespace tevo::config {

namespace {

std::size_t PageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

void* AllocateSecretBlock(std::size_t size, std::size_t& capacity) {
    const std::size_t page = PageSize();
    if (size == 0) size = 1;
    // Keeps the rounding below from wrapping around to a small block. With pages of 4096 bytes,
    // 5000 becomes 9095 / 4096 * 4096 = 8192.
    if (size > static_cast<std::size_t>(-1) - page) return nullptr;
    capacity = (size + page - 1) / page * page;
    void* block = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Each secret has pages of its own, so that unlocking one never unlocks
    // another's; a refused lock only means the pages may be swapped.
    ::mlock(block, capacity);
    return block;
}

void ReleaseSecretBlock(void* block, std::size_t capacity) {
    if (block == nullptr) return;
    // Wiped while still locked, so that the secret cannot be swapped out in between.
    WipeBytes(block, capacity);
    ::munlock(block, capacity);
    ::munmap(block, capacity);
}

void WipeBytes(void* bytes, std::size_t size) {
    if (bytes == nullptr || size == 0) return;
#if defined(__GLIBC__)
    ::explicit_bzero(bytes, size);
#else
    // Volatile writes count as visible effects, so the compiler has to keep them.
    volatile unsigned char* out = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) out[i] = 0;
#endif
}

void KeepOutOfCoreDumps() {
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace tevo::config
