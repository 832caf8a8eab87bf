#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ChildEnvironment.h"
#include "platform/Editor.h"
#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {

// What a signal removes while an EditingFile holds its file. The names are
// written before the handlers are installed and only read by them; the
// handler checks the process, since a child forked to run the editor has the
// handlers too until it runs the editor.
constexpr int kCleanedUpSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kSignalCount = sizeof kCleanedUpSignals / sizeof kCleanedUpSignals[0];
char g_file[4096];
char g_folder[4096];
volatile sig_atomic_t g_armed = 0;
pid_t g_owner = 0;
struct sigaction g_saved[kSignalCount];
bool g_installed[kSignalCount] = {};

// Only async-signal-safe calls: unlink, rmdir, getpid, sigaction, raise.
void RemoveEditedFileAndEnd(int signal) {
    if (g_armed != 0 && ::getpid() == g_owner) {
        ::unlink(g_file);
        if (g_folder[0] != '\0') ::rmdir(g_folder);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs; delivered with its default action,
    // which ends the process, as soon as the handler returns.
    ::raise(signal);
}

// Blocks the cleaned-up signals for the life of the object.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanedUpSignals) sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &m_saved);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &m_saved, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_saved;
};

// Copies `text` into `buffer` with its NUL; false when it does not fit.
bool CopyName(char (&buffer)[4096], const std::string& text) {
    if (text.size() >= sizeof buffer) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// True for a folder of this user's that nobody else may open or change.
bool PrivateFolderOfMine(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// True for a memory file system in which a folder made by one user cannot
// be taken away by another (the sticky bit, as /dev/shm has it).
bool SharedMemoryFolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_ISVTX) == 0) return false;
#if defined(__linux__)
    struct statfs system {};
    if (::statfs(path.c_str(), &system) != 0) return false;
    return static_cast<unsigned long>(system.f_type) == TMPFS_MAGIC ||
           static_cast<unsigned long>(system.f_type) == RAMFS_MAGIC;
#else
    return true;
#endif
}

// Makes a folder that only this user may open in the memory-backed storage
// of this user: the runtime folder, else /dev/shm. Empty when there is none.
std::string CreatePrivateMemoryFolder(std::string& error) {
    std::vector<std::string> places;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && PrivateFolderOfMine(runtime)) places.emplace_back(runtime);
    if (SharedMemoryFolder("/dev/shm")) places.emplace_back("/dev/shm");
    for (const std::string& place : places) {
        std::string pattern = place + "/tevo-repo-edit-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;  // mode 0700
        error = place + ": " + std::strerror(errno);
    }
    if (places.empty())
        error =
            "no memory-backed folder of this user's (XDG_RUNTIME_DIR) and no /dev/shm; the text of "
            "an encrypted repository is not written to a disk folder";
    return std::string();
}

// The first of VISUAL and EDITOR that is set and not empty, else vi.
std::string EditorCommand() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "vi";
}

}  // namespace

EditingFile::EditingFile(const std::string& prefix, const std::string& suffix, bool secret, std::string& error) {
    if (secret) {
        m_folder = CreatePrivateMemoryFolder(error);
        if (m_folder.empty()) return;
    }
    m_path = CreatePrivateTemporaryFile(prefix, suffix, error, m_folder);
    if (m_path.empty() || !CopyName(g_file, m_path) || !CopyName(g_folder, m_folder)) {
        if (!m_path.empty()) error = "the temporary file's name is too long";
        RemoveFile(m_path);
        m_path.clear();
        if (!m_folder.empty()) RemoveTree(m_folder);
        m_folder.clear();
        return;
    }
    const SignalsBlocked blocked;
    g_owner = ::getpid();
    g_armed = 1;
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveEditedFileAndEnd;
    sigemptyset(&cleanup.sa_mask);
    for (const int signal : kCleanedUpSignals) sigaddset(&cleanup.sa_mask, signal);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kCleanedUpSignals[i], nullptr, &g_saved[i]) != 0) continue;
        if (g_saved[i].sa_handler == SIG_IGN) continue;  // stays ignored, as the caller wanted
        g_installed[i] = ::sigaction(kCleanedUpSignals[i], &cleanup, nullptr) == 0;
    }
}

EditingFile::~EditingFile() {
    {
        const SignalsBlocked blocked;
        g_armed = 0;
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            if (g_installed[i]) ::sigaction(kCleanedUpSignals[i], &g_saved[i], nullptr);
            g_installed[i] = false;
        }
    }
    if (m_path.empty()) return;
    RemoveFile(m_path);
    if (!m_folder.empty()) RemoveTree(m_folder);
}

std::string EditingFile::Release() {
    {
        const SignalsBlocked blocked;
        g_armed = 0;
    }
    m_folder.clear();
    return std::exchange(m_path, std::string());
}

std::string EditFile(const std::string& file) {
    // The shell reads the editor's command, which may hold arguments; the
    // file's name reaches it as $1, so the shell never reads it as code.
    std::string script = EditorCommand() + " \"$1\"";
    std::string shell = "sh", dashC = "-c", name = "sh", path = file;
    std::vector<char*> argv{shell.data(), dashC.data(), script.data(), name.data(), path.data(), nullptr};

    // The terminal's interrupt and quit keys are the editor's while it runs:
    // this process waits them out, as system(3) does.
    struct sigaction ignore {
    }, savedInterrupt{}, savedQuit{};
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
    // The user interrupted the editor: this process is interrupted as well,
    // as it would have been without an editor running.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ::raise(SIGINT);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : "the editor exited with " + std::to_string(WEXITSTATUS(status));
    return "the editor was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace tevo::tool
