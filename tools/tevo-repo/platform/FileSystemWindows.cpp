/*
 * Carries out file and folder operations on UTF-8 paths through wide-character Win32 and C runtime
 * calls. Paths are converted with ConfigWideText first, and a name that does not convert ends in
 * the function's own failure value. Reasons for failure travel in one of three ways: errno beside
 * an empty File, text in an `error` argument, or a returned string that is empty on success.
 * Flushing acts on a file's content and moving on its name, so a caller that needs both on disk
 * flushes before it moves.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "ConfigWideText.h"

#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

// Turns a Win32 error code into one line that fits inside a longer message. Error 2, for example,
// gives a system text ending in a full stop and a line break, and the loop strips both. A code
// without a system text, say 99999, becomes "error 99999".
std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address in
    // `text`, hence the cast; LocalFree must release it. IGNORE_INSERTS keeps placeholders such as
    // %1 as they are, since no arguments are passed for them.
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

File OpenFile(const std::string& path, const char* mode) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    const std::optional<std::wstring> wideMode = ConfigWideText(mode);
    if (!wide || !wideMode) {
        // The caller finds the reason in errno, as SyncTree does, so it has to be set here where
        // no runtime call has failed.
        errno = ENOENT;
        return File();
    }
    return File(::_wfopen(wide->c_str(), wideMode->c_str()));
}

File CreateNewFile(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) {
        errno = ENOENT;
        return File();
    }
    // _O_EXCL makes the check for an existing file and the creation one step: an existing file
    // fails with EEXIST and is left untouched.
    const int fd = ::_wopen(wide->c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return File();
    File file(::_wfdopen(fd, L"w+b"));
    if (!file) {
        // Until _wfdopen succeeds the descriptor is still ours to close. _close may change errno,
        // so the first reason is saved around it.
        const int error = errno;
        ::_close(fd);
        errno = error;
    }
    return file;
}

// Creates an empty file under an unused name and returns its path, in `in` or, when that is empty,
// in the user's temporary folder. The file is closed again on return, so its existence alone
// reserves the name, and the caller has to remove it.
std::string CreatePrivateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& error,
                                       const std::string& in) {
    wchar_t temporary[MAX_PATH + 2] = {};
    std::string folder = in.empty() ? std::string() : in + "\\";
    if (in.empty()) {
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
        if (length == 0 || length > MAX_PATH + 1) {
            error = SystemMessage(::GetLastError());
            return std::string();
        }
        // GetTempPathW ends its result with a backslash, so the name can be appended directly; for
        // `in` the backslash was added above.
        folder = ConfigUtf8Text(temporary);
    }
    // The user's temporary folder is the user's own; a file made there
    // inherits its access list.
    std::random_device random;
    // Only a name collision leads to another try. Prefix "a-", process 4120, random number 77 and
    // suffix ".tmp" give "a-4120-77.tmp"; if that exists, the next round draws a new number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(random()) + suffix;
        const std::string path = folder + name;
        const std::optional<std::wstring> wide = ConfigWideText(path);
        if (!wide) break;
        const HANDLE handle =
            ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CREATE_NEW succeeds only when this call made the file, so two processes cannot both get
        // the same name.
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
            return path;
        }
        const DWORD failure = ::GetLastError();
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(failure);
            return std::string();
        }
    }
    error = "no unused name for a temporary file";
    return std::string();
}

// The order matters: fflush hands the stream's buffer to the system, then _commit has the system
// write it to disk. Committing first would miss bytes still in the buffer.
bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return ::_commit(::_fileno(file)) == 0;
}

void RemoveFile(const std::string& path) {
    if (const std::optional<std::wstring> wide = ConfigWideText(path)) ::_wremove(wide->c_str());
}

bool HoldOpenFile(std::FILE*) { return true; }

// Lets the deletion itself be the test for a holder, so there is no gap between checking and
// deleting. A missing path, a folder and a refused deletion all give false.
bool RemoveIfUnheld(const std::string& path) {
    // A file that a running export holds open is not shared for deletion.
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    return ::DeleteFileW(wide->c_str()) != 0;
}

bool PathExists(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OthersMayRead(const std::string& /*path*/) { return false; }

