#include "formats/FolderOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "platform/FileSystem.h"
#include "platform/FolderLock.h"
#include "platform/Interruption.h"

namespace tevo::tool {

namespace {

// The names in a working folder: the lock file that marks it as in use, the
// new site, and the old one while it is moved aside.
constexpr const char* kLockName = "lock";
constexpr const char* kNewName = "site";
constexpr const char* kOldName = "old";
constexpr const char* kScratchName = "scratch";

// What the working folders beside `name` are called: "." + name + one of
// these + a few random characters (platform/FileSystem.h). ".old-" is the
// name that exports of earlier versions gave the old folder moved aside.
constexpr const char* kWorkingTag = ".tmp-";
constexpr const char* kEarlierOldTag = ".old-";

std::string Join(const std::string& folder, const std::string& relative) {
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(relative)).u8string();
}

// Removes everything in `folder` but its lock file. Returns an empty
// string, or why something could not be removed.
std::string RemoveAllButLock(const std::string& folder) {
    std::error_code ec;
    std::string why;
    for (std::filesystem::directory_iterator at(std::filesystem::u8path(folder), ec), end; !ec && at != end;
         at.increment(ec)) {
        if (at->path().filename().u8string() == kLockName) continue;
        const std::string failed = RemoveTree(at->path().u8string());
        if (why.empty()) why = failed;
    }
    return ec ? ec.message() : why;
}

// A working folder beside the target, made private to this user, and its
// lock file, which marks it as in use for as long as this process runs.
// Removed when the object goes, unless kept.
class WorkingFolder {
public:
    WorkingFolder() = default;
    ~WorkingFolder() {
        if (!m_path.empty()) Remove();
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // Makes it beside `target`; throws exit 4 when it cannot.
    void Create(const std::string& target) {
        std::string why;
        m_path = CreatePrivateFolderBeside(target, kWorkingTag, why);
        if (m_path.empty())
            throw Failure(kExitStoreFailure, "cannot create a temporary folder beside " + Quoted(target) + ": " + why);
        if (!m_lock.Create(Join(m_path, kLockName), why))
            throw Failure(kExitStoreFailure, "cannot create a lock file in " + Quoted(m_path) + ": " + why);
    }

    const std::string& Path() const { return m_path; }

    // Removes everything in it, the lock file last, then the folder itself.
    // Returns an empty string, or why something could not be removed.
    std::string Remove() {
        std::string why = RemoveAllButLock(m_path);
        m_lock.RemoveAndRelease();
        const std::string folder = RemoveTree(m_path);
        m_path.clear();
        return why.empty() ? folder : why;
    }

    // Leaves it for the user (it holds what could not be put back): without
    // its lock file, so that a later export names it and never removes it.
    void Keep() {
        m_lock.RemoveAndRelease();
        m_path.clear();
    }

private:
    std::string m_path;
    FolderLock m_lock;
};

// Removes the working folders beside `folder` (whose last part is `name`)
// that exports which no longer run left behind: those whose lock file no
// process holds. One that a running export holds is left alone; one without
// a lock file (an earlier version's, or one being made this instant) is
// left alone too and named on standard error, since nothing tells whether
// its writer still runs.
void RemoveAbandonedWorkingFolders(const std::string& folder, const std::string& name) {
    const std::filesystem::path parent = std::filesystem::u8path(folder).parent_path();
    std::vector<std::string> prefixes;
    for (const char* tag : {kWorkingTag, kEarlierOldTag}) prefixes.push_back("." + name + tag);
    std::error_code ec;
    for (std::filesystem::directory_iterator at(parent.empty() ? std::filesystem::path(".") : parent, ec), end;
         !ec && at != end; at.increment(ec)) {
        const std::string entry = at->path().filename().u8string();
        // The random part has no '.': ".a.tmp-x.tmp-XXXXXX" belongs to the
        // folder "a.tmp-x", not to "a".
        const bool ours = std::any_of(prefixes.begin(), prefixes.end(), [&entry](const std::string& prefix) {
            return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
                   entry.find('.', prefix.size()) == std::string::npos;
        });
        std::error_code kind;
        if (!ours || !at->is_directory(kind) || at->is_symlink(kind)) continue;
        // Named as the target was given: "out" has its folders beside it
        // as ".out.tmp-XXXXXX", not "./.out.tmp-XXXXXX".
        const std::string path = (parent / at->path().filename()).u8string();
        FolderLock lock;
        switch (lock.TakeAbandoned(Join(path, kLockName))) {
        case LockClaim::kHeld: break;
        case LockClaim::kMissing:
            std::cerr << "tevo-repo: left alone " << Quoted(path)
                      << ", which may be an unfinished export: it has no lock file that tells whether the "
                         "export writing it still runs; remove it once no export runs\n";
            break;
        case LockClaim::kTaken: {
            std::string why = RemoveAllButLock(path);
            lock.RemoveAndRelease();
            if (why.empty()) why = RemoveTree(path);
            if (why.empty())
                std::cerr << "tevo-repo: removed an unfinished export left by an earlier run: " << Quoted(path) << "\n";
            else
                std::cerr << "tevo-repo: cannot remove an unfinished export left by an earlier run, " << Quoted(path)
                          << ": " << why << "\n";
            break;
        }
        }
    }
    std::cerr.flush();
}

// `folder` without separators at its end ("out/" names the folder "out").
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    File stream = OpenFile(path, "wb");
    if (!stream) throw Failure(kExitStoreFailure, "cannot write " + Quoted(path) + ": " + std::strerror(errno));
    // Made durable all at once, with SyncTree, before the folder is renamed
    // into place.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
    const int error = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    if (!written || !closed)
        throw Failure(kExitStoreFailure, "cannot write " + Quoted(path) + ": " + std::strerror(error));
}

}  // namespace

