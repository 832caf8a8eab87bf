// ChildProcesses.h - runs a piece of a test in several processes at once,
// on POSIX and on Windows.
#ifndef TEVO_TESTS_CHILDPROCESSES_H
#define TEVO_TESTS_CHILDPROCESSES_H

#include <functional>
#include <string>
#include <vector>

namespace tevo::test {

// Runs `body(index, argument)` for index 0 .. count-1, each in a child
// process of its own, all at once, and returns each child's exit status in
// index order (-1 for a child that did not exit on its own). `body` returns
// the child's exit status (0..255).
//
// POSIX: forked children. Windows, which cannot fork: the test program is
// started again for each child, running only the current test, with the
// index and `argument` in its environment; in that run this call runs `body`
// and ends the process with its status. The test's code before the call
// therefore runs in each child too: it may only prepare what the children do
// not rely on, and everything the children need comes through `argument`.
std::vector<int> RunInChildren(int count, const std::string& argument,
                               const std::function<int(int index, const std::string& argument)>& body);

}  // namespace tevo::test

#endif
