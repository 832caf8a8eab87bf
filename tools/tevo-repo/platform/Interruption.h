// Interruption.h - lets a command finish a step and clean up after itself
// when the user interrupts it (InterruptionPosix.cpp,
// InterruptionWindows.cpp).
#ifndef TEVO_TOOL_PLATFORM_INTERRUPTION_H
#define TEVO_TOOL_PLATFORM_INTERRUPTION_H

namespace tevo::tool {

// While the object lives, SIGTERM, SIGHUP and SIGINT (POSIX), or a
// console's Ctrl-C and Ctrl-Break (Windows), do not end the process at once:
// the signal is remembered and Interrupted() turns true, so that the command
// can stop between two steps and let its destructors remove what it made.
// When the object goes, a remembered signal is handed on: the signal
// actions of before are put back and the signal raised again, which by
// default ends the process so that its exit status tells the signal (on
// Windows the process ends with STATUS_CONTROL_C_EXIT, as Ctrl-C ends it).
// A signal that was ignored when the object was made stays ignored. On
// Windows, closing the console, logging off and shutting down still end
// the process at once. One object at a time.
class DeferredInterruption {
public:
    DeferredInterruption();
    ~DeferredInterruption();
    DeferredInterruption(const DeferredInterruption&) = delete;
    DeferredInterruption& operator=(const DeferredInterruption&) = delete;

    // True once one of the signals came.
    bool Interrupted() const;
};

}  // namespace tevo::tool

#endif