FolderFiles::FolderFiles(std::string root, std::string scratch, const DeferredInterruption& interruption)
    : m_root(std::move(root)), m_scratch(std::move(scratch)), m_interruption(interruption) {}

void FolderFiles::Write(const std::string& path, std::string_view bytes) {
    StopWhenInterrupted(m_interruption);
    const std::filesystem::path relative = std::filesystem::u8path(path).parent_path();
    std::filesystem::path at;
    for (const std::filesystem::path& part : relative) {
        at /= part;
        if (!m_made.insert(at.u8string()).second) continue;
        const std::string folder = Join(m_root, at.u8string());
        const std::string why = CreateFolder(folder);
        if (!why.empty()) throw Failure(kExitStoreFailure, "cannot create " + Quoted(folder) + ": " + why);
    }
    WriteFile(Join(m_root, path), bytes);
}

const std::string& FolderFiles::Scratch() {
    if (!m_scratchMade) {
        const std::string why = CreateFolder(m_scratch);
        if (!why.empty()) throw Failure(kExitStoreFailure, "cannot create " + Quoted(m_scratch) + ": " + why);
        m_scratchMade = true;
    }
    return m_scratch;
}

void WriteFolder(const std::string& folder, const std::vector<FolderFile>& files, bool replace) {
    WriteFolder(folder, replace, [&files](FolderFiles& out) {
        for (const FolderFile& file : files) out.Write(file.path, file.bytes);
    });
}

void WriteFolder(const std::string& given, bool replace, const std::function<void(FolderFiles&)>& fill) {
    const std::string folder = Trimmed(given);
    const std::string name = std::filesystem::u8path(folder).filename().u8string();
    if (name.empty() || name == "." || name == "..")
        throw Failure(kExitUsage, Quoted(given) + " does not name a folder to write");

    const PathKind existing = KindOfPath(folder);
    const bool occupied = existing == PathKind::kFile || (existing == PathKind::kFolder && !FolderIsEmpty(folder));
    if (occupied && !replace)
        throw Failure(kExitExists, Quoted(folder) + (existing == PathKind::kFile ? " is a file" : " is not empty") +
                                       " (--force replaces it)");

    RemoveAbandonedWorkingFolders(folder, name);

    // Declared first, so gone last: a signal that came is handed on once the
    // working folder is removed.
    const DeferredInterruption interruption;
    WorkingFolder working;
    working.Create(folder);
    const std::string site = Join(working.Path(), kNewName);
    std::string why = CreateFolder(site);
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot create " + Quoted(site) + ": " + why);
    {
        FolderFiles out(site, Join(working.Path(), kScratchName), interruption);
        fill(out);
    }
    StopWhenInterrupted(interruption);
    // The scratch files go before the new folder is made durable and
    // renamed into place.
    why = RemoveTree(Join(working.Path(), kScratchName));
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot remove the scratch files: " + why);
    why = SyncTree(site);
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot write " + Quoted(site) + " to the disk: " + why);

    if (existing == PathKind::kNothing || !occupied) {
        // An empty folder is taken away first: Windows renames nothing onto
        // a folder.
        if (existing == PathKind::kFolder) {
            why = RemoveTree(folder);
            if (!why.empty()) throw Failure(kExitStoreFailure, "cannot replace " + Quoted(folder) + ": " + why);
        }
        why = RenamePath(site, folder);
        if (!why.empty())
            throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why);
        const std::string temporary = working.Path();
        why = working.Remove();
        if (!why.empty())
            throw Failure(kExitStoreFailure, "cannot remove the temporary folder " + Quoted(temporary) + ": " + why);
        return;
    }

    // The old folder goes aside into the working folder, the new one takes
    // its name, and only then is the old one removed.
    const std::string old = Join(working.Path(), kOldName);
    why = RenamePath(folder, old);
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot move " + Quoted(folder) + " aside: " + why);
    why = RenamePath(site, folder);
    if (!why.empty()) {
        const std::string back = RenamePath(old, folder);
        if (!back.empty()) {
            working.Keep();
            throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why +
                                                 "; the old one is in " + Quoted(old));
        }
        throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why);
    }
    why = working.Remove();
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot remove the old folder " + Quoted(old) + ": " + why);
}

}  // namespace tevo::tool
