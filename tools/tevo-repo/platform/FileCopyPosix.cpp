#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileCopy.h"

namespace tevo::tool {

namespace {

// Through a buffer, with pread so that `from`'s own position stays.
bool CopyThroughBuffer(int from, std::uint64_t offset, std::uint64_t length, int to) {
    std::vector<char> buffer(std::size_t{1} << 20);
    while (length > 0) {
        const std::size_t want = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;  // shorter than what it held
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += put;
        }
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

bool AppendFileBytes(std::FILE* from, std::uint64_t offset, std::uint64_t length, std::FILE* to) {
    if (std::fflush(from) != 0 || std::fflush(to) != 0) return false;
    const int in = ::fileno(from);
    const int out = ::fileno(to);
    if (::lseek(out, 0, SEEK_END) < 0) return false;
#if defined(__linux__)
    // The kernel copies (or, on a file system that shares blocks, shares)
    // the bytes without passing them through this process. File systems
    // that cannot say so at the first call; the buffer copies the rest.
    while (length > 0) {
        auto at = static_cast<off_t>(offset);
        const std::size_t chunk = length < (std::uint64_t{1} << 30) ? static_cast<std::size_t>(length) : 1u << 30;
        const ssize_t copied = ::copy_file_range(in, &at, out, nullptr, chunk, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (copied < 0) return false;
        if (copied == 0) {
            errno = EIO;
            return false;
        }
        offset += static_cast<std::uint64_t>(copied);
        length -= static_cast<std::uint64_t>(copied);
    }
#endif
    if (!CopyThroughBuffer(in, offset, length, out)) return false;
    // The stream takes up writing at the file's new end.
    return std::fseek(to, 0, SEEK_END) == 0;
}

std::int64_t ReadFileBytes(std::FILE* file, std::uint64_t offset, char* buffer, std::size_t size) {
    if (std::fflush(file) != 0) return -1;
    for (;;) {
        const ssize_t got = ::pread(::fileno(file), buffer, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace tevo::tool
