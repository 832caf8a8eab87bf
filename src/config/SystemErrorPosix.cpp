#include "config/SystemError.h"

#include <string.h>

#include <type_traits>

namespace tevo::config {

std::string SystemErrorText(int code) {
    char buffer[256] = {};
    // The XSI strerror_r returns an int, the GNU one the text; both are
    // taken by reading what may be in the buffer.
    const auto result = ::strerror_r(code, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char* const>) {
        if (result != nullptr) return result;
    } else {
        if (result == 0 && buffer[0] != '\0') return buffer;
    }
    return "error " + std::to_string(code);
}

}  // namespace tevo::config
