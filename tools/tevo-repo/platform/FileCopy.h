// FileCopy.h - reading back and copying parts of a file that the tool holds
// open, for a file assembled from a working file (FileCopyPosix.cpp,
// FileCopyWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_FILECOPY_H
#define TEVO_TOOL_PLATFORM_FILECOPY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tevo::tool {

// Appends `length` bytes of the open file `from`, those from byte `offset`
// on, to the end of the open file `to`; `from` must be open for reading. Both
// streams are flushed first; `to` is left at its end. Linux copies within
// the kernel (copy_file_range) where the file system lets it, else, as on
// Windows, through a buffer. Returns false, errno telling why, when a byte
// cannot be read or written or `from` ends before `length` bytes.
bool AppendFileBytes(std::FILE* from, std::uint64_t offset, std::uint64_t length, std::FILE* to);

// Reads up to `size` bytes of the open file `file` from byte `offset` on into
// `buffer` (the stream is flushed first). Returns how many were read, 0 at
// the end of the file, or -1 with errno telling why.
std::int64_t ReadFileBytes(std::FILE* file, std::uint64_t offset, char* buffer, std::size_t size);

}  // namespace tevo::tool

#endif
