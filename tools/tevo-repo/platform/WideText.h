// WideText.h - UTF-8 text as the UTF-16 that Windows calls take, and back.
// Windows builds only (WideTextWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_WIDETEXT_H
#define TEVO_TOOL_PLATFORM_WIDETEXT_H

#include <optional>
#include <string>

namespace tevo::tool {

// `utf8` as UTF-16; nullopt when it is not valid UTF-8.
std::optional<std::wstring> Wide(const std::string& utf8);

// `wide` as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf8(const std::wstring& wide);

}  // namespace tevo::tool

#endif
