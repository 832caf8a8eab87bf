#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "ConfigWideText.h"

#include "platform/ConfigLocations.h"

namespace tevo::tool {

namespace {

struct TaskMemoryFree {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

// `folder`'s path and "\tevo-repo\config"; nullopt when the system cannot
// give the folder.
std::optional<std::string> ConfigIn(REFKNOWNFOLDERID folder) {
    wchar_t* path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
    // The path is the caller's to free, also when the call failed.
    const std::unique_ptr<wchar_t, TaskMemoryFree> owned(path);
    if (FAILED(result) || path == nullptr) return std::nullopt;
    return ConfigUtf8Text(std::wstring(path)) + "\\tevo-repo\\config";
}

}  // namespace

std::optional<std::string> UserConfigFile() { return ConfigIn(FOLDERID_RoamingAppData); }

std::optional<std::string> SystemConfigFile() { return ConfigIn(FOLDERID_ProgramData); }

}  // namespace tevo::tool
