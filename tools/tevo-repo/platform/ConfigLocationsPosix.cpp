#include <cstdlib>

#include "platform/ConfigLocations.h"

namespace tevo::tool {

namespace {

constexpr const char* kConfigName = "/tevo-repo/config";

// The value of the environment variable `name`, nullopt when it is unset or
// empty.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> UserConfigFile() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory
    // rules say.
    if (const std::optional<std::string> home = Variable("XDG_CONFIG_HOME"); home && home->front() == '/')
        return *home + kConfigName;
    if (const std::optional<std::string> home = Variable("HOME")) return *home + "/.config" + kConfigName;
    return std::nullopt;
}

std::optional<std::string> SystemConfigFile() { return std::string("/etc") + kConfigName; }

}  // namespace tevo::tool
