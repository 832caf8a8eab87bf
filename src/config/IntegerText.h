// How the store reads a value as an integer. Internal to the library; the
// benchmarks' comparison stores compile it too, so that they read values
// exactly as the store does.
#ifndef TEVO_CONFIG_INTEGERTEXT_H
#define TEVO_CONFIG_INTEGERTEXT_H

#include <string>

namespace tevo::config {

// Reads `text` as a 32-bit integer: optional blanks, an optional sign,
// decimal digits, optional blanks; the empty text is 0. Returns false for
// anything else, leaving `value` unchanged.
bool ParseInteger(const std::string& text, int& value);

}  // namespace tevo::config

#endif
