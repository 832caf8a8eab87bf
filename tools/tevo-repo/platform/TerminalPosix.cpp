#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Terminal.h"

namespace tevo::tool {

namespace {

// A descriptor of the controlling terminal, closed with the object.
class ControllingTerminal {
public:
    ControllingTerminal() : m_fd(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {}
    ~ControllingTerminal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;
    int Fd() const { return m_fd; }

    void Write(const std::string& text) {
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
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

// The line typed on `terminal`, without its line end; nullopt when it ends
// before anything is typed.
std::optional<std::string> ReadLine(ControllingTerminal& terminal) {
    std::string line;
    char c = 0;
    bool ended = false;
    for (;;) {
        const ssize_t got = ::read(terminal.Fd(), &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ended = true;
        if (got <= 0 || c == '\n') break;
        line += c;
    }
    if (ended && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::optional<std::string> ReadTerminalLine(const std::string& prompt) {
    ControllingTerminal terminal;
    if (terminal.Fd() < 0) return std::nullopt;
    terminal.Write(prompt);
    return ReadLine(terminal);
}

std::optional<std::string> ReadHiddenLine(const std::string& prompt) {
    ControllingTerminal terminal;
    if (terminal.Fd() < 0) return std::nullopt;
    // Echo goes off before the prompt is shown: what is typed as soon as the
    // prompt appears must not be echoed.
    termios saved{};
    const bool restore = ::tcgetattr(terminal.Fd(), &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(terminal.Fd(), TCSANOW, &quiet);
    }
    terminal.Write(prompt);
    // A key typed as nothing before the terminal ends is an empty one.
    std::string line = ReadLine(terminal).value_or(std::string());
    if (restore) ::tcsetattr(terminal.Fd(), TCSANOW, &saved);
    return line;
}

}  // namespace tevo::tool
