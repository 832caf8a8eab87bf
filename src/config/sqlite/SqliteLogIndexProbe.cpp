#include "config/sqlite/SqliteLogIndexProbe.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "ConfigResult.h"
#include "config/sqlite/SqliteStatements.h"

namespace tevo::config {

namespace {

constexpr std::size_t kIsInit = 12;  // nonzero once the index is built
constexpr std::size_t kMaxFrame = 16;
constexpr std::size_t kPages = 20;
constexpr std::size_t kChecksum = 40;

std::uint32_t WordAt(const LogHeader& header, std::size_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, header.data() + offset, sizeof word);  // the machine's byte order
    return word;
}

}  // namespace

std::uint32_t FramesOf(const LogHeader& header) { return WordAt(header, kMaxFrame); }

std::uint32_t PagesOf(const LogHeader& header) { return WordAt(header, kPages); }

volatile unsigned char* LogIndexProbe::Map(sqlite3* db) {
    if (db == nullptr) return nullptr;
    if (m_kind == Kind::kUnknown) {
        // Only a file in WAL mode has a log index in shared memory. While the
        // connection is open on such a file, nobody can take it out of WAL
        // mode, so one look per connection is enough.
        m_kind = Kind::kNone;
        std::string mode;
        if (QueryValue(db, "PRAGMA journal_mode", mode) == CONFIG_OK && mode == "wal") m_kind = Kind::kShared;
    }
    if (m_kind != Kind::kShared) return nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr) {
        return nullptr;
    }
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK) return nullptr;
    return static_cast<volatile unsigned char*>(region);
}

namespace {

// The header of the index mapped at `bytes`. A writer rewrites the second
// copy, then the first. Read in the other order, two equal copies are a
// header that no writer was rewriting.
std::optional<LogHeader> HeaderAt(const volatile unsigned char* bytes) {
    LogHeader header;
    LogHeader second;
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = bytes[header.size() + i];
    if (header != second || header[kIsInit] == 0) return std::nullopt;
    return header;
}

}  // namespace

std::optional<LogHeader> LogIndexProbe::Read(sqlite3* db) {
    const volatile unsigned char* bytes = Map(db);
    if (bytes == nullptr) return std::nullopt;
    return HeaderAt(bytes);
}

bool LogIndexProbe::ClearPages(sqlite3* db) {
    volatile unsigned char* bytes = Map(db);
    if (bytes == nullptr) return false;
    const std::optional<LogHeader> read = HeaderAt(bytes);
    if (!read || FramesOf(*read) != 0 || PagesOf(*read) == 0) return false;
    LogHeader header = *read;
    std::memset(header.data() + kPages, 0, sizeof(std::uint32_t));
    std::uint32_t sum1 = 0;
    std::uint32_t sum2 = 0;
    for (std::size_t offset = 0; offset < kChecksum; offset += 2 * sizeof(std::uint32_t)) {
        sum1 += WordAt(header, offset) + sum2;
        sum2 += WordAt(header, offset + sizeof(std::uint32_t)) + sum1;
    }
    std::memcpy(header.data() + kChecksum, &sum1, sizeof sum1);
    std::memcpy(header.data() + kChecksum + sizeof sum1, &sum2, sizeof sum2);
    // In the order a writer rewrites the header: the second copy, then the
    // first. A reader that meets two copies that differ tries again.
    for (std::size_t i = 0; i < header.size(); ++i) bytes[header.size() + i] = header[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < header.size(); ++i) bytes[i] = header[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
}

}  // namespace tevo::config
