#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/FolderLock.h"

namespace tevo::tool {

namespace {

// A write lock on the whole of `fd`'s file, without waiting. fcntl locks
// belong to the process: a forked child does not hold them.
bool LockWhole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool FolderLock::Create(const std::string& path, std::string& error) {
    Release();
    // Made and locked under a name that TakeAbandoned never looks at, then
    // renamed: under `path` the file is held from its first instant.
    const std::string making = path + ".new";
    const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!LockWhole(fd) || std::rename(making.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(making.c_str());
        ::close(fd);
        return false;
    }
    m_path = path;
    m_fd = fd;
    return true;
}

LockClaim FolderLock::TakeAbandoned(const std::string& path) {
    Release();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? LockClaim::kMissing : LockClaim::kHeld;
    if (!LockWhole(fd)) {
        ::close(fd);
        return LockClaim::kHeld;
    }
    m_path = path;
    m_fd = fd;
    return LockClaim::kTaken;
}

bool FolderLock::Holds() const { return m_fd >= 0; }

void FolderLock::RemoveAndRelease() {
    if (m_fd < 0) return;
    ::unlink(m_path.c_str());
    Release();
}

void FolderLock::Release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

}  // namespace tevo::tool
