#include <windows.h>

#include "platform/Interruption.h"

namespace tevo::tool {

namespace {

// Set by the console's handler, which runs on a thread of its own.
volatile LONG g_pending = 0;

BOOL WINAPI RememberInterruption(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the system ends the process
    ::InterlockedExchange(&g_pending, 1);
    return TRUE;  // handled: the process goes on to a safe point
}

}  // namespace

DeferredInterruption::DeferredInterruption() {
    ::InterlockedExchange(&g_pending, 0);
    ::SetConsoleCtrlHandler(RememberInterruption, TRUE);
}

DeferredInterruption::~DeferredInterruption() {
    ::SetConsoleCtrlHandler(RememberInterruption, FALSE);
    if (::InterlockedExchange(&g_pending, 0) != 0) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool DeferredInterruption::Interrupted() const { return ::InterlockedCompareExchange(&g_pending, 0, 0) != 0; }

}  // namespace tevo::tool
