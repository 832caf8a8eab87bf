// Editor.h - the user's text editor, run on a file until the user leaves it
// (EditorPosix.cpp, EditorWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_EDITOR_H
#define TEVO_TOOL_PLATFORM_EDITOR_H

#include <string>

namespace tevo::tool {

// The file that a record is edited in, made empty and private to this user
// (POSIX mode 0600), named `prefix`, something unique and `suffix`.
//
// Where: for a `secret` text (that of an encrypted repository), in a new
// folder that only this user may open (0700) in memory-backed storage:
// $XDG_RUNTIME_DIR when it is a folder of this user's that no one else may
// open, else the memory file system /dev/shm; never on a disk folder that
// others share, so that without either it is not made at all. Otherwise in
// the system's temporary folder. On Windows, in the user's own temporary
// folder.
//
// While the object holds the file, SIGTERM, SIGHUP and SIGINT remove it (and
// its folder) and then end the process with that signal's default action,
// so that the exit status tells the signal (POSIX; a signal that was
// ignored when the object was made stays ignored). On Windows a console's
// Ctrl-C, Ctrl-Break or close removes it.
class EditingFile {
public:
    // Makes the file; Path() is empty when it cannot be made, with why in
    // `error`.
    EditingFile(const std::string& prefix, const std::string& suffix, bool secret, std::string& error);
    // Removes the file and its folder with all in it (an editor's backup
    // files), unless released.
    ~EditingFile();
    EditingFile(const EditingFile&) = delete;
    EditingFile& operator=(const EditingFile&) = delete;

    const std::string& Path() const { return m_path; }

    // The file is left for the user, and a signal no longer removes it;
    // returns its path.
    std::string Release();

private:
    std::string m_path;
    std::string m_folder;  // the private folder made for it; empty when none
};

// Runs the editor that the environment names on `file` and waits for it to
// end. The editor is the command in VISUAL, else in EDITOR (either may hold
// arguments), else vi (notepad on Windows); the file's name is passed to it
// as an argument of its own, never as part of the command's text. The
// editor gets the tool's environment without the repository's secrets
// (ChildEnvironment.h). Returns
// an empty string when the editor exited 0, else what happened ("the editor
// exited with 1"). While it runs, this process leaves the terminal's
// interrupt and quit keys to the editor (POSIX); when the editor was ended
// by the interrupt (SIGINT), the interrupt is passed on to this process
// (raised here) before EditFile returns.
std::string EditFile(const std::string& file);

}  // namespace tevo::tool

#endif
