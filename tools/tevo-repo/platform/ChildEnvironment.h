// ChildEnvironment.h - the environment that the programs the tool starts
// (the pager, the editor) get: the tool's own, without the variables that
// may hold a secret of the repository's: TEVO_REPOSITORY (a server URI may
// hold a password) and PGPASSWORD. The POSIX launchers (PagerPosix.cpp,
// EditorPosix.cpp) pass it to execve and posix_spawn, the Windows editor
// (EditorWindows.cpp) to CreateProcessW; the Windows pager runs no program.
#ifndef TEVO_TOOL_PLATFORM_CHILDENVIRONMENT_H
#define TEVO_TOOL_PLATFORM_CHILDENVIRONMENT_H

#include <string>
#include <vector>

namespace tevo::tool {

// The variables that ChildEnvironment withholds (upper case: Windows
// compares them in any case).
constexpr const char* kWithheldVariables[] = {"TEVO_REPOSITORY", "PGPASSWORD"};

class ChildEnvironment {
public:
    // A copy of the process's environment as it is now, without those
    // variables (their names compared as the system does: exactly on POSIX,
    // in any case on Windows).
    ChildEnvironment();

#if defined(_WIN32)
    // The environment block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT:
    // each "NAME=value" ended by a NUL, and one more NUL after the last;
    // valid while the object lives.
    wchar_t* Block() { return m_block.data(); }
#else
    // The entries, "NAME=value", ending in a null pointer, for execve and
    // posix_spawn; valid while the object lives.
    char** Entries() { return m_pointers.data(); }
#endif

private:
#if defined(_WIN32)
    std::wstring m_block;
#else
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
#endif
};

}  // namespace tevo::tool

#endif
