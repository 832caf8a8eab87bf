// bench_large_file: a large repository file right after it is opened, as a
// technician's process meets it.
//
//   bench_large_file --prepare STORE RECORDS
//   bench_large_file STORE RECORDS [LOOKUPS]
//
// STORE is "ours" or "baseline"; RECORDS names the cached dataset, which
// --prepare makes (a while for a million records) in a process of its own,
// so that the measuring process has never held more than it needs. A new
// process opens a working copy of the file (in the page cache: it was just
// copied), times the opening with its first lookup, then looks up LOOKUPS
// (default 10,000) distinct stored codes once each and times every lookup.
// Prints one JSON object: the opening, the slowest lookup, the 99th and 50th
// percentiles, and the resident set before opening (/proc/self/statm) and at
// its peak (getrusage), in kibibytes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

long MaxResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kibibytes on Linux
}

// The resident set now (the peak so far may be higher: copying the file
// passes through buffers).
long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

int Usage() {
    std::fprintf(stderr, "usage: bench_large_file [--prepare] ours|baseline RECORDS [LOOKUPS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using tevo::bench::StoreKind;
    const bool prepare = argc > 1 && std::string(argv[1]) == "--prepare";
    if (prepare) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) return Usage();
    const std::string storeName = argv[1];
    StoreKind kind;
    if (storeName == "ours")
        kind = StoreKind::kOurs;
    else if (storeName == "baseline")
        kind = StoreKind::kBaseline;
    else
        return Usage();
    char* end = nullptr;
    const unsigned long long records = std::strtoull(argv[2], &end, 10);
    if (*end != '\0' || records == 0) return Usage();
    unsigned long long lookups = 10000;
    if (argc == 4) {
        lookups = std::strtoull(argv[3], &end, 10);
        if (*end != '\0' || lookups == 0 || lookups > records) return Usage();
    }

    std::string error;
    const std::string cached = tevo::bench::CachedPath(kind, records);
    std::error_code ec;
    if (prepare) {
        if (tevo::bench::PrepareCached(kind, records, error) == 0) return 0;
        std::fprintf(stderr, "bench_large_file: %s\n", error.c_str());
        return 1;
    }
    if (!fs::is_regular_file(cached, ec)) {
        std::fprintf(stderr, "bench_large_file: %s is missing; run with --prepare first\n", cached.c_str());
        return 1;
    }
    const tevo::bench::Dataset data(records);
    // Distinct codes spread over the whole file, chosen before the opening.
    std::vector<std::string> codes;
    codes.reserve(lookups);
    const std::size_t step = records / lookups;
    for (std::size_t j = 0; j < lookups; ++j) codes.push_back(data.Code((j * step + data.Pick(j) % step) % records));

    std::string copyError;
    const std::string path = tevo::bench::WorkingCopy(cached, "large-", copyError);
    if (path.empty()) {
        std::fprintf(stderr, "bench_large_file: %s\n", copyError.c_str());
        return 1;
    }
    const auto fileBytes = fs::file_size(path, ec);

    const long before = ResidentKiB();
    std::vector<double> times;
    times.reserve(lookups);
    double opening = 0;
    long peak = 0;
    {
        const auto start = Clock::now();
        std::unique_ptr<tevo::bench::Records> opened = tevo::bench::OpenRecords(kind, path, error);
        if (!opened) {
            std::fprintf(stderr, "bench_large_file: %s\n", error.c_str());
            return 1;
        }
        _TEVOREPOSITORY_INFO info;
        if (opened->Get(data.Code(0), info) != 0) {
            std::fprintf(stderr, "bench_large_file: the first lookup failed\n");
            return 1;
        }
        opening = Seconds(start, Clock::now());
        for (const std::string& code : codes) {
            info.vecResolve.clear();
            const auto begin = Clock::now();
            const long rc = opened->Get(code, info);
            times.push_back(Seconds(begin, Clock::now()));
            if (rc != 0) {
                std::fprintf(stderr, "bench_large_file: looking %s up returned %ld\n", code.c_str(), rc);
                return 1;
            }
        }
        peak = MaxResidentKiB();
    }
    tevo::bench::RemoveStoreFile(path);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto percentile = [&sorted](double p) {
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
    };
    std::printf(
        "{\"store\": \"%s\", \"records\": %llu, \"file_bytes\": %llu, \"lookups\": %llu, "
        "\"open_first_lookup_s\": %.6f, \"max_s\": %.6f, \"p99_s\": %.6f, \"p50_s\": %.6f, "
        "\"before_rss_kib\": %ld, \"peak_rss_kib\": %ld}\n",
        storeName.c_str(), records, static_cast<unsigned long long>(fileBytes), lookups, opening, sorted.back(),
        percentile(0.99), percentile(0.5), before, peak);
    return 0;
}
