// Environment.h - sets and removes variables of the test process's
// environment, on POSIX and on Windows (where both the C runtime's copy, read
// by getenv, and the system's, handed to child processes, are changed).
#ifndef TEVO_TESTS_ENVIRONMENT_H
#define TEVO_TESTS_ENVIRONMENT_H

#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tevo::test {

inline void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    ::_putenv_s(name.c_str(), value.c_str());
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const std::string& name) {
#if defined(_WIN32)
    ::_putenv_s(name.c_str(), "");
    ::SetEnvironmentVariableA(name.c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace tevo::test

#endif
