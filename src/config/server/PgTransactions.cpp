// The server engine's transactions: each call's own or the caller's, begun
// on the server with its snapshot and the clock's lock, the schema made by
// the first write, and the commit or rollback that ends them.
#include "config/server/PgStore.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "config/ServerUri.h"
#include "config/server/PgSchema.h"

namespace tevo::config {

namespace {

constexpr const char* kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr const char* kBeginWrite = "BEGIN ISOLATION LEVEL REPEATABLE READ";
// Taken right after kBeginWrite, before the transaction's first query, so
// that its snapshot is taken once the writer before it has committed.
constexpr const char* kLockClock = "LOCK TABLE tevo_repository.clock IN EXCLUSIVE MODE";
constexpr const char* kBeginCreate = "BEGIN ISOLATION LEVEL READ COMMITTED";
// One number for every host that makes the schema: "tevorepo".
constexpr const char* kCreateLock = "SELECT pg_advisory_xact_lock(8387231632566726255)";
constexpr const char* kSetLockTimeout = "SELECT set_config('lock_timeout', $1, false)";
constexpr const char* kReadClock = "SELECT next FROM tevo_repository.clock WHERE id = 1";
constexpr const char* kRaiseClock = "UPDATE tevo_repository.clock SET next = next + 1 WHERE id = 1 RETURNING next";

bool SchemaGone(const std::string& state) { return state == "42P01" || state == "3F000"; }

}  // namespace

long PgStore::RollbackOnServer() {
    long rc = CONFIG_OK;
    // Behind the writes still under way, in the same round trip.
    if (m_conn.Connected()) rc = m_conn.Pipeline({"ROLLBACK"});
    m_inServer = false;
    return rc;
}

long PgStore::Run(Mode mode, const std::function<long()>& body) {
    const bool lone = m_depth == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_busyTimeoutMs);
    std::minstd_rand jitter(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
    for (;;) {
        const long begin = Begin(mode != Mode::kRead, mode == Mode::kWrite);
        const long rc = ConfigFailed(begin) ? begin : body();
        if (ConfigFailed(rc) && m_failure == CONFIG_OK) m_failure = rc;
        // A write's refusal may come only with the commit.
        const long end = EndTransaction(!ConfigFailed(rc));
        const bool retry = lone && m_retryable;
        if (retry && std::chrono::steady_clock::now() < deadline) {
            // Another host's transaction came first: this one changed
            // nothing, and runs again on what that one committed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % 20));
            continue;
        }
        if (ConfigFailed(rc)) return rc;
        if (ConfigFailed(end)) return end;
        return rc;
    }
}

long PgStore::Begin(bool write, bool create) {
    if (m_depth++ > 0) {
        // A read transaction promised no writes.
        if (write && !m_write && m_failure == CONFIG_OK) {
            NoteCause("a write inside a read transaction");
            m_failure = CONFIG_UNSUPPORTED;
        }
        return m_failure;
    }
    m_failure = CONFIG_OK;
    m_rollbackOnly = m_touched = m_retryable = false;
    m_write = write;
    long rc = CONFIG_OK;
    if (m_state == State::Unbound) {
        rc = CONFIG_NOT_INITIALIZED;
    } else if (m_state == State::Disabled) {
        rc = m_disabled;
    } else {
        rc = BeginOnServer(write, create);
    }
    if (ConfigFailed(rc) && m_failure == CONFIG_OK) m_failure = rc;
    return m_state == State::Disabled ? m_disabled : rc;
}

long PgStore::BeginOnServer(bool write, bool create) {
    // A few rounds at most: the schema may come or go between them.
    bool reconnected = false;
    for (int round = 0; round < 4; ++round) {
        const bool wasConnected = m_conn.Connected();
        if (!wasConnected) {
            m_state = State::Unknown;
            m_cache.Clear();
            m_clock = -1;
            m_timeoutPending = true;
            m_openFailure = m_conn.Connect(m_uri);
            if (m_openFailure != CONFIG_OK) {
                // Status() reports this until a call connects.
                NoteCause(m_shownPath + ": " + WithoutPasswords(m_conn.FailureText(), m_uri));
                KeepCauseForStatus();
                return m_openFailure;
            }
        }
        if (m_timeoutPending) {
            // The server waits for a lock as long as the store's callers do
            // (0 would mean for ever there).
            const std::string timeout = std::to_string(m_busyTimeoutMs > 0 ? m_busyTimeoutMs : 1) + "ms";
            long rc = m_conn.Query(kSetLockTimeout, {Text(timeout)});
            if (rc != CONFIG_OK) {
                Failed(rc);
                // A connection that went while it was idle (a server
                // restarted since the last call): nothing was done yet, so
                // this call connects again at once, once.
                if (wasConnected && !m_conn.Connected() && !reconnected) {
                    reconnected = true;
                    continue;
                }
                return rc;
            }
            m_timeoutPending = false;
        }
        const bool locked = write && m_state == State::Ready;
        // On a schema known to be ours, a transaction opens, takes its lock
        // and reads the counter in one round trip.
        const bool quick = !write && m_state == State::Ready;
        PgResult answers[3];
        PgResult& clock = answers[locked ? 2 : 1];
        long rc = locked  ? m_conn.Pipeline({kBeginWrite, kLockClock, kPgCheckedClockSql}, answers)
                  : quick ? m_conn.Pipeline({kBeginRead, kReadClock}, answers)
                          : m_conn.Exec(write ? kBeginWrite : kBeginRead);
        if (rc != CONFIG_OK) {
            const std::string state = m_conn.LastState();
            Failed(rc);
            RollbackOnServer();
            if (SchemaGone(state)) {
                m_state = State::Unknown;
                continue;
            }
            if (wasConnected && !m_conn.Connected() && !reconnected) {
                reconnected = true;
                continue;
            }
            return rc;
        }
        m_inServer = true;
        if (m_state != State::Ready) {
            PgSchemaState schema = PgSchemaState::Missing;
            rc = ClassifySchema(m_conn, schema);
            if (rc == CONFIG_FORMAT) {
                // Not ours: never written, until the next Initialize.
                Disable(m_uri, CONFIG_FORMAT);
                return CONFIG_FORMAT;
            }
            if (rc != CONFIG_OK) return Failed(rc);
            if (schema == PgSchemaState::Ours) {
                m_state = State::Ready;
                if (write) {
                    // The snapshot was taken before the lock: begin again.
                    RollbackOnServer();
                    continue;
                }
            } else {
                m_state = State::Missing;
                if (!write || !create) return CONFIG_OK;  // an empty store
                RollbackOnServer();
                if (rc = CreateSchema(); rc != CONFIG_OK) return rc;
                continue;
            }
        }
        if (!quick && !locked) rc = m_conn.Query(write ? kPgCheckedClockSql : kReadClock, {}, &clock);
        if (rc != CONFIG_OK) {
            const std::string state = m_conn.LastState();
            Failed(rc);
            if (SchemaGone(state)) {
                RollbackOnServer();
                m_state = State::Unknown;
                continue;
            }
            return rc;
        }
        if (Pq().PQntuples(clock.get()) != 1 || (write && !StillOurs(clock.get()))) {
            // Made foreign since it was classified: never written.
            RollbackOnServer();
            Disable(m_uri, CONFIG_FORMAT);
            return CONFIG_FORMAT;
        }
        const std::int64_t now = BigintAt(clock.get(), 0, 0);
        if (now != m_clock) {
            // Another host has committed since the cache was filled.
            m_cache.Clear();
            m_clock = now;
        }
        return CONFIG_OK;
    }
    return CONFIG_BUSY;
}

long PgStore::CreateSchema() {
    long rc = m_conn.Exec(kBeginCreate);
    if (rc != CONFIG_OK) return Failed(rc);
    m_inServer = true;
    // Hosts that make the schema at once follow one another; each looks
    // again once it holds the lock.
    PgSchemaState schema = PgSchemaState::Missing;
    if (rc = m_conn.Exec(kCreateLock); rc == CONFIG_OK) rc = ClassifySchema(m_conn, schema);
    if (rc == CONFIG_FORMAT) {
        Disable(m_uri, CONFIG_FORMAT);
        return CONFIG_FORMAT;
    }
    if (rc == CONFIG_OK && schema == PgSchemaState::Missing) rc = m_conn.Exec(kPgSchemaSql);
    if (rc == CONFIG_OK) rc = m_conn.Exec("COMMIT");
    if (rc != CONFIG_OK) {
        Failed(rc);
        RollbackOnServer();
        return rc;
    }
    m_inServer = false;
    m_state = State::Ready;
    return CONFIG_OK;
}

long PgStore::EndTransaction(bool commit) {
    if (m_depth == 0) return CONFIG_OK;
    if (!commit) m_rollbackOnly = true;
    if (--m_depth > 0) return m_failure;
    if (m_inServer) {
        bool committed = false;
        if (!m_write) {
            // Nothing to keep or lose: the answer is not waited for.
            m_conn.CommitLater();
            m_inServer = false;
        } else if (m_failure == CONFIG_OK && !m_rollbackOnly) {
            // A transaction that wrote raises the counter as it commits, in
            // the same round trip (it holds the counter's lock throughout).
            PgResult raised[2];
            const long rc = m_touched ? m_conn.Pipeline({kRaiseClock, "COMMIT"}, raised) : m_conn.Exec("COMMIT");
            if (rc == CONFIG_OK) {
                committed = true;
                m_inServer = false;
                // What the cache now stands for: this transaction's counter
                // (unknown, so checked again, if no row came back).
                if (m_touched) m_clock = Pq().PQntuples(raised[0].get()) == 1 ? BigintAt(raised[0].get(), 0, 0) : -1;
            } else {
                m_failure = Failed(rc);
            }
        }
        if (m_inServer) RollbackOnServer();
        // A write rolled back: the cache may hold what the server does not.
        if (!committed && m_write) m_cache.Clear();
    }
    const long result = m_failure;
    m_failure = CONFIG_OK;
    m_write = m_rollbackOnly = m_touched = false;
    if (result == CONFIG_FORMAT && m_state != State::Disabled) Disable(m_shownPath, CONFIG_FORMAT);
    return result;
}

long PgStore::BeginTransaction(bool write) { return Begin(write, write); }

}  // namespace tevo::config
