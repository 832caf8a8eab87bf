#include <windows.h>

#include "config/SecretMemory.h"

namespace tevo::config {

void* AllocateSecretBlock(std::size_t size, std::size_t& capacity) {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize > 0 ? info.dwPageSize : 4096;
    if (size == 0) size = 1;
    if (size > static_cast<std::size_t>(-1) - page) return nullptr;
    capacity = (size + page - 1) / page * page;
    void* block = ::VirtualAlloc(nullptr, capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr) return nullptr;
    // Each secret has pages of its own, so that unlocking one never unlocks
    // another's; a refused lock (the working set's limit) only means the
    // pages may be paged out.
    ::VirtualLock(block, capacity);
    return block;
}

void ReleaseSecretBlock(void* block, std::size_t capacity) {
    if (block == nullptr) return;
    WipeBytes(block, capacity);
    ::VirtualUnlock(block, capacity);
    ::VirtualFree(block, 0, MEM_RELEASE);
}

void WipeBytes(void* bytes, std::size_t size) {
    if (bytes == nullptr || size == 0) return;
    ::SecureZeroMemory(bytes, size);
}

// Windows has no switch of a process's own that keeps it out of crash dumps.
void KeepOutOfCoreDumps() {}

}  // namespace tevo::config
