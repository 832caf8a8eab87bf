// What the store learns about a path without opening the file: what is
// there, whether it may write there, and a stamp of the file that changes
// whenever the file is written, replaced or removed. On POSIX none of them
// opens a descriptor of the file: closing any descriptor of a file drops every
// lock the process holds on it. Windows keeps locks per handle, and the stamp
// there comes from a handle that asks for no access and shares everything.
// Paths are UTF-8 on every platform (one implementation file per platform).
#ifndef TEVO_CONFIG_SQLITE_FILESTAMP_H
#define TEVO_CONFIG_SQLITE_FILESTAMP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tevo::config {

// A file's identity and the marks that every write changes. Two stamps of one
// path are equal when nothing was written, moved or removed there in between
// (to the resolution of the file system's modification times).
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// What is at a path.
enum class PathKind {
    kMissing,    // nothing, or a part of the path that is no folder
    kFile,       // a file (or anything else that is not a folder)
    kDirectory,  // a folder
    kUnknown,    // cannot be told (a folder that may not be searched, ...)
};

PathKind KindOf(const std::string& path);

// The stamp of the file at `path`; `exists` is false when there is none (or
// it cannot be looked at).
FileStamp StampOf(const std::string& path);

// True when this process may write the file at `path`.
bool MayWrite(const std::string& path);

// The first `size` bytes of the file at `path` (fewer when it is shorter;
// empty when it cannot be read). It opens a descriptor of that file: never
// for the repository file itself, only for files that SQLite takes no lock
// on, such as the write-ahead log.
std::string FirstBytes(const std::string& path, std::size_t size);

}  // namespace tevo::config

#endif
