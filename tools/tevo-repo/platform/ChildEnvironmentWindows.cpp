#include <windows.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "platform/ChildEnvironment.h"

namespace tevo::tool {

namespace {

// Windows compares the names of variables in any case; the names withheld
// are ASCII capitals.
bool Withheld(const wchar_t* entry) {
    for (const char* name : kWithheldVariables) {
        const std::size_t length = std::strlen(name);
        std::size_t i = 0;
        while (i < length && entry[i] != L'\0' &&
               std::towupper(entry[i]) == static_cast<wchar_t>(static_cast<unsigned char>(name[i])))
            ++i;
        if (i == length && entry[length] == L'=') return true;
    }
    return false;
}

struct EnvironmentStringsFree {
    void operator()(wchar_t* strings) const { ::FreeEnvironmentStringsW(strings); }
};

}  // namespace

ChildEnvironment::ChildEnvironment() {
    const std::unique_ptr<wchar_t, EnvironmentStringsFree> strings(::GetEnvironmentStringsW());
    // Each entry ends with a NUL, the block with an empty entry. Entries
    // that begin with '=' (the current folder of each drive) are the
    // system's own and are kept.
    for (const wchar_t* entry = strings.get(); entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (Withheld(entry)) continue;
        m_block.append(entry);
        m_block.push_back(L'\0');
    }
    // An empty environment is one NUL for the empty list and one for its end.
    if (m_block.empty()) m_block.push_back(L'\0');
    m_block.push_back(L'\0');
}

}  // namespace tevo::tool
