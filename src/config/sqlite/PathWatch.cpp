/*
 * Reads the environment on each call; an unset or differently spelled value forces nothing.
 */
#include "config/sqlite/PathWatch.h"

#include <cstdlib>
#include <cstring>

namespace tevo::config {

bool PathCheckForced() {
    const char* setting = std::getenv("TEVO_REPOSITORY_PATH_CHECK");
    return setting != nullptr && std::strcmp(setting, "stat") == 0;
}

}  // namespace tevo::config
