#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ConfigWideText.h"

#include "platform/ChildEnvironment.h"
#include "platform/Editor.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The first of VISUAL and EDITOR that is set and not empty, else notepad.
std::wstring EditorCommand() {
    for (const wchar_t* name : {L"VISUAL", L"EDITOR"}) {
        const wchar_t* value = ::_wgetenv(name);
        if (value != nullptr && *value != L'\0') return value;
    }
    return L"notepad";
}

// What a console's Ctrl-C, Ctrl-Break or close removes while an EditingFile
// holds its file. The handler runs on a thread of its own: the name is
// written before the handler is set and not changed while it is.
wchar_t g_file[MAX_PATH + 1];
volatile LONG g_armed = 0;

BOOL WINAPI RemoveEditedFile(DWORD /*event*/) {
    if (::InterlockedCompareExchange(&g_armed, 0, 1) == 1) ::DeleteFileW(g_file);
    return FALSE;  // the next handler, in the end the system's, ends the process
}

}  // namespace

EditingFile::EditingFile(const std::string& prefix, const std::string& suffix, bool /*secret*/, std::string& error) {
    // The user's own temporary folder, which others may not open, serves for
    // secret texts too: Windows has no memory file system.
    m_path = CreatePrivateTemporaryFile(prefix, suffix, error);
    if (m_path.empty()) return;
    const std::optional<std::wstring> wide = ConfigWideText(m_path);
    if (!wide || wide->size() > MAX_PATH) return;  // removed all the same when the object goes
    wide->copy(g_file, wide->size());
    g_file[wide->size()] = L'\0';
    ::InterlockedExchange(&g_armed, 1);
    ::SetConsoleCtrlHandler(RemoveEditedFile, TRUE);
}

EditingFile::~EditingFile() {
    ::InterlockedExchange(&g_armed, 0);
    ::SetConsoleCtrlHandler(RemoveEditedFile, FALSE);
    if (!m_path.empty()) RemoveFile(m_path);
}

std::string EditingFile::Release() {
    ::InterlockedExchange(&g_armed, 0);
    return std::exchange(m_path, std::string());
}

std::string EditFile(const std::string& file) {
    const std::optional<std::wstring> path = ConfigWideText(file);
    if (!path) return "the file's name is not valid UTF-8";
    // The editor's command as given, then the file's name in quotes, which
    // no Windows file name may hold. No shell reads the line: the program is
    // its first word (quoted when it holds blanks).
    std::wstring line = EditorCommand() + L" \"" + *path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The editor gets the tool's environment without the repository's
    // secrets (ChildEnvironment.h).
    ChildEnvironment environment;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.Block(), nullptr, &startup, &process))
        return "the editor could not be started (Windows error " + std::to_string(::GetLastError()) + ")";
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.hProcess, &code))
        return "the editor could not be waited for (Windows error " + std::to_string(::GetLastError()) + ")";
    return code == 0 ? std::string() : "the editor exited with " + std::to_string(code);
}

}  // namespace tevo::tool
