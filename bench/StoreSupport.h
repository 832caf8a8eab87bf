// StoreSupport.h - what the benchmarks' two comparison stores share with each
// other: the bookkeeping of nested transactions (depth, first failure, rollback mark) so
// that both report the same result codes as our store in and out of a
// transaction.
#ifndef TEVO_BENCH_STORESUPPORT_H
#define TEVO_BENCH_STORESUPPORT_H

#include <string>

#include "ConfigFile.h"

namespace tevo::bench {

inline bool IsStoreFailure(long result) { return result >= CONFIG_NOT_INITIALIZED; }

// Nesting of BeginTransaction/EndTransaction. The store asks Blocked() before
// each call, reports each call's result through Note(), and commits or rolls
// back when End() says the outermost scope closed.
class TransactionState {
public:
    // What End() asks the store to do.
    enum class Outcome { kNested, kCommit, kRollback };

    bool Open() const { return m_depth > 0; }

    // Opens a scope. `status` is the store's own state (CONFIG_OK when it is
    // usable); a failure there fails the whole transaction. A write scope
    // inside a read transaction fails it with CONFIG_UNSUPPORTED, as in our
    // store. Returns the transaction's failure so far.
    long Begin(long status, bool write) {
        if (m_depth++ > 0) {
            if (write && !m_write && m_failure == CONFIG_OK) m_failure = CONFIG_UNSUPPORTED;
            return m_failure;
        }
        m_failure = IsStoreFailure(status) ? status : CONFIG_OK;
        m_rollbackOnly = false;
        m_write = write;
        return m_failure;
    }

    // The failure that keeps a call inside the open transaction from running,
    // else CONFIG_OK.
    long Blocked() const { return m_depth > 0 ? m_failure : CONFIG_OK; }

    // The same for a call that writes: inside a read transaction it fails the
    // transaction with CONFIG_UNSUPPORTED.
    long WriteBlocked() {
        if (m_depth > 0 && !m_write && m_failure == CONFIG_OK) m_failure = CONFIG_UNSUPPORTED;
        return Blocked();
    }

    // Remembers the first failure inside the transaction; returns `result`.
    long Note(long result) {
        if (m_depth > 0 && IsStoreFailure(result) && m_failure == CONFIG_OK) m_failure = result;
        return result;
    }

    // Closes the innermost scope and says what the store must do.
    Outcome End(bool commit) {
        if (m_depth == 0) return Outcome::kNested;
        if (!commit) m_rollbackOnly = true;
        if (--m_depth > 0) return Outcome::kNested;
        return m_failure == CONFIG_OK && !m_rollbackOnly ? Outcome::kCommit : Outcome::kRollback;
    }

    // The result of the EndTransaction that just ran: the first failure of
    // the transaction, or of the commit (`commitResult`), else CONFIG_OK.
    // Resets the state once the outermost scope has closed.
    long Result(long commitResult = CONFIG_OK) {
        if (m_failure == CONFIG_OK && IsStoreFailure(commitResult)) m_failure = commitResult;
        const long result = m_failure;
        if (m_depth == 0) {
            m_failure = CONFIG_OK;
            m_rollbackOnly = false;
        }
        return result;
    }

    // Forgets every open scope (a new Initialize).
    void Reset() {
        m_depth = 0;
        m_failure = CONFIG_OK;
        m_rollbackOnly = false;
    }

private:
    int m_depth = 0;
    long m_failure = CONFIG_OK;
    bool m_rollbackOnly = false;
    bool m_write = false;  // the outermost scope was opened to write
};

}  // namespace tevo::bench

#endif
