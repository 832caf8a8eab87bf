#include "formats/FolderOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

// Removes a temporary folder when the write does not get to its end.
class TreeRemover {
public:
    explicit TreeRemover(std::string path) : m_path(std::move(path)) {}
    ~TreeRemover() {
        if (!m_path.empty()) RemoveTree(m_path);
    }
    TreeRemover(const TreeRemover&) = delete;
    TreeRemover& operator=(const TreeRemover&) = delete;
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// `folder` without separators at its end ("out/" names the folder "out").
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

std::string Join(const std::string& folder, const std::string& relative) {
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(relative)).u8string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    File stream = OpenFile(path, "wb");
    if (!stream) throw Failure(kExitStoreFailure, "cannot write " + Quoted(path) + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
    const bool synced = written && SyncFile(stream.get());
    const int error = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    if (!written || !synced || !closed)
        throw Failure(kExitStoreFailure, "cannot write " + Quoted(path) + ": " + std::strerror(error));
}

void WriteFiles(const std::string& root, const std::vector<FolderFile>& files) {
    std::set<std::string> made;
    for (const FolderFile& file : files) {
        const std::filesystem::path relative = std::filesystem::u8path(file.path).parent_path();
        std::filesystem::path at;
        for (const std::filesystem::path& part : relative) {
            at /= part;
            if (!made.insert(at.u8string()).second) continue;
            const std::string folder = Join(root, at.u8string());
            const std::string why = CreateFolder(folder);
            if (!why.empty()) throw Failure(kExitStoreFailure, "cannot create " + Quoted(folder) + ": " + why);
        }
        WriteFile(Join(root, file.path), file.bytes);
    }
}

}  // namespace

void WriteFolder(const std::string& given, const std::vector<FolderFile>& files, bool replace) {
    const std::string folder = Trimmed(given);
    const std::string name = std::filesystem::u8path(folder).filename().u8string();
    if (name.empty() || name == "." || name == "..")
        throw Failure(kExitUsage, Quoted(given) + " does not name a folder to write");

    const PathKind existing = KindOfPath(folder);
    const bool occupied = existing == PathKind::kFile || (existing == PathKind::kFolder && !FolderIsEmpty(folder));
    if (occupied && !replace)
        throw Failure(kExitExists, Quoted(folder) + (existing == PathKind::kFile ? " is a file" : " is not empty") +
                                       " (--force replaces it)");

    std::string why;
    const std::string temporary = CreatePrivateFolderBeside(folder, ".tmp-", why);
    if (temporary.empty())
        throw Failure(kExitStoreFailure, "cannot create a temporary folder beside " + Quoted(folder) + ": " + why);
    TreeRemover removeTemporary(temporary);
    WriteFiles(temporary, files);
    SetDefaultFolderPermissions(temporary);

    if (existing == PathKind::kNothing || !occupied) {
        // An empty folder is taken away first: Windows renames nothing onto
        // a folder.
        if (existing == PathKind::kFolder) {
            why = RemoveTree(folder);
            if (!why.empty()) throw Failure(kExitStoreFailure, "cannot replace " + Quoted(folder) + ": " + why);
        }
        why = RenamePath(temporary, folder);
        if (!why.empty())
            throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why);
        removeTemporary.Release();
        return;
    }

    // The old folder goes aside into a private folder of its own, the new
    // one takes its name, and only then is the old one removed.
    const std::string aside = CreatePrivateFolderBeside(folder, ".old-", why);
    if (aside.empty())
        throw Failure(kExitStoreFailure, "cannot create a temporary folder beside " + Quoted(folder) + ": " + why);
    TreeRemover removeAside(aside);
    const std::string old = Join(aside, name);
    why = RenamePath(folder, old);
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot move " + Quoted(folder) + " aside: " + why);
    why = RenamePath(temporary, folder);
    if (!why.empty()) {
        const std::string back = RenamePath(old, folder);
        if (!back.empty()) {
            removeAside.Release();
            throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why +
                                                 "; the old one is in " + Quoted(old));
        }
        throw Failure(kExitStoreFailure, "cannot rename the new folder to " + Quoted(folder) + ": " + why);
    }
    removeTemporary.Release();
    why = RemoveTree(aside);
    removeAside.Release();
    if (!why.empty()) throw Failure(kExitStoreFailure, "cannot remove the old folder " + Quoted(old) + ": " + why);
}

}  // namespace tevo::tool
