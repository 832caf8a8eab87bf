/*
 * Copies and reads byte ranges through the C runtime's own streams: the append loop fetches each
 * piece with the positioned read, which seeks `from` anew every time, and writes it at the end of
 * `to`.
 */
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/FileCopy.h"

namespace tevo::tool {

namespace {

// Moves `file` to byte `offset`, past 2 GiB too.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
    return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

}  // namespace

bool AppendFileBytes(std::FILE* from, std::uint64_t offset, std::uint64_t length, std::FILE* to) {
    if (std::fflush(from) != 0 || std::fflush(to) != 0) return false;
    if (::_fseeki64(to, 0, SEEK_END) != 0) return false;
    // With this 1 MiB buffer, a length of 2.5 MiB takes three rounds: 1, 1 and 0.5 MiB.
    std::vector<char> buffer(std::size_t{1} << 20);
    while (length > 0) {
        const std::int64_t got = ReadFileBytes(
            from, offset, buffer.data(), length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size());
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;  // shorter than what it held
            return false;
        }
        const auto count = static_cast<std::size_t>(got);
        if (std::fwrite(buffer.data(), 1, count, to) != count) return false;
        offset += count;
        length -= count;
    }
    // fwrite may only have filled the stream's buffer, so a failed write can first show here.
    return std::fflush(to) == 0;
}

std::int64_t ReadFileBytes(std::FILE* file, std::uint64_t offset, char* buffer, std::size_t size) {
    // This moves the stream's own position, so a caller must seek before writing on.
    if (std::fflush(file) != 0 || !SeekTo(file, offset)) return -1;
    const std::size_t got = std::fread(buffer, 1, size, file);
    // A short count alone may just mean the end of the file.
    if (got < size && std::ferror(file)) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace tevo::tool
