// SyncCounter.h - counts the calls that make data durable (fsync and
// fdatasync) made anywhere in the process, also inside SQLite: the benchmark
// executable defines both functions itself, counts and forwards to the C
// library's. It shows how many durable commits an operation costs.
#ifndef TEVO_BENCH_SYNCCOUNTER_H
#define TEVO_BENCH_SYNCCOUNTER_H

#include <cstdint>

namespace tevo::bench {

// fsync and fdatasync calls so far.
std::uint64_t DurableSyncs();

}  // namespace tevo::bench

#endif
