#include "Session.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Failure.h"
#include "FileSystem.h"
#include "Keys.h"
#include "Output.h"

namespace tevo::tool {

Session::Session(const std::string& path, Access access) : m_path(path) {
    if (path.empty()) throw Failure(kExitUsage, "the repository file's name is empty");
    if (access == Access::kRead && !PathExists(path))
        throw Failure(kExitUsage, "the repository file " + Name() +
                                      " does not exist (-r FILE or TEVO_REPOSITORY names it)");
    auto store = std::make_unique<CCryptConfigFile>();
    m_store = store.get();
    m_repository = std::make_unique<CTEVORepository>(std::move(store));
    const bool creating = !PathExists(path);
    if (std::optional<std::string> key = KeyForRepository(path, creating)) {
        m_store->Initialize(path, *key);
        std::fill(key->begin(), key->end(), '\0');
    } else {
        m_repository->Initialize(path);  // no key setting: a plain file
    }
    Check(m_store->Status());
}

std::string Session::Name() const { return Printable(m_path); }

void Session::Check(long result) const {
    if (!ConfigFailed(result)) return;
    std::string message = "repository file " + Name() + ": " + ConfigResultText(result);
    if (result == CONFIG_KEY) throw Failure(kExitKey, message);
    if (result == CONFIG_FORMAT) message += "; an encrypted file needs its key (--key-file, --ask-key)";
    throw Failure(kExitStoreFailure, message);
}

Transaction::Transaction(Session& session, bool write) : m_session(session) {
    const long begun = session.Store().BeginTransaction(write);
    m_open = true;
    if (begun != CONFIG_OK) {
        Close(false);
        session.Check(begun);
    }
}

Transaction::~Transaction() {
    if (m_open) m_session.Store().EndTransaction(false);
}

void Transaction::Close(bool commit) {
    m_open = false;
    m_session.Check(m_session.Store().EndTransaction(commit));
}

}  // namespace tevo::tool
