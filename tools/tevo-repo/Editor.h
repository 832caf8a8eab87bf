// Editor.h - the user's text editor, run on a file until the user leaves it
// (EditorPosix.cpp, EditorWindows.cpp).
#ifndef TEVO_TOOL_EDITOR_H
#define TEVO_TOOL_EDITOR_H

#include <string>

namespace tevo::tool {

// Runs the editor that the environment names on `file` and waits for it to
// end. The editor is the command in VISUAL, else in EDITOR (either may hold
// arguments), else vi (notepad on Windows); the file's name is passed to it
// as an argument of its own, never as part of the command's text. The
// editor gets the tool's environment without the repository's secrets
// (ChildEnvironment.h). Returns
// an empty string when the editor exited 0, else what happened ("the editor
// exited with 1").
std::string EditFile(const std::string& file);

}  // namespace tevo::tool

#endif
