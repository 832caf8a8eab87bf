// TemporaryFile.h - a file that a command writes on its way to a result and
// removes when it is done with it, whatever way the command ends.
#ifndef TEVO_TOOL_PLATFORM_TEMPORARYFILE_H
#define TEVO_TOOL_PLATFORM_TEMPORARYFILE_H

#include <string>
#include <utility>

#include "platform/FileSystem.h"

namespace tevo::tool {

// Removes the file at its path when destroyed, unless it was moved
// elsewhere or is to be kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_path.empty()) RemoveFile(m_path);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_path; }

    // The file is no longer this object's to remove (it was moved into
    // place, or is left for the user); returns its path.
    std::string Release() { return std::exchange(m_path, std::string()); }

private:
    std::string m_path;
};

}  // namespace tevo::tool

#endif
