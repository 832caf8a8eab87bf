// FuzzSupport.h - what the fuzz targets share: whole-file reads and writes,
// and a loud stop for a broken promise. Their scratch directory is a TempDir
// in memory, kept for the life of the process.
#ifndef TEVO_FUZZ_FUZZSUPPORT_H
#define TEVO_FUZZ_FUZZSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fuzz {

// Removes a database file with its log, index and journal.
inline void RemoveDatabase(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

inline bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(const std::string& promise) {
    std::fprintf(stderr, "\n*** broken promise: %s\n", promise.c_str());
    std::abort();
}

}  // namespace fuzz

#endif
