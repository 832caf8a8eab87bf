/*
 * Remembers the first of three signals in g_pending while a DeferredInterruption lives, and raises
 * it again when the object goes. The saved actions and flags are shared by the whole process, so a
 * second live object would overwrite them.
 */
#include <signal.h>

#include <cstddef>

#include "platform/Interruption.h"

namespace tevo::tool {

namespace {

constexpr int kDeferredSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kSignalCount = sizeof kDeferredSignals / sizeof kDeferredSignals[0];
volatile sig_atomic_t g_pending = 0;  // the first signal that came; 0: none
struct sigaction g_saved[kSignalCount];
bool g_installed[kSignalCount] = {};

// Only remembers the signal: everything else waits for a safe point.
void RememberSignal(int signal) {
    if (g_pending == 0) g_pending = signal;
}

}  // namespace

DeferredInterruption::DeferredInterruption() {
    g_pending = 0;
    struct sigaction remember {};
    remember.sa_handler = RememberSignal;
    sigemptyset(&remember.sa_mask);
    // Blocks the other deferred signals while the handler runs, so its check and store of
    // g_pending cannot be interrupted by one of them.
    for (const int signal : kDeferredSignals) sigaddset(&remember.sa_mask, signal);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kDeferredSignals[i], nullptr, &g_saved[i]) != 0) continue;
        if (g_saved[i].sa_handler == SIG_IGN) continue;  // stays ignored, as the caller wanted
        g_installed[i] = ::sigaction(kDeferredSignals[i], &remember, nullptr) == 0;
    }
}

DeferredInterruption::~DeferredInterruption() {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (g_installed[i]) ::sigaction(kDeferredSignals[i], &g_saved[i], nullptr);
        g_installed[i] = false;
    }
    // Raised only after the old actions are back; otherwise RememberSignal would just catch it
    // again.
    const int pending = g_pending;
    g_pending = 0;
    if (pending != 0) ::raise(pending);
}

bool DeferredInterruption::Interrupted() const { return g_pending != 0; }

}  // namespace tevo::tool
