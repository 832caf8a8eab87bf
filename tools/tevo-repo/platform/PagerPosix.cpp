#include "platform/Pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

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

std::size_t PagerThreshold() {
    if (!g_enabled || !StandardOutputIsTerminal() || OutputWidth() == 0) return 0;
    if (PagerCommand().empty()) return 0;
    return StandardOutputHeight();
}

class PagerProcess::Impl {
public:
    std::string command;
    pid_t pid = 0;
    Descriptor input;
    bool open = true;  // Write may still give the pager text
    bool finished = false;
    bool ran = true;
    // The tool waits while the pager runs: a Ctrl-C or quit key there is
    // for the pager, and a pager quit early is no fault.
    SignalDisposition interrupt{SIGINT, SIG_IGN};
    SignalDisposition quit{SIGQUIT, SIG_IGN};
    SignalDisposition brokenPipe{SIGPIPE, SIG_IGN};
};

PagerProcess::PagerProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PagerProcess::~PagerProcess() {
    if (m_impl && !m_impl->finished) Finish();
}

std::unique_ptr<PagerProcess> PagerProcess::Start() {
    if (PagerThreshold() == 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->command = PagerCommand();

    // Whatever was buffered for standard output comes before the pager's.
    std::cout.flush();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    Descriptor readEnd{ends[0]};
    impl->input.fd = ends[1];

    // The pager's environment: ours, with LESS=FRX when LESS is unset.
    if (std::getenv("LESS") == nullptr) ::setenv("LESS", "FRX", 0);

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
    std::string commandLine = impl->command;
    char* const argv[] = {shell, dashC, commandLine.data(), nullptr};
    ChildEnvironment environment;
    if (::posix_spawn(&impl->pid, shell, &setup.actions, &setup.attributes, argv, environment.Entries()) != 0) {
        return nullptr;
    }
    return std::make_unique<PagerProcess>(std::move(impl));
}

bool PagerProcess::Write(std::string_view text) {
    Impl& impl = *m_impl;
    std::size_t written = 0;
    while (impl.open && written < text.size()) {
        const ssize_t n = ::write(impl.input.fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            impl.open = false;  // EPIPE: the pager has gone; the user has seen enough
        }
    }
    return impl.open;
}

bool PagerProcess::Finish() {
    Impl& impl = *m_impl;
    if (impl.finished) return impl.ran;
    impl.finished = true;
    impl.open = false;
    impl.input.Close();
    int status = 0;
    while (::waitpid(impl.pid, &status, 0) < 0)
        if (errno != EINTR) return true;
    // A shell that could not run the command, or a pager that failed (PAGER=
    // false, say), may have shown nothing: the caller prints the output
    // directly, after a word on why. A pager that the user quit early exits 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        const int code = WEXITSTATUS(status);
        std::cerr << "tevo-repo: the pager '" << Printable(impl.command) << "' "
                  << (code == kCommandNotFound || code == kCommandNotExecutable ? "could not be run" : "failed")
                  << " (exit " << code << "); the output follows without it\n";
        impl.ran = false;
    }
    return impl.ran;
}

}  // namespace tevo::tool
