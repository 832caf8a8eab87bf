/*
 * Copies the entries of environ that are not withheld, then builds the null-terminated pointer
 * array over the copies.
 */
#include "platform/ChildEnvironment.h"

#include <cstring>

extern char** environ;

namespace tevo::tool {

namespace {

bool Withheld(const char* entry) {
    for (const char* name : kWithheldVariables) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

}  // namespace

ChildEnvironment::ChildEnvironment() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!Withheld(*entry)) m_entries.emplace_back(*entry);
    // Pointers are taken only once m_entries is complete: growing it could move the strings and
    // leave them dangling.
    for (std::string& entry : m_entries) m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

}  // namespace tevo::tool
