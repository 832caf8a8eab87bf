#include "ConfigFile.h"
#include "config/IntegerText.h"

#include <memory>
#include <optional>
#include <utility>

#include "config/ServerUri.h"
#include "config/sqlite/SqliteStore.h"
#if defined(TEVO_POSTGRESQL)
#include "config/server/PgStore.h"
#endif

// The engine of the bound store, picked by its path at each bind: a
// postgresql:// or postgres:// URI is a database on a server, anything else a
// file. The busy timeout and the cache budget carry over to the next engine.
class CConfigFile::Impl {
public:
    Impl() : m_engine(std::make_unique<tevo::config::SqliteStore>()) {}

    // The engine, for one call: the cause noted for the call before goes.
    tevo::config::StoreEngine& Engine() {
        m_engine->ForgetCause();
        return *m_engine;
    }

    // Takes the result of the call just made on Engine() and hands it back,
    // keeping its cause for LastFailure().
    long Done(long result) {
        if (!ConfigFailed(result)) {
            m_lastFailure.clear();
            return result;
        }
        m_lastFailure = m_engine->Cause(result);
        // The first failure inside a transaction is the one its end reports.
        if (m_depth > 0 && !ConfigFailed(m_scopeFailure)) {
            m_scopeFailure = result;
            m_scopeCause = m_lastFailure;
        }
        return result;
    }

    // Done, for a result that does not fail the enclosing transaction: its
    // end tells the cause of the failure that does, if any.
    long Told(long result) {
        m_lastFailure = m_engine->Cause(result);
        return result;
    }

    long Begin(bool write) {
        const long result = Engine().BeginTransaction(write);
        ++m_depth;  // counted as open also when it failed
        return Done(result);
    }

    long End(bool commit) {
        const long result = Engine().EndTransaction(commit);
        const long scopeFailure = m_scopeFailure;
        const std::string scopeCause = m_scopeCause;
        if (m_depth > 0) --m_depth;
        if (m_depth == 0) {
            m_scopeFailure = CONFIG_OK;
            m_scopeCause.clear();
        }
        Done(result);
        if (m_lastFailure.empty() && result == scopeFailure) m_lastFailure = scopeCause;
        return result;
    }

    const std::string& LastFailure() const { return m_lastFailure; }

    void Bind(const std::string& path, const std::string& key) {
        m_depth = 0;
        m_scopeFailure = CONFIG_OK;
        m_scopeCause.clear();
        BindEngine(path, key);
        const long status = m_engine->Status();
        m_lastFailure = ConfigFailed(status) ? m_engine->Cause(status) : std::string();
    }

    void Disable(long result) {
        m_engine->ForgetCauses();
        m_engine->Disable(m_engine->Path(), result);
        m_lastFailure.clear();
    }

    long Status() { return Done(Engine().Status()); }

    const std::string& Path() const { return m_engine->Path(); }

    void SetBusyTimeout(int milliseconds) {
        m_busyTimeoutMs = milliseconds;
        m_engine->SetBusyTimeout(milliseconds);
    }

    void SetCacheBudget(std::size_t bytes) {
        m_cacheBudget = bytes;
        m_engine->SetCacheBudget(bytes);
    }

private:
    void BindEngine(const std::string& path, const std::string& key) {
        m_engine->ForgetCauses();
        if (!ConfigIsServerUri(path)) {
            Use(std::make_unique<tevo::config::SqliteStore>(), m_server);
            m_server = false;
            m_engine->Bind(path, key);
            return;
        }
#if defined(TEVO_POSTGRESQL)
        Use(std::make_unique<tevo::config::PgStore>(), !m_server);
        m_server = true;
        m_engine->Bind(path, key);
#else
        // A build without the server engine: every call says so, and the
        // path is shown without its password.
        Use(std::make_unique<tevo::config::SqliteStore>(), m_server);
        m_server = false;
        m_engine->Disable(ConfigRedactedUri(path), CONFIG_UNSUPPORTED);
#endif
    }

    // Puts `engine` in place of the one bound when `change` (the path is of
    // the other kind), with the settings given so far.
    void Use(std::unique_ptr<tevo::config::StoreEngine> engine, bool change) {
        if (!change) return;
        m_engine = std::move(engine);
        if (m_busyTimeoutMs) m_engine->SetBusyTimeout(*m_busyTimeoutMs);
        if (m_cacheBudget) m_engine->SetCacheBudget(*m_cacheBudget);
    }

    std::unique_ptr<tevo::config::StoreEngine> m_engine;
    bool m_server = false;
    std::optional<int> m_busyTimeoutMs;
    std::optional<std::size_t> m_cacheBudget;
    std::string m_lastFailure;        // the cause of the last call's failure
    int m_depth = 0;                  // transactions begun and not ended
    long m_scopeFailure = CONFIG_OK;  // the first failure in the open transaction
    std::string m_scopeCause;         // and its cause
};

