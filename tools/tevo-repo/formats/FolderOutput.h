// FolderOutput.h - a folder of files written as a whole: into a working
// folder beside it, then renamed into place, so that no one ever finds a
// half-written folder under its name.
#ifndef TEVO_TOOL_FORMATS_FOLDEROUTPUT_H
#define TEVO_TOOL_FORMATS_FOLDEROUTPUT_H

#include <string>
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

}  // namespace tevo::tool

#endif
