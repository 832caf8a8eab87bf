/*
 * Converts in two calls: the first validates and measures, the second fills a string of that
 * length.
 */
#include <windows.h>

#include "config/WidePath.h"

namespace tevo::config {

std::optional<std::wstring> WidePath(const std::string& utf8) {
    // MultiByteToWideChar fails on a size of 0, which would pass for invalid UTF-8.
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

}  // namespace tevo::config
