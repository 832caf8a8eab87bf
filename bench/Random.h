// Random.h - the benchmarks' one random generator: small and fully
// specified (SplitMix64), so that every platform and standard library makes
// the same data and the same choices.
#ifndef TEVO_BENCH_RANDOM_H
#define TEVO_BENCH_RANDOM_H

#include <cstddef>
#include <cstdint>

namespace tevo::bench {

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform enough in [low, high] for benchmark data.
    std::size_t Between(std::size_t low, std::size_t high) {
        return low + static_cast<std::size_t>(Next() % (high - low + 1));
    }
    // Uniform enough in [0, n).
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t m_state;
};

}  // namespace tevo::bench

#endif
