#include "cli/SeenNames.h"

#include <random>

#include "cli/Failure.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {
// The names take little room; the repository's store has the larger part
// of the command's memory.
constexpr std::size_t kCacheBudget = std::size_t{4} << 20;
}  // namespace

SeenNames::SeenNames() {
    std::string error;
    m_path = CreatePrivateTemporaryFile("tevo-repo-import-", ".db", error);
    if (m_path.empty()) throw Failure(kExitStoreFailure, "cannot make a temporary file for the import: " + error);
    m_store = std::make_unique<CCryptConfigFile>();
    // The names are the knowledge base's own (of an encrypted repository,
    // say): the file is encrypted under a passphrase made for this import
    // and held only in this process's memory. A build without encryption
    // has no encrypted repositories to keep them from, and writes it plain.
    std::random_device random;
    CSecret passphrase;
    constexpr const char* kDigits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) passphrase.Append(kDigits[random() % 16]);
    m_store->Initialize(m_path, passphrase);
    if (m_store->Status() == CONFIG_UNSUPPORTED) m_store->Initialize(m_path);
    m_store->SetCacheBudget(kCacheBudget);
    // One transaction that is never committed: nothing of it needs to last,
    // so nothing waits for the disk.
    const long begun = m_store->BeginTransaction(true);
    m_open = true;
    Check(begun, "begin");
}

SeenNames::~SeenNames() {
    if (m_store) {
        if (m_open) m_store->EndTransaction(false);
        m_store.reset();
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) RemoveFile(m_path + suffix);
}

std::optional<std::string> SeenNames::Claim(const std::string& name, const std::string& place) {
    // One section for each name, so that the store's cache lets go of the
    // names read long ago.
    std::string earlier;
    const long found = m_store->ReadString(name, std::string(), std::string(), earlier);
    if (found == CONFIG_OK) return earlier;
    if (found != CONFIG_NOT_FOUND) Check(found, "read");
    Check(m_store->WriteString(name, std::string(), place), "write");
    return std::nullopt;
}

void SeenNames::Check(long result, const char* doing) const {
    if (result == CONFIG_OK || result == CONFIG_NOT_FOUND) return;
    const std::string cause = m_store->LastFailure();
    throw Failure(kExitStoreFailure, std::string("cannot ") + doing + " the import's temporary file " + m_path +
                                         (cause.empty() ? "" : ": " + cause));
}

}  // namespace tevo::tool
