/*
 * Ties the state held about a server connection to the life of that connection. Bind clears
 * everything, checks the URI and key and opens a first read transaction; Disable leaves a store
 * whose Status is a fixed result; Failed tells a lost connection from a failure worth retrying.
 * Reset serves Bind, Disable and the destructor, and leaves the URI and m_state to them.
 */
#include "config/server/PgStore.h"

#include <string>

#include "config/ServerUri.h"

namespace tevo::config {

PgStore::~PgStore() { Reset(); }

void PgStore::Reset() {
    // The rollback goes before Close, while there is still a connection to send it on.
    if (m_inServer && m_conn.Connected()) m_conn.Exec("ROLLBACK");
    m_conn.Close();
    m_cache.Clear();
    m_clock = -1;
    m_depth = 0;
    m_write = m_inServer = m_rollbackOnly = m_touched = m_retryable = false;
    m_failure = CONFIG_OK;
    m_timeoutPending = true;
}

void PgStore::Bind(const std::string& path, const std::string& key) {
    Reset();
    m_uri = path;
    m_shownPath = ConfigRedactedUri(path);
    m_disabled = CONFIG_OK;
    m_openFailure = CONFIG_OK;
    if (path.find('\0') != std::string::npos) {
        Disable(path, CONFIG_IO_ERROR);
        return;
    }
    if (!key.empty()) {
        // Encryption is the file engine's; nothing meant to be secret goes
        // to the server in the clear.
        NoteCause("a store on a server takes no key");
        Disable(path, CONFIG_UNSUPPORTED);
        return;
    }
    m_state = State::Unknown;
    // Connects and looks at the schema, as the file engine probes its file.
    Begin(false, false);
    EndTransaction(false);
}

void PgStore::Disable(const std::string& path, long result) {
    // Reset zeroes the depth, but scopes already open will still be ended one by one. The depth is
    // therefore put back, and the result becomes the open transaction's failure, set after Reset
    // because that clears it too.
    const int depth = m_depth;
    Reset();
    m_depth = depth;
    if (depth > 0) m_failure = result;
    m_uri.clear();
    m_shownPath = ConfigRedactedUri(path);
    m_state = State::Disabled;
    m_disabled = result;
    KeepCauseForStatus();
}

void PgStore::SetBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    m_timeoutPending = true;
}

long PgStore::Status() const {
    switch (m_state) {
    case State::Unbound: return CONFIG_NOT_INITIALIZED;
    case State::Disabled: return m_disabled;
    default: return m_openFailure;
    }
}

std::string PgStore::Cause(long result) const {
    std::string cause = StoreEngine::Cause(result);
    if (cause.empty() && !m_conn.FailureText().empty())
        cause = m_shownPath + ": " + WithoutPasswords(m_conn.FailureText(), m_uri);
    return cause;
}

void PgStore::ForgetCause() {
    StoreEngine::ForgetCause();
    m_conn.ForgetFailureText();
}

// Hands rc back unchanged, so that a caller can return through it. The depth stays as it is even
// when the connection is lost.
long PgStore::Failed(long rc) {
    if (!m_conn.Connected()) {
        // The connection, and the server's transaction with it, is gone.
        m_inServer = false;
        m_cache.Clear();
        m_clock = -1;
        m_state = State::Unknown;
        m_timeoutPending = true;
    } else if (Retryable(m_conn.LastState())) {
        m_retryable = true;
    }
    return rc;
}

}  // namespace tevo::config
