// FolderOutput.h - a folder of files written as a whole: into a temporary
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
// one removed only after that. The files are written into a private
// temporary folder beside `folder` (".<name>.tmp-XXXXXX"), made durable and
// renamed in one step; a failure removes it and leaves `folder` as it was.
// Throws Failure: exit 2 for a name that cannot be a folder ("", ".",
// ".."), exit 3 for a refusal, exit 4 when a file cannot be written.
void WriteFolder(const std::string& folder, const std::vector<FolderFile>& files, bool replace);

}  // namespace tevo::tool

#endif
