// One record operation as one transaction of the store.
#ifndef TEVO_REPOSITORY_OPERATIONSCOPE_H
#define TEVO_REPOSITORY_OPERATIONSCOPE_H

#include "ConfigFile.h"

namespace tevo::repository {

// Opens a scope on the store for the life of one operation: a write
// transaction for an operation that writes, a read transaction for one that
// only reads. It remembers the first failure (2 and above) of the calls it is
// shown; the store itself remembers the failures of the calls that return a
// bool or an int. Finish() commits when nothing failed and rolls back
// otherwise; a scope left without Finish() (an exception) rolls back.
class OperationScope {
public:
    enum class Mode { kRead, kWrite };

    OperationScope(CConfigFile& store, Mode mode);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // Remembers `result` if it is the first failure; returns it unchanged.
    long Check(long result);

    // True once a call in the scope is known to have failed.
    bool Failed() const { return m_failure != CONFIG_OK; }

    // Ends the scope. Returns the first failure seen, by this scope or by the
    // store's transaction (a failed commit included), or else `result`.
    long Finish(long result);

private:
    CConfigFile& m_store;
    long m_failure = CONFIG_OK;
    bool m_finished = false;
};

}  // namespace tevo::repository

#endif
