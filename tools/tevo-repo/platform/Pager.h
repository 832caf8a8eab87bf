// Pager.h - long output on a terminal shown through the user's pager
// (PagerPosix.cpp; PagerWindows.cpp never pages).
#ifndef TEVO_TOOL_PLATFORM_PAGER_H
#define TEVO_TOOL_PLATFORM_PAGER_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace tevo::tool {

// --no-pager: false turns the pager off for the rest of the run; it is on
// until then.
void SetPagerEnabled(bool enabled);

// The rows of the terminal that output may fill before it goes through the
// pager: 0 when it never does (the pager is off, standard output is no
// terminal, or PAGER names none).
std::size_t PagerThreshold();

// The user's pager, running with the rest of standard output as its input.
// The pager is the command in PAGER, run by the shell, else "less -FRX"; a
// PAGER that is empty or "cat" means none. LESS is set to FRX for it when
// unset. The pager gets the tool's environment without the repository's
// secrets (ChildEnvironment.h). While it runs, the tool ignores SIGINT,
// SIGQUIT (keys for the pager) and SIGPIPE (a pager quit early is no fault).
class PagerProcess {
public:
    // Starts the pager; null when no pager is to be used (PagerThreshold()
    // is 0) or it could not be started.
    static std::unique_ptr<PagerProcess> Start();
    // Closes the pager's input and waits for it, as Finish does.
    ~PagerProcess();
    PagerProcess(const PagerProcess&) = delete;
    PagerProcess& operator=(const PagerProcess&) = delete;

    // Gives `text` to the pager; false once it reads no more (the user quit
    // it, or it failed).
    bool Write(std::string_view text);

    // Closes the pager's input and waits for it to end. Returns true when it
    // ran; false when the shell could not run the command or the pager
    // failed (PAGER=false, say), after a line on standard error that says so
    // and that the output follows without it.
    bool Finish();

    // What the platform keeps of a running pager; Start makes it.
    class Impl;
    explicit PagerProcess(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tevo::tool

#endif
