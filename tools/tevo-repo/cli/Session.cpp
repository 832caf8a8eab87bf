/*
 * Opens one repository store under the key chosen for it and turns the store's result codes into
 * Failure exceptions. Both constructors settle the key first, then go through Open, which builds
 * the store, hands it to the repository object and binds it. Transaction brackets work on that
 * same store and reports through Session::Check, so a failed begin or end surfaces as the same
 * kind of exception.
 */
#include "cli/Session.h"

#include <optional>
#include <utility>

#include "ServerUri.h"
#include "cli/Failure.h"
#include "cli/Keys.h"
#include "cli/RepositoryLocation.h"
#include "platform/FileSystem.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

constexpr const char* kKeyForServer =
    "encryption is for repository files; a store on a server takes no key (--key-file, --ask-key)";

}  // namespace

Session::Session(const std::string& path, Access access) : m_path(path) {
    if (path.empty()) throw Failure(kExitUsage, "the repository file's name is empty");
    if (OnServer()) {
        if (KeyOptionGiven()) throw Failure(kExitUsage, kKeyForServer);
        Open(std::nullopt);
        return;
    }
    if (access == Access::kRead && !PathExists(path)) throw Failure(kExitUsage, MissingRepositoryText(path, Name()));
    // A missing file gets this far only for a writing command; the second argument then tells the
    // key lookup that the file is new.
    Open(KeyForRepository(path, !PathExists(path)));
}

Session::Session(const std::string& path, const std::optional<CSecret>& key) : m_path(path) {
    if (path.empty()) throw Failure(kExitUsage, "the repository file's name is empty");
    if (OnServer() && key) throw Failure(kExitUsage, kKeyForServer);
    Open(key);
}

void Session::Open(const std::optional<CSecret>& key) {
    auto store = std::make_unique<CCryptConfigFile>();
    // Taken before the move below, which leaves the local pointer empty; the repository owns the
    // store from then on.
    m_store = store.get();
    m_repository = std::make_unique<CTEVORepository>(std::move(store));
    // Bound directly rather than through the repository's Initialize, which
    // would take its key from TEVO_REPOSITORY_KEY_FILE itself: the tool has
    // decided the key (none for a server store).
    if (key) m_key = CSecret(key->Data(), key->Size());
    // Reads m_key, so the key must be stored before this call.
    BindUnderSameKey(*m_store, m_path);
    m_encrypted = !m_key.Empty();
    Check(m_store->Status());
}

void Session::BindUnderSameKey(CCryptConfigFile& other, const std::string& path) const {
    if (m_key.Empty()) {
        other.Initialize(path, std::string());
    } else {
        other.Initialize(path, m_key);
    }
}

bool Session::OnServer() const { return ConfigIsServerUri(m_path); }

std::string Session::Name() const { return Printable(ConfigRedactedUri(m_path)); }

std::string Session::Described() const { return (OnServer() ? "server store " : "repository file ") + Name(); }

void Session::Check(long result) const {
    if (!ConfigFailed(result)) return;
    std::string message = Described() + ": " + ConfigResultText(result);
    // Leaves before the store's own cause is added, so a key failure carries only the result text.
    if (result == CONFIG_KEY) throw Failure(kExitKey, message);
    if (result == CONFIG_FORMAT && !OnServer()) message += "; an encrypted file needs its key (--key-file, --ask-key)";
    // The store's own words for why, on a line of their own.
    const std::string cause = m_store->LastFailure();
    if (!cause.empty()) message += "\ntevo-repo: " + Printable(cause);
    throw Failure(kExitStoreFailure, message);
}

Transaction::Transaction(Session& session, bool write) : m_session(session) {
    const long begun = session.Store().BeginTransaction(write);
    // Set before the result is looked at, because a failed begin is still paired with an
    // EndTransaction, through Close.
    m_open = true;
    if (begun != CONFIG_OK) {
        Close(false);
        session.Check(begun);
    }
}

Transaction::~Transaction() {
    // The result is dropped, as a destructor must not throw; callers learn of failures through
    // Commit or Abandon.
    if (m_open) m_session.Store().EndTransaction(false);
}

void Transaction::Close(bool commit) {
    // Cleared first: if Check throws, the destructor must not end the transaction a second time.
    m_open = false;
    m_session.Check(m_session.Store().EndTransaction(commit));
}

}  // namespace tevo::tool
