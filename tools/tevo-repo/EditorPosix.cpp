#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChildEnvironment.h"
#include "Editor.h"

namespace tevo::tool {

namespace {

// The first of VISUAL and EDITOR that is set and not empty, else vi.
std::string EditorCommand() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "vi";
}

}  // namespace

std::string EditFile(const std::string& file) {
    // The shell reads the editor's command, which may hold arguments; the
    // file's name reaches it as $1, so the shell never reads it as code.
    std::string script = EditorCommand() + " \"$1\"";
    std::string shell = "sh", dashC = "-c", name = "sh", path = file;
    std::vector<char*> argv{shell.data(), dashC.data(), script.data(), name.data(), path.data(), nullptr};

    // The terminal's interrupt and quit keys are the editor's while it runs:
    // this process waits them out, as system(3) does.
    struct sigaction ignore {}, savedInterrupt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInterrupt);
    ::sigaction(SIGQUIT, &ignore, &savedQuit);
    // Made before the fork: the child only runs what is safe after it.
    ChildEnvironment environment;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGINT, &savedInterrupt, nullptr);
        ::sigaction(SIGQUIT, &savedQuit, nullptr);
        ::execve("/bin/sh", argv.data(), environment.Entries());
        ::_exit(127);
    }
    const int forkError = errno;
    int status = 0;
    pid_t waited = -1;
    if (pid > 0)
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    const int waitError = errno;
    ::sigaction(SIGINT, &savedInterrupt, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);

    if (pid < 0) return std::string("the editor could not be started: ") + std::strerror(forkError);
    if (waited < 0) return std::string("the editor could not be waited for: ") + std::strerror(waitError);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : "the editor exited with " + std::to_string(WEXITSTATUS(status));
    return "the editor was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace tevo::tool
