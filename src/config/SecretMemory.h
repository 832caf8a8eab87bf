// Memory for secrets (keys, passphrases): blocks of whole pages of their own,
// locked in memory where the system allows it so that they are never written
// to swap, wiped by a write that the compiler may not drop, and a process
// that holds one kept out of core dumps where the system has a switch for it.
// One implementation file per platform.
#ifndef TEVO_CONFIG_SECRETMEMORY_H
#define TEVO_CONFIG_SECRETMEMORY_H

#include <cstddef>

namespace tevo::config {

// A block of at least `size` bytes (whole pages) for secret bytes, locked in
// memory where the system allows (best effort: a lock refused, say under
// RLIMIT_MEMLOCK, leaves the block unlocked). Returns the block and puts its
// usable size in `capacity`; nullptr when no memory can be had.
void* AllocateSecretBlock(std::size_t size, std::size_t& capacity);

// Wipes and gives back a block of AllocateSecretBlock with its `capacity`.
void ReleaseSecretBlock(void* block, std::size_t capacity);

// Overwrites `size` bytes at `bytes` with zeros; the write is kept by the
// compiler even when the memory is never read again.
void WipeBytes(void* bytes, std::size_t size);

// Makes the process not dumpable, so that no core dump shows what it holds
// (Linux: PR_SET_DUMPABLE 0; nothing where the system has no such switch).
// It stays so for the rest of the process: the records read under a key stay
// in memory after the key is given back.
void KeepOutOfCoreDumps();

}  // namespace tevo::config

#endif
