// The repository object: its store, copying and binding to a file.
#include "TEVORepository.h"

#include <cstdlib>
#include <utility>

CTEVORepository::CTEVORepository() : m_pConfigFile(std::make_shared<CCryptConfigFile>()) {}

CTEVORepository::CTEVORepository(std::unique_ptr<CCryptConfigFile> store)
    : m_pConfigFile(store ? std::shared_ptr<CCryptConfigFile>(std::move(store))
                          : std::make_shared<CCryptConfigFile>()) {}

// Copies share one store through the shared count; the store goes with the
// last of them.
CTEVORepository::CTEVORepository(const CTEVORepository& other) = default;

CTEVORepository& CTEVORepository::operator=(const CTEVORepository& other) = default;

CTEVORepository::~CTEVORepository() = default;

void CTEVORepository::Initialize(std::string path) {
    m_strRepositoryFile = std::move(path);
    // The file's key is a setting: the first line of the file that
    // TEVO_REPOSITORY_KEY_FILE names; without it, the empty key of a plain
    // file. A key file that cannot be read gives no key, and then the file
    // is not opened at all rather than opened in the clear.
    CSecret key;
    const char* keyFile = std::getenv(kKeyFileVariable);
    if (keyFile != nullptr && *keyFile != '\0') {
        const long read = ReadKeyFile(keyFile, key);
        if (read != CONFIG_OK) {
            m_pConfigFile->Refuse(m_strRepositoryFile, CONFIG_KEY);
            return;
        }
    }
    // Through the store's own Initialize, which a host's store may replace:
    // the key as a string, wiped once the store has it.
    std::string text(key.Data(), key.Size());
    m_pConfigFile->Initialize(m_strRepositoryFile, text);
    WipeSecret(text);
}
