// FolderOutput.h - a folder of files written as a whole: into a working
// folder beside it, then renamed into place, so that no one ever finds a
// half-written folder under its name.
#ifndef TEVO_TOOL_FORMATS_FOLDEROUTPUT_H
#define TEVO_TOOL_FORMATS_FOLDEROUTPUT_H

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// One file of a folder: its path relative to the folder ('/' between
// subfolders, which are made as needed) and its bytes.
struct FolderFile {
    std::string path;
    std::string bytes;
};

// Makes `folder` hold exactly `files`. Refuses (exit 3) when something other
// than an empty folder is at `folder`, unless `replace`: then the old folder
// (or file) is moved aside, the new one renamed into its place, and the old
// one removed only after that.
//
// The work happens in a private working folder beside `folder`
// (".<name>.tmp-XXXXXX") that holds a lock file for as long as this
// process runs, the new folder and, while it is replaced, the old one. The
// new folder is made durable and renamed into place in one step; a failure
// removes the working folder and leaves `folder` as it was. SIGINT, SIGTERM
// and SIGHUP (a console's Ctrl-C on Windows) stop the writing between two
// files, remove the working folder and then end the process with that
// signal (platform/Interruption.h).
//
// First, working folders beside `folder` that earlier exports into it left
// behind are removed, each named on standard error ("removed an unfinished
// export left by an earlier run: PATH"): those whose lock file no running
// process holds, as after a process that was killed. One that a running
// export holds is never touched; one without a lock file is left alone and
// named.
//
// Throws Failure: exit 2 for a name that cannot be a folder ("", ".",
// ".."), exit 3 for a refusal, exit 4 when a file cannot be written or the
// export was interrupted.
void WriteFolder(const std::string& folder, const std::vector<FolderFile>& files, bool replace);

class DeferredInterruption;

// The new folder while it is written: WriteFolder's `fill` writes its files
// through this, one at a time, and may keep scratch files in Scratch(),
// which is inside the working folder but not part of the result (so it goes
// with the working folder, also when an export is killed).
class FolderFiles {
public:
    FolderFiles(std::string root, std::string scratch, const DeferredInterruption& interruption);

    // Writes the file at `path` (relative, '/' between subfolders, made as
    // needed). Throws Failure: exit 4 when it cannot be written, or once the
    // user interrupted the export.
    void Write(const std::string& path, std::string_view bytes);

    // A folder for scratch files, made on first use.
    const std::string& Scratch();

private:
    std::string m_root;
    std::string m_scratch;
    bool m_scratchMade = false;
    const DeferredInterruption& m_interruption;
    std::set<std::string> m_made;  // subfolders made so far
};

// WriteFolder with the files written by `fill` as it makes them, so that
// they need not all be held in memory.
void WriteFolder(const std::string& folder, bool replace, const std::function<void(FolderFiles&)>& fill);

}  // namespace tevo::tool

#endif
