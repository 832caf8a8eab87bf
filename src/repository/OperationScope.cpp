/*
 * Brackets store calls in one transaction; a failed begin counts as the first failure, so Failed()
 * can be tested before any work.
 */
#include "repository/OperationScope.h"

namespace tevo::repository {

OperationScope::OperationScope(CConfigFile& store, Mode mode) : m_store(store) {
    Check(m_store.BeginTransaction(mode == Mode::kWrite));
}

OperationScope::~OperationScope() {
    if (!m_finished) m_store.EndTransaction(false);
}

long OperationScope::Check(long result) {
    if (ConfigFailed(result) && m_failure == CONFIG_OK) m_failure = result;
    return result;
}

long OperationScope::Finish(long result) {
    // Set first, so the destructor cannot end the transaction again.
    m_finished = true;
    const long end = m_store.EndTransaction(!Failed());
    // An earlier failure outranks the rollback's own result.
    if (Failed()) return m_failure;
    if (ConfigFailed(end)) return end;
    return result;
}

}  // namespace tevo::repository
