// FileSystem.h - the few file operations of the tool that differ between
// POSIX and Windows (FileSystemPosix.cpp, FileSystemWindows.cpp). Paths are
// UTF-8 on every platform.
#ifndef TEVO_TOOL_PLATFORM_FILESYSTEM_H
#define TEVO_TOOL_PLATFORM_FILESYSTEM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tevo::tool {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A stream that closes with the object; null when it could not be opened
// (errno tells why).
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file at `path` with an fopen mode ("rb", "wb").
File OpenFile(const std::string& path, const char* mode);

// Creates the file at `path` for writing and reading back ("w+b"), with the
// permissions a new file gets by default; null when something is at `path` already (errno
// EEXIST) or it cannot be created (errno tells why).
File CreateNewFile(const std::string& path);

// Creates a new empty file in `folder`, else (empty) in the system's
// temporary folder, that only this user may read and write, named `prefix`,
// something unique and `suffix`. Returns its path; an empty string when it
// cannot be created, with why in `error`.
std::string CreatePrivateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& error,
                                       const std::string& folder = std::string());

// Writes what `file` buffers and asks the system to put the file's content
// on disk. Returns false, errno telling why, when either fails.
bool FlushToDisk(std::FILE* file);

// Removes the file at `path`, when there is one.
void RemoveFile(const std::string& path);

// Marks the open `file` as in use by this process while it stays open, so
// that RemoveIfUnheld leaves it alone; the mark goes when the process ends
// in any way, also when it is killed. POSIX: a write lock (fcntl) on the
// whole file. Windows: nothing to do, as a file the tool holds open cannot
// be removed. Returns false when the mark cannot be made.
bool HoldOpenFile(std::FILE* file);

// Removes the regular file at `path` unless a process holds it
// (HoldOpenFile). Returns true when it was removed.
bool RemoveIfUnheld(const std::string& path);

// True when something is at `path`.
bool PathExists(const std::string& path);

// True when the file at `path` may be read by others than its owner (POSIX
// mode bits; always false on Windows, whose access lists are not judged).
bool OthersMayRead(const std::string& path);

// Puts the file `from` in the place of `to` in one step and makes the
// change durable. Returns an empty string, or why it failed.
std::string MoveIntoPlace(const std::string& from, const std::string& to);

// Gives the file `to` the owner, group and permission bits of the regular
// file `from`, when there is one, so that a file written anew to replace it
// is no more open to others than the old one (POSIX; nothing on Windows,
// whose new file takes its folder's access list). Returns an empty string,
// or why they could not all be given (a user who is not the superuser
// cannot give a file to another user, nor to a group of which they are no
// member): the caller then does not put `to` in the place of `from`.
std::string KeepOwnerAndPermissions(const std::string& from, const std::string& to);

// What MoveIntoNewPlace did.
enum class Placing { kDone, kTargetExists, kFailed };

// Puts the file `from` at `to`, where nothing may be: when something is
// there, or comes there meanwhile, it is left alone and kTargetExists
// returned. Makes the change durable. On kFailed, `error` says why; `from`
// stays unless kDone.
Placing MoveIntoNewPlace(const std::string& from, const std::string& to, std::string& error);
// What is at a path.
enum class PathKind { kNothing, kFile, kFolder };

// What is at `path` (a symbolic link counts as what it points to).
PathKind KindOfPath(const std::string& path);

// True when the folder at `path` holds nothing.
bool FolderIsEmpty(const std::string& path);

// Creates a new folder beside `beside`, named "." + its name + `tag` + a
// few random characters, that only this user may open (POSIX mode 0700).
// Returns its path; an empty string, with `error` saying why, when it cannot
// be made.
std::string CreatePrivateFolderBeside(const std::string& beside, const std::string& tag, std::string& error);

// Gives the folder at `path` the permissions that a new folder gets (POSIX:
// 0777 less the umask; nothing on Windows).
void SetDefaultFolderPermissions(const std::string& path);

// Creates the folder `path` in an existing one. Returns an empty string, or
// why it failed.
std::string CreateFolder(const std::string& path);

// Renames the file or folder `from` to `to`, where nothing is, and makes the
// change durable. Returns an empty string, or why it failed.
std::string RenamePath(const std::string& from, const std::string& to);

// Removes `path` and, for a folder, everything in it (a symbolic link is
// removed, never followed). Returns an empty string, or why it failed.
std::string RemoveTree(const std::string& path);

// Puts every file under the folder `path` on the disk, in one step where
// the system has one (Linux: syncfs; Windows: each file in turn). Cheaper
// than syncing each of many files as it is written. Returns an empty
// string, or why it failed.
std::string SyncTree(const std::string& path);

// Writes what `file` holds to the disk (after fflush). Returns false when
// that fails.
bool SyncFile(std::FILE* file);

// True when a file can be replaced while this process has it open. Windows
// refuses to replace a file that any program holds open.
bool CanReplaceOpenFile();

// A number that tells this process from the others running now.
std::uint32_t ProcessId();

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace tevo::tool

#endif
