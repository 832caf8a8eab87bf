#include "config/LogIndexProbe.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "config/Statements.h"

namespace tevo::config {

std::optional<LogHeader> LogIndexProbe::Read(sqlite3* db) {
    if (db == nullptr) return std::nullopt;
    if (m_kind == Kind::kUnknown) {
        // Only a file in WAL mode has a log index in shared memory. While the
        // connection is open on such a file, nobody can take it out of WAL
        // mode, so one look per connection is enough.
        m_kind = Kind::kNone;
        sqlite3_stmt* raw = nullptr;
        const int prepared = sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr);
        Statement stmt(raw);
        if (prepared == SQLITE_OK && sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            if (mode != nullptr && std::string(mode) == "wal") m_kind = Kind::kShared;
        }
    }
    if (m_kind != Kind::kShared) return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr) {
        return std::nullopt;
    }
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || region == nullptr) {
        return std::nullopt;
    }
    // A writer rewrites the second copy, then the first. Read in the other
    // order, two equal copies are a header that no writer was rewriting.
    const auto* bytes = static_cast<const volatile unsigned char*>(region);
    LogHeader header;
    LogHeader second;
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = bytes[header.size() + i];
    constexpr std::size_t kIsInit = 12;  // nonzero once the index is built
    if (header != second || header[kIsInit] == 0) return std::nullopt;
    return header;
}

}  // namespace tevo::config
