/*
 * Answers questions about a path with stat and access, which follow symbolic links, so a link is
 * described by its target; only FirstBytes opens the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/sqlite/FileStamp.h"

namespace tevo::config {

PathKind KindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means a parent is no folder, so nothing can exist below it; other errors, such
        // as EACCES, do not prove absence.
        return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kUnknown;
    }
    return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kFile;
}

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Widened before scaling: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::string FirstBytes(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes(size, '\0');
    const ssize_t read = ::pread(fd, bytes.data(), size, 0);
    ::close(fd);
    // A failed read returns -1 and must give an empty string, not a huge size.
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

}  // namespace tevo::config