// Moves `from` over `to`, replacing a file already there. MOVEFILE_COPY_ALLOWED is not given, so a
// move to another volume fails instead of turning into a copy.
std::string MoveIntoPlace(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> source = ConfigWideText(from);
    const std::optional<std::wstring> target = ConfigWideText(to);
    if (!source || !target) return "the name is not valid UTF-8";
    if (!::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return SystemMessage(::GetLastError());
    return std::string();
}

// Does nothing here; the empty string tells the caller that it succeeded.
std::string KeepOwnerAndPermissions(const std::string& /*from*/, const std::string& /*to*/) { return std::string(); }

Placing MoveIntoNewPlace(const std::string& from, const std::string& to, std::string& error) {
    const std::optional<std::wstring> source = ConfigWideText(from);
    const std::optional<std::wstring> target = ConfigWideText(to);
    if (!source || !target) {
        error = "the name is not valid UTF-8";
        return Placing::kFailed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when something is at
    // `to`, in the same step.
    if (::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH)) return Placing::kDone;
    const DWORD failure = ::GetLastError();
    // An occupied target is an answer of its own, and `error` stays as the caller left it; only
    // kFailed comes with a text.
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return Placing::kTargetExists;
    error = SystemMessage(failure);
    return Placing::kFailed;
}

PathKind KindOfPath(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return PathKind::kNothing;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    // Any failure to read the attributes counts as nothing there, not just a missing path.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNothing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

bool FolderIsEmpty(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    std::error_code ec;
    // The && order matters: is_empty sets `ec` before it is read, so a folder that cannot be read
    // does not count as empty.
    return wide && std::filesystem::is_empty(std::filesystem::path(*wide), ec) && !ec;
}

// Makes a hidden-style sibling of `beside`, so that the two share a parent folder. For "C:\w\out",
// tag ".tmp" and value 0x1a2b the folder is "C:\w\.out.tmp00001a2b".
std::string CreatePrivateFolderBeside(const std::string& beside, const std::string& tag, std::string& error) {
    const std::optional<std::wstring> wide = ConfigWideText(beside);
    if (!wide) {
        error = "the name is not valid UTF-8";
        return std::string();
    }
    const std::filesystem::path target(*wide);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter changes the value on every attempt, even within one clock tick: its term is
        // 40503 on the first and 81006 on the second.
        const unsigned value = (::GetCurrentProcessId() * 2654435761u) ^ ::GetTickCount() ^ (++counter * 40503u);
        // Eight hex digits and the terminator take 9 of the 16 places.
        wchar_t suffix[16];
        ::swprintf(suffix, 16, L"%08x", value);
        const std::filesystem::path folder =
            target.parent_path() / (L"." + target.filename().wstring() + *ConfigWideText(tag) + suffix);
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return ConfigUtf8Text(folder.wstring());
        const DWORD failure = ::GetLastError();
        if (failure != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(failure);
            return std::string();
        }
    }
    error = "no free name for a temporary folder";
    return std::string();
}

void SetDefaultFolderPermissions(const std::string& /*path*/) {}

// Makes one level only: the parent must exist, and a folder already at `path` is an error.
std::string CreateFolder(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return "the name is not valid UTF-8";
    if (!::CreateDirectoryW(wide->c_str(), nullptr)) return SystemMessage(::GetLastError());
    return std::string();
}

// Unlike MoveIntoPlace, fails when something is already at `to`.
std::string RenamePath(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> source = ConfigWideText(from);
    const std::optional<std::wstring> target = ConfigWideText(to);
    if (!source || !target) return "the name is not valid UTF-8";
    if (!::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH))
        return SystemMessage(::GetLastError());
    return std::string();
}

// A path that does not exist is no error, since remove_all then has nothing to remove.
std::string RemoveTree(const std::string& path) {
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) return "the name is not valid UTF-8";
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(*wide), ec);
    return ec ? ec.message() : std::string();
}

// Flushes the regular files below `path` one by one and stops at the first that cannot be opened
// or flushed, naming it in the result.
std::string SyncTree(const std::string& path) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator at(std::filesystem::u8path(path), ec), end; !ec && at != end;
         at.increment(ec)) {
        std::error_code kind;
        if (!at->is_regular_file(kind)) continue;
        const std::string file = at->path().u8string();
        // Opened for update although nothing is written, because _commit needs a handle with write
        // access.
        File stream = OpenFile(file, "r+b");
        if (!stream || !SyncFile(stream.get())) return file + ": " + std::strerror(errno);
    }
    return ec ? ec.message() : std::string();
}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0; }

// MoveFileExW cannot replace a target that is open without delete sharing, so callers have to
// close it first.
bool CanReplaceOpenFile() { return false; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace tevo::tool
