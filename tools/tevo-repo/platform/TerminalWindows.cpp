#include <windows.h>

#include <memory>
#include <type_traits>

#include "ConfigWideText.h"

#include "ConfigFile.h"
#include "platform/Terminal.h"

namespace tevo::tool {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

Handle OpenConsole(const wchar_t* name) {
    return Handle(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
}

}  // namespace

namespace {

// The line typed on the console after `prompt` into `line`, without its
// line end, with echo on or off; false when there is no console. `ended`:
// the input ended before a line end. Without echo the line end is written
// after it.
bool ReadConsoleLine(const std::string& prompt, bool echo, std::wstring& line, bool& ended) {
    Handle input = OpenConsole(L"CONIN$");
    Handle output = OpenConsole(L"CONOUT$");
    DWORD mode = 0;
    if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE ||
        !::GetConsoleMode(input.get(), &mode))
        return false;
    // The mode is set before the prompt is shown: what is typed as soon as
    // it appears is read with echo as asked.
    const DWORD reading = echo ? (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)
                               : ((mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    ::SetConsoleMode(input.get(), reading);
    const std::wstring text = ConfigWideText(prompt).value_or(L"");
    DWORD written = 0;
    ::WriteConsoleW(output.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    wchar_t c = 0;
    DWORD got = 0;
    ended = true;
    while (::ReadConsoleW(input.get(), &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            ended = false;
            break;
        }
        line += c;
    }
    ::SetConsoleMode(input.get(), mode);
    if (!echo) ::WriteConsoleW(output.get(), L"\r\n", 2, &written, nullptr);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return true;
}

}  // namespace

std::optional<std::string> ReadTerminalLine(const std::string& prompt) {
    std::wstring line;
    bool ended = false;
    if (!ReadConsoleLine(prompt, true, line, ended) || (ended && line.empty())) return std::nullopt;
    return ConfigUtf8Text(line);
}

std::optional<std::string> ReadHiddenLine(const std::string& prompt) {
    std::wstring line;
    bool ended = false;
    if (!ReadConsoleLine(prompt, false, line, ended)) return std::nullopt;
    std::string key = ConfigUtf8Text(line);
    WipeSecret(line);
    return key;
}

}  // namespace tevo::tool
