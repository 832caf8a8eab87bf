#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Editor.h"
#include "WideText.h"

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

}  // namespace

std::string EditFile(const std::string& file) {
    const std::optional<std::wstring> path = Wide(file);
    if (!path) return "the file's name is not valid UTF-8";
    // The editor's command as given, then the file's name in quotes, which
    // no Windows file name may hold. No shell reads the line: the program is
    // its first word (quoted when it holds blanks).
    std::wstring line = EditorCommand() + L" \"" + *path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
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
