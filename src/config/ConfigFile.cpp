#include "ConfigFile.h"

#include <utility>

#include "config/Cipher.h"
#include "config/SqliteStore.h"

class CConfigFile::Impl : public tevo::config::SqliteStore {};

CConfigFile::CConfigFile() : m_impl(std::make_unique<Impl>()) {}

CConfigFile::~CConfigFile() = default;

void CConfigFile::Initialize(std::string path) { m_impl->Bind(path, std::string()); }

void CConfigFile::BindWithKey(std::string path, std::string key) {
    m_impl->Bind(path, key);
    tevo::config::WipeKey(key);
}

long CConfigFile::ReadString(std::string section, std::string key, std::string defaultValue,
                             std::string& value) {
    const long rc = m_impl->ReadString(section, key, value);
    if (rc != CONFIG_OK) value = std::move(defaultValue);
    return rc;
}

int CConfigFile::ReadInteger(std::string section, std::string key, int defaultValue) {
    int value = defaultValue;
    m_impl->ReadInteger(section, key, value);
    return value;
}

long CConfigFile::WriteString(std::string section, std::string key, std::string value) {
    return m_impl->WriteString(section, key, value);
}

long CConfigFile::WriteInteger(std::string section, std::string key, int value) {
    return m_impl->WriteString(section, key, std::to_string(value));
}

long CConfigFile::ReadSection(std::string section, std::vector<std::string>& keys) {
    return m_impl->ReadSection(section, keys);
}

long CConfigFile::ReadSections(std::vector<std::string>& sections) { return m_impl->ReadSections(sections); }

long CConfigFile::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    return m_impl->ReadSectionValues(section, values);
}

long CConfigFile::EraseSection(std::string section) { return m_impl->EraseSection(section); }

long CConfigFile::DeleteKey(std::string section, std::string key) { return m_impl->DeleteKey(section, key); }

bool CConfigFile::ValueExists(std::string section, std::string key) {
    bool exists = false;
    m_impl->ValueExists(section, key, exists);
    return exists;
}

bool CConfigFile::SectionExists(std::string section) {
    bool exists = false;
    m_impl->SectionExists(section, exists);
    return exists;
}

long CConfigFile::UpdateFile() { return m_impl->UpdateFile(); }

long CConfigFile::BeginTransaction(bool write) { return m_impl->BeginTransaction(write); }

long CConfigFile::EndTransaction(bool commit) { return m_impl->EndTransaction(commit); }

long CConfigFile::Status() const { return m_impl->Status(); }

const std::string& CConfigFile::Path() const { return m_impl->Path(); }

void CConfigFile::SetBusyTimeout(int milliseconds) { m_impl->SetBusyTimeout(milliseconds); }

void CConfigFile::SetCacheBudget(std::size_t bytes) { m_impl->SetCacheBudget(bytes); }

void CConfigFile::Disable(long result) { m_impl->Disable(m_impl->Path(), result); }
