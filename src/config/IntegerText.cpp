/*
 * Turns text into an int by trimming blanks, taking one sign and gathering the digits in a wider
 * type, and writes the result only on success.
 */
#include "config/IntegerText.h"

#include <cstddef>

namespace tevo::config {

bool ParseInteger(const std::string& text, int& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    if (begin == end) {
        value = 0;
        return true;
    }
    bool negative = false;
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        ++begin;
    }
    if (begin == end) return false;
    long long magnitude = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        // Checked at each digit, so that long input cannot overflow the long long. 2147483648
        // passes here for the sake of -2147483648; without a minus the test after the loop refuses
        // it.
        if (magnitude > 2147483648LL) return false;
    }
    const long long result = negative ? -magnitude : magnitude;
    if (result > 2147483647LL) return false;
    value = static_cast<int>(result);
    return true;
}

}  // namespace tevo::config
