// StoreEngine.h - what an engine of the store does: the operations that
// CConfigFile forwards, with its result codes (ConfigResult.h). The file engine
// (SqliteStore) keeps the store in a SQLite file; the server engine (PgStore)
// keeps it in a PostgreSQL database. CConfigFile picks one by the path.
#ifndef TEVO_CONFIG_STOREENGINE_H
#define TEVO_CONFIG_STOREENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ConfigFile.h"

namespace tevo::config {

class StoreEngine {
public:
    virtual ~StoreEngine() = default;
    StoreEngine() = default;
    StoreEngine(const StoreEngine&) = delete;
    StoreEngine& operator=(const StoreEngine&) = delete;

    // Lets go of whatever was bound and binds to `path`, under `key` unless
    // it is empty; writes nothing.
    virtual void Bind(const std::string& path, const std::string& key) = 0;
    // Lets go of whatever was bound and makes every call report `result`.
    virtual void Disable(const std::string& path, long result) = 0;
    virtual void SetBusyTimeout(int milliseconds) = 0;
    virtual void SetCacheBudget(std::size_t bytes) = 0;

    // CONFIG_OK for a usable store, else the code every call reports.
    virtual long Status() const = 0;
    // The path as the store shows it (never with a password in it).
    virtual const std::string& Path() const = 0;

    // As the calls of CConfigFile of the same names; a read that fails leaves
    // `value` as it was.
    virtual long ReadString(const std::string& section, const std::string& key, std::string& value) = 0;
    // The value of `key` read as ReadString does and parsed as a decimal
    // integer; CONFIG_NOT_FOUND for a value that is no integer. The same for
    // every engine.
    long ReadInteger(const std::string& section, const std::string& key, int& value);
    virtual long WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual long ReadSection(const std::string& section, std::vector<std::string>& keys) = 0;
    // As CConfigFile::ReadSectionPage; `limit` is at least 1.
    virtual long ReadSectionPage(const std::string& section, ConfigSectionCursor& cursor, std::size_t limit,
                                 std::vector<std::string>& keys) = 0;
    // As CConfigFile::ReadKeyRange; `limit` is at least 1.
    virtual long ReadKeyRange(const std::string& section, const std::string& from, const std::string& to,
                              std::size_t limit, std::vector<std::string>& keys) = 0;
    virtual long ReadSectionEntries(const std::string& section,
                                    std::vector<std::pair<std::string, std::string>>& entries) = 0;
    // As CConfigFile::ViewSectionEntries. This form reads the section with
    // ReadSectionEntries into memory of its own and gives views of that; an
    // engine may give views of what it holds already.
    virtual long ViewSectionEntries(const std::string& section, std::vector<ConfigEntryView>& entries);
    virtual long ReadSections(std::vector<std::string>& sections) = 0;
    // As CConfigFile::ReadSectionsPage; `limit` is at least 1.
    virtual long ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit,
                                  std::vector<std::string>& sections) = 0;
    virtual long ReadSectionValues(const std::string& section, std::vector<std::string>& values) = 0;
    virtual long EraseSection(const std::string& section) = 0;
    virtual long DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual long ValueExists(const std::string& section, const std::string& key, bool& exists) = 0;
    virtual long SectionExists(const std::string& section, bool& exists) = 0;
    virtual long UpdateFile() = 0;
    // As CConfigFile::ReadChangeCount; an engine that keeps no count reports
    // CONFIG_UNSUPPORTED without failing the transaction around the call.
    virtual long ReadChangeCount(std::int64_t& count) = 0;

    virtual long BeginTransaction(bool write) = 0;
    virtual long EndTransaction(bool commit) = 0;

    // Why the last call failed with `result`, in words and without a
    // password: the cause noted during the call, else, when `result` is what
    // every call reports now (Status()), the cause noted when the store came
    // to that; empty when no cause is known.
    virtual std::string Cause(long result) const;
    // Forgets the cause noted for the last call (CConfigFile does this
    // before each call).
    virtual void ForgetCause() { m_cause.clear(); }
    // Forgets also the cause kept for Status() (before a new bind).
    void ForgetCauses() {
        ForgetCause();
        m_statusCause.clear();
    }

protected:
    // Notes `cause` for this call's failure, unless one is noted already:
    // the first failure is the one that tells why.
    void NoteCause(const std::string& cause) {
        if (m_cause.empty()) m_cause = cause;
    }
    // Keeps this call's cause for the calls that report Status() from now on.
    void KeepCauseForStatus() { m_statusCause = m_cause; }

private:
    std::string m_cause;
    std::string m_statusCause;
    std::vector<std::pair<std::string, std::string>> m_viewed;  // what ViewSectionEntries gave views of
};

}  // namespace tevo::config

#endif
