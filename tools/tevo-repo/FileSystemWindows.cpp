/*
 * Answers the tool's questions about files, the process and the terminal with Windows calls. Paths
 * come in as UTF-8 and are widened before each call that takes one; a path that cannot be widened
 * is handled as a file that is not there, except in the move, which reports it in words.
 */
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "FileSystem.h"
#include "WideText.h"

namespace tevo::tool {

namespace {

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer argument, hence the cast and the LocalFree below. IGNORE_INSERTS leaves
    // marks such as %1 alone, as no arguments are passed for them.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    // System texts usually end in a full stop and a line break; "Access is denied.\r\n" becomes
    // "Access is denied", which fits inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

File OpenFile(const std::string& path, const char* mode) {
    const std::optional<std::wstring> wide = Wide(path);
    const std::optional<std::wstring> wideMode = Wide(mode);
    // No open is tried in this case, so errno is set by hand; a caller that explains an empty File
    // through errno then finds a fitting reason instead of a stale one.
    if (!wide || !wideMode) {
        errno = ENOENT;
        return File();
    }
    return File(::_wfopen(wide->c_str(), wideMode->c_str()));
}

void RemoveFile(const std::string& path) {
    if (const std::optional<std::wstring> wide = Wide(path)) ::_wremove(wide->c_str());
}

bool PathExists(const std::string& path) {
    const std::optional<std::wstring> wide = Wide(path);
    return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uintmax_t FileSize(const std::string& path) {
    const std::optional<std::wstring> wide = Wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!wide || !::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return 0;
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The high half must be
    // widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool OthersMayRead(const std::string& /*path*/) { return false; }

std::string MoveIntoPlace(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> source = Wide(from);
    const std::optional<std::wstring> target = Wide(to);
    if (!source || !target) return "the name is not valid UTF-8";
    // Without MOVEFILE_REPLACE_EXISTING an existing target would make the move fail.
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk, so no separate
    // sync follows.
    if (!::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return SystemMessage(::GetLastError());
    return std::string();
}

bool CanReplaceOpenFile() { return false; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace tevo::tool
