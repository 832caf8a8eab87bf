#include "ConfigFile.h"

#include <utility>

CCryptConfigFile::CCryptConfigFile() = default;

CCryptConfigFile::~CCryptConfigFile() = default;

void CCryptConfigFile::Initialize(std::string path, std::string key) {
    CConfigFile::Initialize(std::move(path));
    // Encryption does not exist yet. Refusing every call keeps anything meant
    // to be secret from being read or written in the clear.
    if (!key.empty()) Disable(CONFIG_UNSUPPORTED);
}
