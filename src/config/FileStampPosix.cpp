/*
 * Asks stat and access about a path; both follow symbolic links, so the answers concern the
 * target.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/FileStamp.h"

namespace tevo::config {

PathKind KindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is no directory, so nothing can exist there; an
        // error such as EACCES leaves the question open.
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
    // One count of nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace tevo::config
