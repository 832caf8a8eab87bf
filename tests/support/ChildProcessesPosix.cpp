/*
 * Forks every child before waiting for the first, so that they run at the same time, then collects
 * the statuses in the order of starting.
 */
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/ChildProcesses.h"

namespace tevo::test {

std::vector<int> RunInChildren(int count, const std::string& argument,
                               const std::function<int(int, const std::string&)>& body) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Stays 98 if body throws, as the exception is swallowed here and never reaches the
            // test code copied by the fork.
            int status = 98;
            try {
                status = body(index, argument);
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    std::vector<int> statuses;
    for (pid_t pid : children) {
        int raw = 0;
        pid_t waited = -1;
        if (pid > 0) {
            // A signal can interrupt the wait before the child has ended, so it is repeated on
            // EINTR.
            do {
                waited = ::waitpid(pid, &raw, 0);
            } while (waited < 0 && errno == EINTR);
        }
        statuses.push_back(waited == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    }
    return statuses;
}

}  // namespace tevo::test
