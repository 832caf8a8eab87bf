#include "cli/SeenNames.h"

#include <random>

#include "cli/Failure.h"
#include "index/PostingLists.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {
// The store holds the batches written and is read only for names that the
// filter may have seen: it needs little cache. The repository's store has
// the larger part of the command's memory.
constexpr std::size_t kCacheBudget = std::size_t{1} << 20;
}  // namespace

SeenNames::SeenNames(const Limits& limits) : m_limits(limits), m_filter(limits.filterBitsLog2), m_batch(limits.groups) {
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
    const std::uint32_t group = NameFilter::Spread(name) % m_limits.groups;
    if (m_filter.Add(name)) {
        if (std::optional<std::string> earlier = Find(name, group)) return earlier;
    }
    std::string& packed = m_batch[group];
    const std::size_t before = packed.size();
    AppendVarint(packed, name.size());
    packed += name;
    AppendVarint(packed, place.size());
    packed += place;
    m_batchBytes += packed.size() - before;
    if (m_batchBytes >= m_limits.batchBytes) WriteBatch();
    return std::nullopt;
}

std::optional<std::string> SeenNames::Search(std::string_view packed, const std::string& name) const {
    std::size_t at = 0;
    while (at < packed.size()) {
        std::uint64_t size = 0;
        if (!ReadVarint(packed, at, size) || size > packed.size() - at) break;
        const std::string_view noted = packed.substr(at, static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        if (!ReadVarint(packed, at, size) || size > packed.size() - at) break;
        if (noted == name) return std::string(packed.substr(at, static_cast<std::size_t>(size)));
        at += static_cast<std::size_t>(size);
    }
    if (at == packed.size()) return std::nullopt;
    throw Failure(kExitStoreFailure, "the import's temporary file " + m_path + " is damaged");
}

std::optional<std::string> SeenNames::Find(const std::string& name, std::uint32_t group) {
    if (std::optional<std::string> earlier = Search(m_batch[group], name)) return earlier;
    const std::string key = GroupKey(group);
    std::string packed;
    for (std::size_t batch = 0; batch < m_batches; ++batch) {
        const long found = m_store->ReadString(std::to_string(batch), key, std::string(), packed);
        if (found == CONFIG_NOT_FOUND) continue;
        Check(found, "read");
        if (std::optional<std::string> earlier = Search(packed, name)) return earlier;
    }
    return std::nullopt;
}

void SeenNames::WriteBatch() {
    const std::string section = std::to_string(m_batches);
    for (std::uint32_t group = 0; group < m_limits.groups; ++group) {
        std::string& packed = m_batch[group];
        if (packed.empty()) continue;
        Check(m_store->WriteString(section, GroupKey(group), packed), "write");
        packed.clear();
    }
    m_batchBytes = 0;
    ++m_batches;
}

std::string SeenNames::GroupKey(std::uint32_t group) {
    constexpr const char* kDigits = "0123456789abcdef";
    std::string key(8, '0');
    for (std::size_t i = 8; i-- > 0; group >>= 4) key[i] = kDigits[group & 0xF];
    return key;
}

void SeenNames::Check(long result, const char* doing) const {
    if (result == CONFIG_OK || result == CONFIG_NOT_FOUND) return;
    const std::string cause = m_store->LastFailure();
    throw Failure(kExitStoreFailure, std::string("cannot ") + doing + " the import's temporary file " + m_path +
                                         (cause.empty() ? "" : ": " + cause));
}

}  // namespace tevo::tool