CConfigFile::CConfigFile() : m_impl(std::make_unique<Impl>()) {}

CConfigFile::~CConfigFile() = default;

void CConfigFile::Initialize(std::string path) { m_impl->Bind(path, std::string()); }

void CConfigFile::BindWithKey(std::string path, std::string key) { BindWithKey(std::move(path), CSecret(key)); }

void CConfigFile::BindWithKey(std::string path, const CSecret& key) {
    // The engines take the key as a string: a short-lived copy, wiped here.
    std::string text(key.Data(), key.Size());
    m_impl->Bind(path, text);
    WipeSecret(text);
}

long CConfigFile::ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) {
    const long rc = m_impl->Done(m_impl->Engine().ReadString(section, key, value));
    if (rc != CONFIG_OK) value = std::move(defaultValue);
    return rc;
}

int CConfigFile::ReadInteger(std::string section, std::string key, int defaultValue) {
    int value = defaultValue;
    m_impl->Done(m_impl->Engine().ReadInteger(section, key, value));
    return value;
}

long CConfigFile::WriteString(std::string section, std::string key, std::string value) {
    return m_impl->Done(m_impl->Engine().WriteString(section, key, value));
}

long CConfigFile::WriteInteger(std::string section, std::string key, int value) {
    return m_impl->Done(m_impl->Engine().WriteString(section, key, std::to_string(value)));
}

long CConfigFile::ReadSection(std::string section, std::vector<std::string>& keys) {
    return m_impl->Done(m_impl->Engine().ReadSection(section, keys));
}

long CConfigFile::ReadSectionPage(std::string section, ConfigSectionCursor& cursor, std::size_t limit,
                                  std::vector<std::string>& keys) {
    return m_impl->Done(m_impl->Engine().ReadSectionPage(section, cursor, limit == 0 ? 1 : limit, keys));
}

long CConfigFile::ReadKeyRange(std::string section, std::string from, std::string to, std::size_t limit,
                               std::vector<std::string>& keys) {
    return m_impl->Done(m_impl->Engine().ReadKeyRange(section, from, to, limit == 0 ? 1 : limit, keys));
}

bool ConfigParseInteger(const std::string& text, int& value) { return tevo::config::ParseInteger(text, value); }

long CConfigFile::ReadSectionEntries(std::string section, std::vector<std::pair<std::string, std::string>>& entries) {
    return m_impl->Done(m_impl->Engine().ReadSectionEntries(section, entries));
}

long CConfigFile::ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries) {
    return m_impl->Done(m_impl->Engine().ViewSectionEntries(section, entries));
}

long CConfigFile::ReadSections(std::vector<std::string>& sections) {
    return m_impl->Done(m_impl->Engine().ReadSections(sections));
}

long CConfigFile::ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections) {
    return m_impl->Done(m_impl->Engine().ReadSectionsPage(cursor, limit == 0 ? 1 : limit, sections));
}

long CConfigFile::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    return m_impl->Done(m_impl->Engine().ReadSectionValues(section, values));
}

long CConfigFile::EraseSection(std::string section) { return m_impl->Done(m_impl->Engine().EraseSection(section)); }

long CConfigFile::DeleteKey(std::string section, std::string key) {
    return m_impl->Done(m_impl->Engine().DeleteKey(section, key));
}

bool CConfigFile::ValueExists(std::string section, std::string key) {
    bool exists = false;
    m_impl->Done(m_impl->Engine().ValueExists(section, key, exists));
    return exists;
}

bool CConfigFile::SectionExists(std::string section) {
    bool exists = false;
    m_impl->Done(m_impl->Engine().SectionExists(section, exists));
    return exists;
}

long CConfigFile::UpdateFile() { return m_impl->Done(m_impl->Engine().UpdateFile()); }

long CConfigFile::ReadChangeCount(std::int64_t& count) {
    const long result = m_impl->Engine().ReadChangeCount(count);
    // A store that keeps no count says so without failing the transaction
    // around the call (the engine leaves it alone): the caller goes on
    // without a count.
    return result == CONFIG_UNSUPPORTED ? m_impl->Told(result) : m_impl->Done(result);
}

long CConfigFile::BeginTransaction(bool write) { return m_impl->Begin(write); }

long CConfigFile::EndTransaction(bool commit) { return m_impl->End(commit); }

long CConfigFile::Status() const { return m_impl->Status(); }

const std::string& CConfigFile::Path() const { return m_impl->Path(); }

void CConfigFile::SetBusyTimeout(int milliseconds) { m_impl->SetBusyTimeout(milliseconds); }

void CConfigFile::SetCacheBudget(std::size_t bytes) { m_impl->SetCacheBudget(bytes); }

std::string CConfigFile::LastFailure() const { return m_impl->LastFailure(); }

void CConfigFile::Disable(long result) { m_impl->Disable(result); }
