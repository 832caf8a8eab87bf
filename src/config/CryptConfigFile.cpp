#include "ConfigFile.h"

#include <utility>

CCryptConfigFile::CCryptConfigFile() = default;

CCryptConfigFile::~CCryptConfigFile() = default;

void CCryptConfigFile::Initialize(std::string path, std::string key) {
    BindWithKey(std::move(path), std::move(key));
}

void CCryptConfigFile::Refuse(std::string path, long result) {
    BindWithKey(std::move(path), std::string());
    Disable(ConfigFailed(result) ? result : CONFIG_IO_ERROR);
}
