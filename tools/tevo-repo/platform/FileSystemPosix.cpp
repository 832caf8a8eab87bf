#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

// Makes a rename in the folder of `path` durable.
void SyncFolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

File OpenFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

File CreateNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return File();
    File file(::fdopen(fd, "w+b"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::string CreatePrivateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& error,
                                       const std::string& in) {
    std::error_code ec;
    std::filesystem::path folder = in.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(in);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps makes the file with the mode 0600 and replaces the Xs.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        error = std::strerror(errno);
        return std::string();
    }
    ::close(fd);
    return pattern;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return ::fsync(::fileno(file)) == 0;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

namespace {

// A write lock on the whole of `fd`, taken without waiting.
bool LockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

bool HoldOpenFile(std::FILE* file) { return LockWhole(::fileno(file)); }

bool RemoveIfUnheld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool removed = false;
    // Removed while this process holds the lock, so that no writer takes it
    // up meanwhile; the lock goes with the descriptor.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && LockWhole(fd)) removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool OthersMayRead(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::string MoveIntoPlace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    SyncFolderOf(to);
    return std::string();
}

std::string KeepOwnerAndPermissions(const std::string& from, const std::string& to) {
    struct stat old {};
    if (::stat(from.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return std::string();
    struct stat made {};
    if (::stat(to.c_str(), &made) != 0) return std::strerror(errno);
    // The owner first: a change of owner may clear the set-user-ID and
    // set-group-ID bits, which chmod then gives back. Only what differs is
    // changed, so that a user who owns the old file needs no more rights.
    const uid_t owner = made.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    const gid_t group = made.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && ::chown(to.c_str(), owner, group) != 0)
        return std::string("cannot give the new file the owner and group of the old one (") + std::strerror(errno) +
               ")";
    if (::chmod(to.c_str(), old.st_mode & 07777) != 0)
        return std::string("cannot give the new file the permissions of the old one (") + std::strerror(errno) + ")";
    return std::string();
}

Placing MoveIntoNewPlace(const std::string& from, const std::string& to, std::string& error) {
    // A second name for the file, which link refuses to give when something
    // is at `to`: the test and the move are one step.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        SyncFolderOf(to);
        return Placing::kDone;
    }
    if (errno == EEXIST) return Placing::kTargetExists;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        error = std::strerror(errno);
        return Placing::kFailed;
    }
    // A file system without hard links (FAT, some network mounts): a test,
    // then a rename, which would replace a file made between the two.
    if (PathExists(to)) return Placing::kTargetExists;
    error = MoveIntoPlace(from, to);
    return error.empty() ? Placing::kDone : Placing::kFailed;
}

PathKind KindOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PathKind::kNothing;
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

bool FolderIsEmpty(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_empty(path, ec) && !ec;
}

std::string CreatePrivateFolderBeside(const std::string& beside, const std::string& tag, std::string& error) {
    const std::filesystem::path target(beside);
    std::filesystem::path folder = target.parent_path() / ("." + target.filename().string() + tag + "XXXXXX");
    std::string name = folder.string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        error = std::strerror(errno);
        return std::string();
    }
    return std::string(buffer.data());
}

void SetDefaultFolderPermissions(const std::string& path) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path.c_str(), 0777 & ~mask);
}

std::string CreateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return std::strerror(errno);
    return std::string();
}

std::string RenamePath(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    SyncFolderOf(to);
    SyncFolderOf(from);
    return std::string();
}

std::string RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec ? ec.message() : std::string();
}

std::string SyncTree(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return std::strerror(errno);
#if defined(__linux__)
    const bool synced = ::syncfs(folder) == 0;
#else
    ::sync();
    const bool synced = true;
#endif
    const int error = errno;
    ::close(folder);
    return synced ? std::string() : std::strerror(error);
}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

bool CanReplaceOpenFile() { return true; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tevo::tool
