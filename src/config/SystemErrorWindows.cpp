/*
 * Asks Windows for a code's English message and strips the line end and full stops after it.
 */
#include "config/SystemError.h"

#include <windows.h>

namespace tevo::config {

std::string SystemErrorText(int code) {
    char buffer[512] = {};
    // Inserts such as %1 stay unexpanded, because no arguments are passed to fill them.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                       MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace tevo::config
