/*
 * Answers questions about a path through wide-character Windows calls. Each function first
 * converts its UTF-8 path and, when that yields nothing, gives the answer it has for a file that
 * is not there. KindOf and MayWrite ask by name, while StampOf and FirstBytes work through a
 * handle whose owner closes it on every later return.
 */
#include <windows.h>

#include <io.h>

#include <memory>
#include <type_traits>

#include "ConfigWideText.h"
#include "config/sqlite/FileStamp.h"

namespace tevo::config {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

}  // namespace

PathKind KindOf(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return PathKind::kMissing;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Read at once, before another system call can replace the thread's error code.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                   ? PathKind::kMissing
                   : PathKind::kUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder too, so a folder also gets a stamp.
FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return stamp;
    // No access asked for and every kind of sharing granted: the handle
    // keeps no other process from writing, renaming or deleting the file.
    Handle file(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // INVALID_HANDLE_VALUE is not null, so the owner would pass it to CloseHandle; release()
    // prevents that.
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return stamp;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return stamp;
    stamp.exists = true;
    stamp.device = info.dwVolumeSerialNumber;
    // Widened before the shift, or the high half would be lost: high 1 and low 2 give 4294967298.
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.modifiedNs = static_cast<std::int64_t>(ticks) * 100;  // 100 ns ticks
    return stamp;
}

std::string FirstBytes(const std::string& path, std::size_t size) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return {};
    Handle file(::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return {};
    }
    std::string bytes(size, '\0');
    DWORD read = 0;
    // A failed read counts as zero bytes, so the resize below returns an empty string instead of
    // the zero filling.
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr)) read = 0;
    bytes.resize(read);
    return bytes;
}

bool MayWrite(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    // Mode 2 asks for write permission; the test of `wide` must come first, since an empty
    // optional may not be dereferenced.
    return wide && ::_waccess(wide->c_str(), 2) == 0;
}

}  // namespace tevo::config
