// bench_memory: the peak memory of opening a repository file and listing all
// its error records, against the size of the file.
//
//   bench_memory STORE RECORDS
//
// STORE is "ours", "peer" or "baseline" (the plain SQLite schema); RECORDS
// names the cached dataset, which `tevo_bench --prepare-only` makes. The file
// is copied to the work folder first (so that the cached one is never
// opened), then opened and listed.
// Prints one JSON object: the file's size, the records listed, the resident
// set before opening and its peak after the listing (kibibytes, from
// getrusage), and the seconds the opening and listing took.
#include <sys/resource.h>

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

long MaxResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kibibytes on Linux
}

int Usage() {
    std::fprintf(stderr, "usage: bench_memory ours|peer|baseline RECORDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using tevo::bench::StoreKind;
    if (argc != 3) return Usage();
    const std::string storeName = argv[1];
    StoreKind kind;
    if (storeName == "ours")
        kind = StoreKind::kOurs;
    else if (storeName == "peer")
        kind = StoreKind::kPeer;
    else if (storeName == "baseline")
        kind = StoreKind::kBaseline;
    else
        return Usage();
    char* end = nullptr;
    const unsigned long long records = std::strtoull(argv[2], &end, 10);
    if (*end != '\0' || records == 0) return Usage();

    const std::string cached = tevo::bench::CachedPath(kind, records);
    std::error_code ec;
    if (!fs::is_regular_file(cached, ec)) {
        std::fprintf(stderr, "bench_memory: %s is missing; run tevo_bench --prepare-only first\n", cached.c_str());
        return 1;
    }
    std::string copyError;
    const std::string path = tevo::bench::WorkingCopy(cached, "memory-", copyError);
    if (path.empty()) {
        std::fprintf(stderr, "bench_memory: %s\n", copyError.c_str());
        return 1;
    }
    const auto fileBytes = fs::file_size(path, ec);

    const long before = MaxResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    long rc = 0;
    std::size_t listed = 0;
    long peak = 0;
    {
        std::string error;
        std::unique_ptr<tevo::bench::Records> opened = tevo::bench::OpenRecords(kind, path, error);
        if (!opened) {
            std::fprintf(stderr, "bench_memory: %s\n", error.c_str());
            return 1;
        }
        std::vector<_TEVOREPOSITORY_INFO> list;
        rc = opened->ListAll(list);
        listed = list.size();
        peak = MaxResidentKiB();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tevo::bench::RemoveStoreFile(path);
    if (rc != 0) {
        std::fprintf(stderr, "bench_memory: GetRepositoryInfo returned %ld (%s)\n", rc, ConfigResultText(rc));
        return 1;
    }
    std::printf(
        "{\"store\": \"%s\", \"records\": %llu, \"file_bytes\": %llu, \"listed\": %zu, "
        "\"before_rss_kib\": %ld, \"peak_rss_kib\": %ld, \"seconds\": %.3f}\n",
        storeName.c_str(), records, static_cast<unsigned long long>(fileBytes), listed, before, peak, seconds);
    return 0;
}
