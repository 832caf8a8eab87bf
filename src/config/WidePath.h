// UTF-8 paths as the wide strings that Windows calls take.
#ifndef TEVO_CONFIG_WIDEPATH_H
#define TEVO_CONFIG_WIDEPATH_H

#include <optional>
#include <string>

namespace tevo::config {

// `utf8` as UTF-16; nullopt when it is not valid UTF-8 (no such path can
// exist, and no lossy conversion may name another file).
std::optional<std::wstring> WidePath(const std::string& utf8);

}  // namespace tevo::config

#endif
