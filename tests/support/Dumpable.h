// Dumpable.h - whether the test process may write a core dump (Linux's
// PR_GET_DUMPABLE), and a scope that makes it dumpable for a test and puts
// the old setting back after it, so that a test sees a key take it away.
#ifndef TEVO_TESTS_DUMPABLE_H
#define TEVO_TESTS_DUMPABLE_H

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tevo::test {

// True where the system says whether a process is dumpable.
constexpr bool kDumpableKnown =
#if defined(__linux__)
    true;
#else
    false;
#endif

inline bool ProcessDumpable() {
#if defined(__linux__)
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
#else
    return true;
#endif
}

class DumpableForTest {
public:
    DumpableForTest() : m_was(ProcessDumpable()) { Set(true); }
    ~DumpableForTest() { Set(m_was); }
    DumpableForTest(const DumpableForTest&) = delete;
    DumpableForTest& operator=(const DumpableForTest&) = delete;

private:
    static void Set(bool dumpable) {
#if defined(__linux__)
        ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0);
#else
        (void)dumpable;
#endif
    }
    bool m_was;
};

}  // namespace tevo::test

#endif
