// ChildEnvironment.h - the environment that the programs the tool starts
// (the pager, the editor) get: the tool's own, without the variables that
// may hold a secret of the repository's: TEVO_REPOSITORY (a server URI may
// hold a password) and PGPASSWORD. Used by the POSIX launchers
// (PagerPosix.cpp, EditorPosix.cpp), which pass an environment of their own.
// POSIX only, so there is no Windows file: the Windows pager never runs a
// program, and the Windows editor is started with the environment block that
// CreateProcessW inherits (EditorWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_CHILDENVIRONMENT_H
#define TEVO_TOOL_PLATFORM_CHILDENVIRONMENT_H

#include <string>
#include <vector>

namespace tevo::tool {

class ChildEnvironment {
public:
    // A copy of the process's environment as it is now, without those
    // variables.
    ChildEnvironment();

    // The entries, "NAME=value", ending in a null pointer, for execve and
    // posix_spawn; valid while the object lives.
    char** Entries() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace tevo::tool

#endif
