#include "ConfigFile.h"

#include <memory>
#include <optional>
#include <utility>

#include "config/Cipher.h"
#include "config/ServerUri.h"
#include "config/SqliteStore.h"
#if defined(TEVO_POSTGRESQL)
#include "config/PgStore.h"
#endif

// The engine of the bound store, picked by its path at each bind: a
// postgresql:// or postgres:// URI is a database on a server, anything else a
// file. The busy timeout and the cache budget carry over to the next engine.
class CConfigFile::Impl {
public:
    Impl() : m_engine(std::make_unique<tevo::config::SqliteStore>()) {}

    tevo::config::StoreEngine& Engine() const { return *m_engine; }

    void Bind(const std::string& path, const std::string& key) {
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

    void SetBusyTimeout(int milliseconds) {
        m_busyTimeoutMs = milliseconds;
        m_engine->SetBusyTimeout(milliseconds);
    }

    void SetCacheBudget(std::size_t bytes) {
        m_cacheBudget = bytes;
        m_engine->SetCacheBudget(bytes);
    }

private:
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
};

CConfigFile::CConfigFile() : m_impl(std::make_unique<Impl>()) {}

CConfigFile::~CConfigFile() = default;

void CConfigFile::Initialize(std::string path) { m_impl->Bind(path, std::string()); }

void CConfigFile::BindWithKey(std::string path, std::string key) {
    m_impl->Bind(path, key);
    tevo::config::WipeKey(key);
}

long CConfigFile::ReadString(std::string section, std::string key, std::string defaultValue,
                             std::string& value) {
    const long rc = m_impl->Engine().ReadString(section, key, value);
    if (rc != CONFIG_OK) value = std::move(defaultValue);
    return rc;
}

int CConfigFile::ReadInteger(std::string section, std::string key, int defaultValue) {
    int value = defaultValue;
    m_impl->Engine().ReadInteger(section, key, value);
    return value;
}

long CConfigFile::WriteString(std::string section, std::string key, std::string value) {
    return m_impl->Engine().WriteString(section, key, value);
}

long CConfigFile::WriteInteger(std::string section, std::string key, int value) {
    return m_impl->Engine().WriteString(section, key, std::to_string(value));
}

long CConfigFile::ReadSection(std::string section, std::vector<std::string>& keys) {
    return m_impl->Engine().ReadSection(section, keys);
}

long CConfigFile::ReadSections(std::vector<std::string>& sections) { return m_impl->Engine().ReadSections(sections); }

long CConfigFile::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    return m_impl->Engine().ReadSectionValues(section, values);
}

long CConfigFile::EraseSection(std::string section) { return m_impl->Engine().EraseSection(section); }

long CConfigFile::DeleteKey(std::string section, std::string key) { return m_impl->Engine().DeleteKey(section, key); }

bool CConfigFile::ValueExists(std::string section, std::string key) {
    bool exists = false;
    m_impl->Engine().ValueExists(section, key, exists);
    return exists;
}

bool CConfigFile::SectionExists(std::string section) {
    bool exists = false;
    m_impl->Engine().SectionExists(section, exists);
    return exists;
}

long CConfigFile::UpdateFile() { return m_impl->Engine().UpdateFile(); }

long CConfigFile::BeginTransaction(bool write) { return m_impl->Engine().BeginTransaction(write); }

long CConfigFile::EndTransaction(bool commit) { return m_impl->Engine().EndTransaction(commit); }

long CConfigFile::Status() const { return m_impl->Engine().Status(); }

const std::string& CConfigFile::Path() const { return m_impl->Engine().Path(); }

void CConfigFile::SetBusyTimeout(int milliseconds) { m_impl->SetBusyTimeout(milliseconds); }

void CConfigFile::SetCacheBudget(std::size_t bytes) { m_impl->SetCacheBudget(bytes); }

void CConfigFile::Disable(long result) { m_impl->Engine().Disable(m_impl->Engine().Path(), result); }
