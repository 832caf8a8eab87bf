/*
 * Finds the key for a repository from the sources the user can name: a key file, a hidden prompt
 * on the terminal, or an environment variable, tried in that order. The command line's choice is
 * kept in one shared set of options, so it must be set before a key is asked for. Each source
 * either gives a key or throws a failure that names what went wrong; only when none was chosen
 * does the caller get no key.
 */
#include "Keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "ConfigFile.h"
#include "Output.h"

namespace tevo::tool {

namespace {

KeyOptions g_options;

void WarnIfOthersMayRead(const std::string& file, const std::string& option) {
    struct stat info {};
    // One permission bit for the group or for others is enough: 0640 warns, 0600 does not. This
    // only warns on standard error and the key is still used; a file that cannot be examined is
    // left for the read that follows to report.
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::cerr << "tevo-repo: warning: the key file '" << Printable(file) << "' (" << option
                  << ") may be read by its group or by others; chmod 600 it\n";
    }
}

// A descriptor of the controlling terminal, closed with the object.
class Terminal {
public:
    // The terminal is opened by name instead of using standard input and output, so the prompt
    // still works when those are redirected, for example when "-" makes a command read its data
    // from standard input. O_CLOEXEC keeps programs started later from inheriting the descriptor.
    Terminal() : m_fd(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {}
    ~Terminal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int Fd() const { return m_fd; }

    // One line typed with echo off, without its line end.
    std::string ReadHidden(const std::string& prompt) {
        Write(prompt);
        termios saved{};
        const bool restore = ::tcgetattr(m_fd, &saved) == 0;
        if (restore) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // ECHONL still shows the line break while the rest of the echo is off, so the next
            // prompt or message starts on a line of its own.
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(m_fd, TCSANOW, &quiet);
        }
        std::string line;
        char c = 0;
        for (;;) {
            // Read byte by byte so that nothing after the line break is taken; the second prompt
            // for the same key gets its own line. A signal only repeats the read, while end of
            // input returns what was typed so far.
            const ssize_t got = ::read(m_fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            line += c;
        }
        // The settings belong to the terminal, not to this process, and would stay without echo in
        // the user's shell.
        if (restore) ::tcsetattr(m_fd, TCSANOW, &saved);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    void Write(const std::string& text) {
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            // A write may take only part of the text, so the loop goes on from where it stopped.
            // Other errors end it quietly, as it only carries prompts.
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

private:
    int m_fd;
};

}  // namespace

void SetKeyOptions(const KeyOptions& options) { g_options = options; }

std::string ReadKeyFromFile(const std::string& file, const std::string& option) {
    WarnIfOthersMayRead(file, option);
    std::string key;
    const long rc = ReadKeyFile(file, key);
    // An unreadable file is told apart from one that was read but holds no key, because the user
    // has to mend them in different ways.
    if (rc == CONFIG_IO_ERROR)
        throw Failure(kExitStoreFailure, "cannot read the key file '" + Printable(file) + "' (" + option + ")");
    if (rc != CONFIG_OK)
        throw Failure(kExitStoreFailure,
                      "the key file '" + Printable(file) + "' (" + option + ") gives no key: its first line is empty");
    return key;
}

std::string AskKey(const std::string& prompt, bool twice) {
    Terminal terminal;
    if (terminal.Fd() < 0) throw Failure(kExitUsage, "--ask-key needs a terminal to ask on");
    std::string key = terminal.ReadHidden(prompt + ": ");
    // Checked before the second prompt, so an empty answer is not asked for again.
    if (key.empty()) throw Failure(kExitUsage, "no key was typed");
    // The repetition matters for a new key: a typing slip would otherwise go unseen and the file
    // would be made with a key the user does not know.
    if (twice && terminal.ReadHidden("The same again: ") != key)
        throw Failure(kExitUsage, "the two keys typed differ");
    return key;
}

std::optional<std::string> KeyForRepository(const std::string& path, bool creating) {
    // An option on the command line wins over the environment, and a key file over the prompt.
    if (g_options.keyFile) return ReadKeyFromFile(*g_options.keyFile, "--key-file");
    if (g_options.ask) {
        return AskKey(std::string(creating ? "New key for " : "Key for ") + "the repository file '" +
                          Printable(path) + "'",
                      creating);
    }
    // The repository's own setting, read here so that a key file that cannot
    // be used is reported with its name rather than as a key that does not fit.
    const char* setting = std::getenv(kKeyFileVariable);
    // A variable that is set but empty counts as not set.
    if (setting != nullptr && *setting != '\0') return ReadKeyFromFile(setting, kKeyFileVariable);
    // No source was named; what that means is left to the caller.
    return std::nullopt;
}

}  // namespace tevo::tool
