// The repository object: its store, copying and binding to a file.
#include "TEVORepository.h"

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
    m_pConfigFile->Initialize(m_strRepositoryFile, std::string());
}
