// Runs the tool on POSIX: fork and exec, with pipes and pseudo-terminals.
#include "ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The test process's own environment. RunTool copies it entry by entry and edits the copy, so a
// variable set for one run does not leak into the next one.
extern char** environ;

namespace tevo::test {

namespace {

// Reads errno, so call it straight after the failed system call. Only the parent uses it: the
// forked child leaves through _exit, because an exception there would unwind through a second copy
// of the test program.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Owns one descriptor, with -1 for none. Pass it by reference, since two copies would both close
// the same number.
struct Fd {
    int fd = -1;
    ~Fd() { Close(); }
    // May be called again on a closed one. The -1 it leaves is also what takes a stream out of
    // RunTool's poll loop.
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Both ends close on exec, so the child keeps only the copies it makes with dup2. If it kept the
// write end of its own input, it would not see the end of that input.
void MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
}

}  // namespace

// Sets up arguments, environment and streams, forks, and serves the streams from one poll loop
// until both outputs have ended; only then does it wait for the child. A failed step in the parent
// throws. In the child it shows as exit code 126, or 127 when execve itself fails.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    // A child that exits without reading its input must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    // Everything the child needs is built before fork.
    std::vector<std::string> argvStrings{TEVO_REPO_BINARY};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // Holds pointers into argvStrings, which must not change from here on. The null at the end is
    // how execve finds the end of the list.
    std::vector<char*> argv;
    for (auto& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "TEVO_REPOSITORY=", 16) != 0) envStrings.emplace_back(*entry);
    if (options.repository) envStrings.push_back("TEVO_REPOSITORY=" + *options.repository);
    // Old entries of the name go before the new one is added, so the child sees one value per name
    // and the last change wins. This also applies to the TEVO_REPOSITORY entry added above.
    for (const auto& [name, value] : options.environment) {
        const std::string prefix = name + "=";
        envStrings.erase(
            std::remove_if(envStrings.begin(), envStrings.end(),
                           [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; }),
            envStrings.end());
        if (value) envStrings.push_back(prefix + *value);
    }
    std::vector<char*> envp;
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string cwd = options.workingDirectory.string();

    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    MakePipe(inRead, inWrite);
    if (options.stdoutTerminalColumns) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(*options.stdoutTerminalColumns);
        size.ws_row = static_cast<unsigned short>(options.stdoutTerminalRows);
        if (::openpty(&outRead.fd, &outWrite.fd, nullptr, nullptr, &size) != 0) Fail("openpty");
        ::fcntl(outRead.fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(outWrite.fd, F_SETFD, FD_CLOEXEC);
        // The bytes as the tool wrote them: no newline to CR LF.
        termios modes{};
        if (::tcgetattr(outWrite.fd, &modes) == 0) {
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            ::tcsetattr(outWrite.fd, TCSANOW, &modes);
        }
    } else {
        MakePipe(outRead, outWrite);
    }
    if (options.stderrTerminal) {
        if (::openpty(&errRead.fd, &errWrite.fd, nullptr, nullptr, nullptr) != 0) Fail("openpty");
        ::fcntl(errRead.fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(errWrite.fd, F_SETFD, FD_CLOEXEC);
    } else {
        MakePipe(errRead, errWrite);
    }

    Fd ttyMaster, ttySlave;
    if (options.terminalInput) {
        if (::openpty(&ttyMaster.fd, &ttySlave.fd, nullptr, nullptr, nullptr) != 0) Fail("openpty");
        ::fcntl(ttyMaster.fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(ttySlave.fd, F_SETFD, FD_CLOEXEC);
    }
    // The lines to type on the terminal, one after each prompt (a text that
    // ends in ": "), as a person would: what is typed before the child turns
    // echo off would be echoed.
    std::vector<std::string> typedLines;
    // "a\nb" gives the two lines "a\n" and "b\n". An empty text gives none, though the child still
    // gets its terminal.
    if (options.terminalInput) {
        std::istringstream lines(*options.terminalInput);
        for (std::string line; std::getline(lines, line);) typedLines.push_back(line + "\n");
    }
    std::size_t typedCount = 0;
    std::size_t promptsSeen = 0;

    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        // setsid must come first: only a session leader without a terminal can take one as its
        // controlling terminal.
        if (ttySlave.fd >= 0 && (::setsid() < 0 || ::ioctl(ttySlave.fd, TIOCSCTTY, 0) != 0)) ::_exit(126);
        // dup2 clears close-on-exec on the copies.
        if (::dup2(inRead.fd, 0) < 0 || ::dup2(outWrite.fd, 1) < 0 || ::dup2(errWrite.fd, 2) < 0) ::_exit(126);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // The groups are changed before the user, because after setuid the process no longer has
        // the right to change them.
        if (options.user) {
            const gid_t group = static_cast<gid_t>(*options.user);
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
                ::setuid(static_cast<uid_t>(*options.user)) != 0)
                ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent's copies of the child's ends must go, or the reads below would not reach the end
    // of the output after the child has exited.
    inRead.Close();
    outWrite.Close();
    errWrite.Close();
    // The terminal stays open on this side until the child is done: a
    // terminal that nobody holds hangs up, which would end the child.

    RunResult result;
    std::size_t written = 0;
    if (options.input.empty()) inWrite.Close();
    while (outRead.fd >= 0 || errRead.fd >= 0) {
        pollfd fds[4];  // output, errors, terminal, input
        int count = 0;
        const auto watch = [&](Fd& fd, short events) {
            // Closed streams are left out, so a stream's place in `fds` varies from round to
            // round; the loop below tells them apart by descriptor, not by index.
            if (fd.fd >= 0) fds[count++] = pollfd{fd.fd, events, 0};
        };
        watch(outRead, POLLIN);
        watch(errRead, POLLIN);
        watch(ttyMaster, POLLIN);
        watch(inWrite, POLLOUT);
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            Fail("poll");
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inWrite.fd) {
                const ssize_t n = ::write(inWrite.fd, options.input.data() + written, options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A failed write means that the child has stopped reading; the rest of the input
                // is dropped and the run goes on.
                if (n < 0 || written == options.input.size()) inWrite.Close();
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            Fd& source = fds[i].fd == outRead.fd ? outRead : fds[i].fd == errRead.fd ? errRead : ttyMaster;
            if (n > 0) {
                (fds[i].fd == outRead.fd   ? result.out
                 : fds[i].fd == errRead.fd ? result.err
                                           : result.terminal)
                    .append(buffer, n);
                if (&source == &ttyMaster) {
                    // Counted anew over the whole text, as the two characters of a prompt's end
                    // may arrive in separate reads. With "Key: Again: " received the count is 2,
                    // so the second line is typed if only one has been so far.
                    promptsSeen = 0;
                    for (std::size_t at = 0; (at = result.terminal.find(": ", at)) != std::string::npos; at += 2)
                        ++promptsSeen;
                    while (typedCount < promptsSeen && typedCount < typedLines.size()) {
                        const std::string& line = typedLines[typedCount++];
                        if (::write(ttyMaster.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                            Fail("write");
                    }
                }
            } else if (n == 0 || errno != EINTR) {
                // End of file; a pseudo-terminal reports EIO once its child has gone.
                source.Close();
            }
        }
    }
    // Still open when the child closed its outputs before taking all its input; closing it lets a
    // child that still reads come to an end before the wait.
    inWrite.Close();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) Fail("waitpid");
    // Picks up what the child wrote to the terminal after the loop's last read. The parent still
    // holds the other side, so a blocking read would wait here instead of ending.
    if (ttyMaster.fd >= 0) {
        ::fcntl(ttyMaster.fd, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(ttyMaster.fd, buffer, sizeof buffer)) > 0;) result.terminal.append(buffer, n);
    }
    // A child killed by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool PseudoTerminalAvailable() {
    Fd master, slave;
    return ::openpty(&master.fd, &slave.fd, nullptr, nullptr, nullptr) == 0;
}

std::string ToolBinary() { return TEVO_REPO_BINARY; }

std::string SampleKnowledgeBase() { return TEVO_SAMPLE_FILE; }

std::string SearchQueryTable() { return TEVO_SEARCH_QUERIES; }

}  // namespace tevo::test
