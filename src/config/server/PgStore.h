// PgStore.h - the store's server engine: sections of keys with byte-string
// values in the schema tevo_repository of a PostgreSQL database
// (PgSchema.h), with the file engine's operations and results.
//
// Transactions: the outermost BeginTransaction opens a REPEATABLE READ
// transaction on the server (READ ONLY for reads); a write transaction first
// locks the change counter's table, so that writers follow one another and
// each sees what the one before it committed, and checks that the schema is
// still ours (another tool may have changed it). Every committing write
// raises the counter; each transaction reads it once, and a change drops
// what the store holds in memory. A lone call that meets a serialization
// failure or a deadlock is tried again within the busy timeout; inside a
// host's transaction it reports CONFIG_BUSY. A lost connection fails the
// call with CONFIG_IO_ERROR (what the transaction did is gone with it) and
// the next call connects again; a connection found gone at the start of a
// transaction, before anything was done in it, is made again at once.
#ifndef TEVO_CONFIG_SERVER_PGSTORE_H
#define TEVO_CONFIG_SERVER_PGSTORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ConfigResult.h"
#include "config/StoreEngine.h"
#include "config/server/PgConnection.h"
#include "config/server/PgSectionCache.h"

namespace tevo::config {

class PgStore : public StoreEngine {
public:
    PgStore() = default;
    ~PgStore() override;

    // Binds to the database at the URI `path` (libpq's form); a key is
    // refused with CONFIG_UNSUPPORTED. Connects and looks at the schema;
    // writes nothing.
    void Bind(const std::string& path, const std::string& key) override;
    void Disable(const std::string& path, long result) override;
    void SetBusyTimeout(int milliseconds) override;
    void SetCacheBudget(std::size_t bytes) override { m_cache.SetBudget(bytes); }
    // About how many bytes the cache holds (for tests).
    std::size_t CacheBytes() const { return m_cache.Bytes(); }
    // The round trips to the server so far, connecting not counted (for tests).
    std::uint64_t RoundTrips() const { return m_conn.RoundTrips(); }

    long Status() const override;
    // The cause noted by the store, else what the server or libpq said of
    // the call's first failure (the URI's passwords taken out).
    std::string Cause(long result) const override;
    void ForgetCause() override;
    // The URI without its password.
    const std::string& Path() const override { return m_shownPath; }

    long ReadString(const std::string& section, const std::string& key, std::string& value) override;
    long WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    long ReadSection(const std::string& section, std::vector<std::string>& keys) override;
    long ReadSectionPage(const std::string& section, ConfigSectionCursor& cursor, std::size_t limit,
                         std::vector<std::string>& keys) override;
    long ReadKeyRange(const std::string& section, const std::string& from, const std::string& to, std::size_t limit,
                      std::vector<std::string>& keys) override;
    long ReadSectionEntries(const std::string& section,
                            std::vector<std::pair<std::string, std::string>>& entries) override;
    long ReadSections(std::vector<std::string>& sections) override;
    long ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections) override;
    long ReadSectionValues(const std::string& section, std::vector<std::string>& values) override;
    long EraseSection(const std::string& section) override;
    long DeleteKey(const std::string& section, const std::string& key) override;
    long ValueExists(const std::string& section, const std::string& key, bool& exists) override;
    long SectionExists(const std::string& section, bool& exists) override;
    // Nothing to fold on a server: CONFIG_OK for a store of ours,
    // CONFIG_NOT_FOUND while the schema does not exist yet.
    long UpdateFile() override;
    // The store on a server keeps no change count (its counter tells this
    // store's connections when to drop their caches, and is not promised to
    // callers): CONFIG_UNSUPPORTED, without failing the transaction around
    // the call; the failure every call reports when the store is unusable.
    long ReadChangeCount(std::int64_t& count) override;

    long BeginTransaction(bool write) override;
    long EndTransaction(bool commit) override;

private:
    enum class State {
        Unbound,   // Initialize never called
        Disabled,  // every call reports m_disabled
        Unknown,   // the schema not looked at on this connection yet
        Missing,   // no schema of ours yet: an empty store
        Ready,     // a schema of ours
    };
    enum class Mode { kRead, kWrite, kErase };

    // Runs `body` as one call: a scope inside the open transaction, or a
    // transaction of its own, tried again after a serialization failure
    // while the busy timeout lasts.
    long Run(Mode mode, const std::function<long()>& body);
    long Begin(bool write, bool create);
    // Opens the server transaction of the outermost scope.
    long BeginOnServer(bool write, bool create);
    long RollbackOnServer();
    // Makes the schema in a transaction of its own, unless another host has
    // just made it; then the store is Ready (or Disabled if it is foreign).
    long CreateSchema();
    // A failure of a statement: the connection may be gone with the
    // transaction, and what the cache holds may not be the store.
    long Failed(long rc);
    // The section `name`, from memory or the server; a miss just after the
    // last one loads the sections that follow too (LoadWindowAfter).
    long Section(const std::string& name, PgSection*& section);
    // Loads the sections after the one with id `id`, in first-write order,
    // as many as about fit the budget (at most 256), keeping those held.
    long LoadWindowAfter(std::int64_t id);
    void Reset();

    std::string m_uri;        // for connecting only
    std::string m_shownPath;  // without the password
    State m_state = State::Unbound;
    long m_disabled = CONFIG_OK;
    long m_openFailure = CONFIG_OK;
    int m_busyTimeoutMs = 5000;
    bool m_timeoutPending = true;  // the busy timeout is still to be given to the server
    PgConnection m_conn;
    PgSectionCache m_cache;
    std::int64_t m_clock = -1;         // the change counter the cache stands for
    std::int64_t m_lastLoadedId = -1;  // the id of the section loaded last, to tell a walk

    // The open transaction.
    int m_depth = 0;
    bool m_write = false;
    bool m_inServer = false;
    bool m_rollbackOnly = false;
    bool m_touched = false;    // this transaction wrote: its commit raises the counter
    bool m_retryable = false;  // the failure was a serialization failure or deadlock
    long m_failure = CONFIG_OK;
};

}  // namespace tevo::config

#endif
