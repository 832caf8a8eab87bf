// SyncCounter.h - counts the calls that make data durable (fsync and
// fdatasync) made anywhere in the process, also inside SQLite, and, when
// asked, the bytes written into write-ahead logs (files whose name ends in
// "-wal"): the benchmark executable defines these functions itself, counts
// and forwards to the C library's. It shows how many durable commits an
// operation costs, and how much it appends to the log even where the log is
// folded into the file and emptied at every commit.
#ifndef TEVO_BENCH_SYNCCOUNTER_H
#define TEVO_BENCH_SYNCCOUNTER_H

#include <cstdint>

namespace tevo::bench {

// fsync and fdatasync calls so far.
std::uint64_t DurableSyncs();

// Starts or stops counting the bytes written into write-ahead logs (each
// write then looks up its descriptor's file name: for counter passes only).
void CountLogWrites(bool on);
// Bytes written into write-ahead logs while counting was on.
std::uint64_t LogBytesWritten();

}  // namespace tevo::bench

#endif
