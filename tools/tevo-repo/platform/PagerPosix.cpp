#include "platform/Pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "platform/CharacterWidth.h"
#include "platform/ChildEnvironment.h"
#include "platform/Console.h"
#include "text/DisplayWidth.h"
#include "text/Escaping.h"
#include "text/OutputLayout.h"

namespace tevo::tool {

namespace {

bool g_enabled = true;

// The exit codes of a shell that could not find or run the command.
constexpr int kCommandNotFound = 127;
constexpr int kCommandNotExecutable = 126;

// The rows that `text` takes on a terminal `width` columns wide.
std::size_t Rows(const std::string& text, std::size_t width) {
    std::size_t rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::size_t columns = DisplayWidth(std::string_view(text).substr(start, end - start), CharacterWidth);
        rows += columns == 0 ? 1 : (columns + width - 1) / width;
        start = end + 1;
    }
    return rows;
}

// The pager's command line; empty for none.
std::string PagerCommand() {
    const char* pager = std::getenv("PAGER");
    if (pager == nullptr) return "less -FRX";
    const std::string command = pager;
    if (command.find_first_not_of(" \t") == std::string::npos || command == "cat") return "";
    return command;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Keeps a signal's disposition for the life of the object.
class SignalDisposition {
public:
    SignalDisposition(int signal, void (*handler)(int)) : m_signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        m_saved = ::sigaction(signal, &action, &m_previous) == 0;
    }
    ~SignalDisposition() {
        if (m_saved) ::sigaction(m_signal, &m_previous, nullptr);
    }
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;

private:
    int m_signal;
    struct sigaction m_previous {};
    bool m_saved = false;
};

// Spawn attributes and file actions, destroyed with the object.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

void SetPagerEnabled(bool enabled) { g_enabled = enabled; }

bool ShowInPager(const std::string& text) {
    if (!g_enabled || !StandardOutputIsTerminal()) return false;
    const std::size_t height = StandardOutputHeight();
    const std::size_t width = OutputWidth();
    if (height == 0 || width == 0 || Rows(text, width) <= height) return false;
    const std::string command = PagerCommand();
    if (command.empty()) return false;

    // Whatever was buffered for standard output comes before the pager's.
    std::cout.flush();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    Descriptor readEnd{ends[0]};
    Descriptor writeEnd{ends[1]};

    // The pager's environment: ours, with LESS=FRX when LESS is unset.
    if (std::getenv("LESS") == nullptr) ::setenv("LESS", "FRX", 0);

    // The tool waits while the pager runs: a Ctrl-C or quit key there is
    // for the pager, and a pager quit early is no fault.
    const SignalDisposition interrupt(SIGINT, SIG_IGN);
    const SignalDisposition quit(SIGQUIT, SIG_IGN);
    const SignalDisposition brokenPipe(SIGPIPE, SIG_IGN);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, readEnd.fd, STDIN_FILENO);
    // The pager gets the signals' default handling back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string commandLine = command;
    char* const argv[] = {shell, dashC, commandLine.data(), nullptr};
    pid_t pid = 0;
    ChildEnvironment environment;
    if (::posix_spawn(&pid, shell, &setup.actions, &setup.attributes, argv, environment.Entries()) != 0) return false;
    readEnd.Close();

    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(writeEnd.fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;  // EPIPE: the pager has gone; the user has seen enough
        }
    }
    writeEnd.Close();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return true;
    // A shell that could not run the command, or a pager that failed (PAGER=
    // false, say), may have shown nothing: the output is printed directly,
    // after a word on why. A pager that the user quit early exits 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        const int code = WEXITSTATUS(status);
        std::cerr << "tevo-repo: the pager '" << Printable(command) << "' "
                  << (code == kCommandNotFound || code == kCommandNotExecutable ? "could not be run" : "failed")
                  << " (exit " << code << "); the output follows without it\n";
        return false;
    }
    return true;
}

}  // namespace tevo::tool
