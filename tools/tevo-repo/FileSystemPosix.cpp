/*
 * Answers the tool's questions about files, the process and the terminal with POSIX calls. Paths
 * go to the system as the bytes they are, with no conversion. Putting a finished file in place
 * takes two steps, a rename and then a sync of the folder that holds the new name.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FileSystem.h"

namespace tevo::tool {

namespace {

// Makes a rename in the folder of `path` durable.
void SyncFolderOf(const std::string& path) {
    // "/data/kb.json" gives "/data"; a bare "kb.json" has an empty parent, which stands for the
    // current folder and is opened as ".".
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened by now, so a folder that cannot be opened is passed over and
    // the move still counts as done.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

File OpenFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::uintmax_t FileSize(const std::string& path) {
    // With an error code the call does not throw; a file that cannot be measured gives 0, the same
    // as an empty one.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

bool OthersMayRead(const std::string& path) {
    struct stat info {};
    // Each permission bit of the group or of others counts, not just reading: 0640 and 0610 give
    // true, 0600 gives false. A file that cannot be examined gives false too.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::string MoveIntoPlace(const std::string& from, const std::string& to) {
    // The rename replaces an existing target in one step, but only within one file system. An
    // empty result means success.
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    SyncFolderOf(to);
    return std::string();
}

// A rename changes what the name refers to; whoever has the old file open keeps reading the old
// content.
bool CanReplaceOpenFile() { return true; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tevo::tool
