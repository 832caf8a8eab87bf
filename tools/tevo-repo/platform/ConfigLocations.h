// ConfigLocations.h - where the tool's configuration files lie on this
// platform (ConfigLocationsPosix.cpp, ConfigLocationsWindows.cpp). Paths are
// UTF-8.
#ifndef TEVO_TOOL_PLATFORM_CONFIGLOCATIONS_H
#define TEVO_TOOL_PLATFORM_CONFIGLOCATIONS_H

#include <optional>
#include <string>

namespace tevo::tool {

// The user's own configuration file of the tool: POSIX
// $XDG_CONFIG_HOME/tevo-repo/config ($XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config); Windows tevo-repo\config in the user's
// roaming application-data folder (%APPDATA%). nullopt when the folder
// cannot be had (POSIX: HOME unset or empty and no usable XDG_CONFIG_HOME).
std::optional<std::string> UserConfigFile();

// The configuration file for every user of the machine: POSIX
// /etc/tevo-repo/config; Windows tevo-repo\config in the machine's
// application-data folder (%PROGRAMDATA%). nullopt when the folder cannot be
// had.
std::optional<std::string> SystemConfigFile();

}  // namespace tevo::tool

#endif
