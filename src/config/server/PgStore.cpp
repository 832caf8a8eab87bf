#include "config/server/PgStore.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "config/IntegerText.h"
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
// Section $1 with its id, and how many sections (up to 4) lie between the
// one of id $2 and it in first-write order.
constexpr const char* kLoadSection =
    "WITH s AS (SELECT t.id, (SELECT count(*) FROM (SELECT 1 FROM tevo_repository.sections b"
    " WHERE b.id > $2::bigint AND b.id < t.id LIMIT 4) x) AS between"
    " FROM tevo_repository.sections t WHERE t.name = $1)"
    " SELECT e.key, e.value, s.id, s.between FROM s JOIN tevo_repository.entries e ON e.section = s.id"
    " ORDER BY e.seq";
// The sections that follow section $1 in first-write order (the order of
// their ids, which are handed out as they are made), at most $2 of them.
constexpr const char* kLoadWindow =
    "SELECT s.name, e.key, e.value, s.id FROM (SELECT id, name FROM tevo_repository.sections"
    " WHERE id > $1::bigint ORDER BY id LIMIT $2::bigint) s"
    " JOIN tevo_repository.entries e ON e.section = s.id ORDER BY s.id, e.seq";
// A miss with fewer sections than this (kLoadSection counts up to 4)
// between the last section loaded and it reads the sections that follow
// with it, as a caller walking them in order (a listing) will want.
constexpr std::int64_t kWalkingDistance = 4;
constexpr std::size_t kWindowBytes = 8 * 1024;  // a section's size, about, to size windows by
constexpr std::int64_t kMaxWindow = 256;
constexpr const char* kListSections = "SELECT name FROM tevo_repository.sections ORDER BY seq";
// The section's row is made with its first key, and only then, so that its
// id and order number are taken only by sections made (and follow one
// another closely); the main statement does not see the row the CTE
// inserts, so its id comes from the CTE then.
constexpr const char* kWriteEntry =
    "WITH found AS (SELECT id FROM tevo_repository.sections WHERE name = $1),"
    " made AS (INSERT INTO tevo_repository.sections (name) SELECT $1 WHERE NOT EXISTS (SELECT 1 FROM found)"
    " ON CONFLICT (name) DO NOTHING RETURNING id),"
    " target AS (SELECT id FROM found UNION ALL SELECT id FROM made)"
    " INSERT INTO tevo_repository.entries (section, key, value) SELECT id, $2, $3 FROM target"
    " ON CONFLICT (section, key) DO UPDATE SET value = EXCLUDED.value";
constexpr const char* kDeleteEntry =
    "DELETE FROM tevo_repository.entries e USING tevo_repository.sections s"
    " WHERE e.section = s.id AND s.name = $1 AND e.key = $2 RETURNING e.section";
// A section exists while it holds a key.
constexpr const char* kDropEmptySection =
    "DELETE FROM tevo_repository.sections s WHERE s.name = $1"
    " AND NOT EXISTS (SELECT 1 FROM tevo_repository.entries e WHERE e.section = s.id)";
constexpr const char* kDeleteSection = "DELETE FROM tevo_repository.sections WHERE name = $1 RETURNING id";

// The largest value a BYTEA field holds.
constexpr std::size_t kMaxValueBytes = (std::size_t{1} << 30) - 1;

bool SchemaGone(const std::string& state) { return state == "42P01" || state == "3F000"; }

}  // namespace

PgStore::~PgStore() { Reset(); }

void PgStore::Reset() {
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
        if (PQntuples(clock.get()) != 1 || (write && !StillOurs(clock.get()))) {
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
                if (m_touched) m_clock = PQntuples(raised[0].get()) == 1 ? BigintAt(raised[0].get(), 0, 0) : -1;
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

long PgStore::Section(const std::string& name, PgSection*& section) {
    section = m_cache.Find(name);
    if (section) return CONFIG_OK;
    PgResult rows;
    const std::string last = std::to_string(m_lastLoadedId);
    if (long rc = m_conn.Query(kLoadSection, {Bytes(name), Text(last)}, &rows); rc != CONFIG_OK) return Failed(rc);
    PgSection loaded;
    const int count = PQntuples(rows.get());
    for (int row = 0; row < count; ++row) loaded.Append(BytesAt(rows.get(), row, 0), BytesAt(rows.get(), row, 1));
    const std::int64_t id = count > 0 ? BigintAt(rows.get(), 0, 2) : -1;
    if (id >= 0) {
        const bool walking =
            m_lastLoadedId >= 0 && id > m_lastLoadedId && BigintAt(rows.get(), 0, 3) < kWalkingDistance;
        m_lastLoadedId = id;
        if (walking) {
            if (long rc = LoadWindowAfter(id); rc != CONFIG_OK) return rc;
        }
    }
    // Held last, so that making room for it lets others go, never this one.
    section = &m_cache.Put(name, std::move(loaded));
    return CONFIG_OK;
}

long PgStore::LoadWindowAfter(std::int64_t id) {
    const auto fitting = static_cast<std::int64_t>(m_cache.Budget() / kWindowBytes);
    const std::int64_t size = std::max<std::int64_t>(1, std::min(kMaxWindow, fitting));
    PgResult rows;
    const std::string after = std::to_string(id);
    const std::string limit = std::to_string(size);
    if (long rc = m_conn.Query(kLoadWindow, {Text(after), Text(limit)}, &rows); rc != CONFIG_OK) return Failed(rc);
    const int count = PQntuples(rows.get());
    for (int row = 0; row < count;) {
        std::string name = BytesAt(rows.get(), row, 0);
        const std::int64_t sectionId = BigintAt(rows.get(), row, 3);
        PgSection loaded;
        for (; row < count && BigintAt(rows.get(), row, 3) == sectionId; ++row) {
            loaded.Append(BytesAt(rows.get(), row, 1), BytesAt(rows.get(), row, 2));
        }
        m_lastLoadedId = sectionId;
        // What is held already stays as it is: the same, in this snapshot.
        if (!m_cache.Find(name)) m_cache.Put(name, std::move(loaded));
    }
    return CONFIG_OK;
}

long PgStore::ReadString(const std::string& section, const std::string& key, std::string& value) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        const auto* entry = held->Find(key);
        if (!entry) return CONFIG_NOT_FOUND;
        value = entry->second;
        return CONFIG_OK;
    });
}

long PgStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (section.size() > kMaxValueBytes || key.size() > kMaxValueBytes || value.size() > kMaxValueBytes) {
        return Run(Mode::kRead, [] { return CONFIG_UNSUPPORTED; });
    }
    return Run(Mode::kWrite, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_IO_ERROR;
        // Not waited for: a refusal fails the transaction at its next
        // round trip, at the latest at its commit.
        if (long rc = m_conn.Send(kWriteEntry, {Bytes(section), Bytes(key), Bytes(value)}); rc != CONFIG_OK) {
            return Failed(rc);
        }
        m_touched = true;
        if (PgSection* held = m_cache.Find(section)) {
            held->Set(key, value);
            m_cache.Resized(section);
        }
        return CONFIG_OK;
    });
}

long PgStore::ReadSection(const std::string& section, std::vector<std::string>& keys) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        if (!held->Present()) return CONFIG_NOT_FOUND;
        for (const auto& entry : held->Entries()) keys.push_back(entry.first);
        return CONFIG_OK;
    });
}

long PgStore::ReadSections(std::vector<std::string>& sections) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgResult rows;
        if (long rc = m_conn.Query(kListSections, {}, &rows); rc != CONFIG_OK) return Failed(rc);
        const int count = PQntuples(rows.get());
        for (int row = 0; row < count; ++row) sections.push_back(BytesAt(rows.get(), row, 0));
        return CONFIG_OK;
    });
}

long PgStore::ReadSectionValues(const std::string& section, std::vector<std::string>& values) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        if (!held->Present()) return CONFIG_NOT_FOUND;
        for (const auto& [key, value] : held->Entries()) values.push_back(key + "=" + value);
        return CONFIG_OK;
    });
}

long PgStore::EraseSection(const std::string& section) {
    return Run(Mode::kErase, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        if (PgSection* held = m_cache.Find(section)) {
            // What this transaction sees of it is held: the answer is known,
            // and the removal is not waited for.
            if (!held->Present()) return CONFIG_NOT_FOUND;
            if (long rc = m_conn.Send(kDeleteSection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
            m_cache.Put(section, PgSection{});
            m_touched = true;
            return CONFIG_OK;
        }
        PgResult rows;
        if (long rc = m_conn.Query(kDeleteSection, {Bytes(section)}, &rows); rc != CONFIG_OK) return Failed(rc);
        if (PQntuples(rows.get()) == 0) return CONFIG_NOT_FOUND;
        m_touched = true;
        m_cache.Put(section, PgSection{});
        return CONFIG_OK;
    });
}

long PgStore::DeleteKey(const std::string& section, const std::string& key) {
    return Run(Mode::kErase, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        if (PgSection* held = m_cache.Find(section)) {
            // As in EraseSection: known, and not waited for.
            if (!held->Remove(key)) return CONFIG_NOT_FOUND;
            const bool emptied = !held->Present();
            m_cache.Resized(section);
            if (long rc = m_conn.Send(kDeleteEntry, {Bytes(section), Bytes(key)}); rc != CONFIG_OK) return Failed(rc);
            if (emptied) {
                if (long rc = m_conn.Send(kDropEmptySection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
            }
            m_touched = true;
            return CONFIG_OK;
        }
        PgResult rows;
        if (long rc = m_conn.Query(kDeleteEntry, {Bytes(section), Bytes(key)}, &rows); rc != CONFIG_OK) {
            return Failed(rc);
        }
        if (PQntuples(rows.get()) == 0) return CONFIG_NOT_FOUND;
        if (long rc = m_conn.Query(kDropEmptySection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
        m_touched = true;
        if (PgSection* held = m_cache.Find(section)) {
            held->Remove(key);
            m_cache.Resized(section);
        }
        return CONFIG_OK;
    });
}

long PgStore::ValueExists(const std::string& section, const std::string& key, bool& exists) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        exists = held->Find(key) != nullptr;
        return CONFIG_OK;
    });
}

long PgStore::SectionExists(const std::string& section, bool& exists) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        exists = held->Present();
        return CONFIG_OK;
    });
}

long PgStore::UpdateFile() {
    return Run(Mode::kRead, [&]() -> long { return m_state == State::Ready ? CONFIG_OK : CONFIG_NOT_FOUND; });
}

}  // namespace tevo::config
