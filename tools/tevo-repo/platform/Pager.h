// Pager.h - long output on a terminal shown through the user's pager
// (PagerPosix.cpp; PagerWindows.cpp never pages).
#ifndef TEVO_TOOL_PLATFORM_PAGER_H
#define TEVO_TOOL_PLATFORM_PAGER_H

#include <string>

namespace tevo::tool {

// --no-pager: false turns the pager off for the rest of the run; it is on
// until then.
void SetPagerEnabled(bool enabled);

// Shows `text` through the pager when the pager is on, standard output is a
// terminal and `text` takes more rows on it than the terminal has. The pager
// is the command in PAGER, run by the shell, else "less -FRX"; a PAGER that is
// empty or "cat" means none. LESS is set to FRX for it when unset. The text
// goes to the pager's standard input, and the call returns once the pager
// has ended; a pager quit before it read everything is no fault.
//
// The pager gets the tool's environment without the repository's secrets
// (ChildEnvironment.h).
//
// Returns true when the pager took the text; false when the caller is to
// print it itself: no pager is to be used, the pager could not be started,
// or it exited with a failure (it may have shown nothing; a line on standard
// error says so first).
bool ShowInPager(const std::string& text);

}  // namespace tevo::tool

#endif
