#include "ConfigFile.h"

#include <utility>

CCryptConfigFile::CCryptConfigFile() = default;

CCryptConfigFile::~CCryptConfigFile() = default;

void CCryptConfigFile::Initialize(std::string path, std::string key) {
    // Taken over into locked memory and wiped here: the string was a copy.
    BindWithKey(std::move(path), CSecret(key));
}

void CCryptConfigFile::Initialize(std::string path, const CSecret& key) { BindWithKey(std::move(path), key); }

void CCryptConfigFile::Refuse(std::string path, long result) {
    BindWithKey(std::move(path), CSecret());
    Disable(ConfigFailed(result) ? result : CONFIG_IO_ERROR);
}
