// SystemError.h - the operating system's words for one of its error codes
// (SystemErrorPosix.cpp: an errno value; SystemErrorWindows.cpp: a
// GetLastError value, as SQLite reports them on each platform).
#ifndef TEVO_CONFIG_SYSTEMERROR_H
#define TEVO_CONFIG_SYSTEMERROR_H

#include <string>

namespace tevo::config {

// The system's text for `code` ("No space left on device"), without a line
// end; "error N" when the system has none.
std::string SystemErrorText(int code);

}  // namespace tevo::config

#endif
