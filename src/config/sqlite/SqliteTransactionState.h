// SqliteTransactionState.h - the bookkeeping of the store's open transaction: how deep
// the scopes nest, the first failure, and the deferred read.
//
// Deferred reads: a read transaction that begins when nobody has committed
// since the cache was last checked (the log index header is as it was) takes
// no SQL transaction at first; it reads from memory. It opens one only when
// it needs the file (a section not held). By then another connection may
// have committed, so the transaction remembers which sections it has read
// from memory (up to kServedListed of them): once the SQL transaction has
// begun and the data version shows a commit, each of them is read again and
// must hold what was served, or the transaction fails with CONFIG_BUSY
// rather than mix two states of the file. A transaction that read more, or
// with every section in memory (a listing, which has no miss), is not listed
// ("unlisted"): should it need the file after a commit, it fails the same way.
#ifndef TEVO_CONFIG_SQLITE_SQLITETRANSACTIONSTATE_H
#define TEVO_CONFIG_SQLITE_SQLITETRANSACTIONSTATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ConfigResult.h"

namespace tevo::config {

// How many sections a deferred read transaction lists as read from memory.
constexpr std::size_t kServedListed = 8;

struct TransactionState {
    int depth = 0;               // nesting of BeginTransaction
    bool write = false;          // the outermost scope was opened to write
    bool inSql = false;          // an SQL transaction is open
    bool rollbackOnly = false;   // some scope ended without commit
    long failure = CONFIG_OK;    // first failure inside the transaction
    bool createdLayout = false;  // the transaction laid the file out
    bool upgraded = false;       // the transaction upgraded the file's format
    // sqlite3_total_changes64 when the change count was last brought up to
    // date in this transaction (or when it began)
    std::int64_t changesCounted = 0;

    bool deferred = false;            // reading from memory, no SQL transaction yet
    std::vector<std::string> served;  // sections the deferred transaction read from memory
    bool servedUnlisted = false;      // and others beyond that list

    // Notes that the deferred transaction served `name` from memory;
    // `everythingHeld` when the cache holds every section of the file.
    void NoteServed(const std::string& name, bool everythingHeld);

    // Ends the deferred part of the transaction.
    void EndDeferred() {
        deferred = false;
        served.clear();
        servedUnlisted = false;
    }

    // Forgets the whole transaction.
    void Reset() { *this = TransactionState(); }
};

}  // namespace tevo::config

#endif
