#include <windows.h>

#include <io.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/Console.h"

namespace tevo::tool {

namespace {

// A stream buffer that writes UTF-8 to a console as UTF-16. A character
// whose bytes are split between two writes waits for the rest; bytes that
// are not UTF-8 show as U+FFFD.
class ConsoleTextBuffer : public std::streambuf {
public:
    explicit ConsoleTextBuffer(HANDLE console) : m_console(console) {
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
    }
    ConsoleTextBuffer(const ConsoleTextBuffer&) = delete;
    ConsoleTextBuffer& operator=(const ConsoleTextBuffer&) = delete;

protected:
    int_type overflow(int_type ch) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes what is buffered up to its last whole character; keeps the
    // bytes of a character not yet whole at the start of the buffer.
    bool Drain() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        std::size_t whole = size;
        // Back over at most three bytes of a sequence that is not complete.
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const unsigned char byte = static_cast<unsigned char>(m_bytes[size - back]);
            if ((byte & 0xC0) != 0x80) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (length > back) whole = size - back;
                break;
            }
        }
        bool written = true;
        if (whole > 0) {
            const int units = ::MultiByteToWideChar(CP_UTF8, 0, m_bytes.data(), static_cast<int>(whole), nullptr, 0);
            std::wstring text(static_cast<std::size_t>(units), L'\0');
            ::MultiByteToWideChar(CP_UTF8, 0, m_bytes.data(), static_cast<int>(whole), text.data(), units);
            for (std::size_t at = 0; at < text.size() && written;) {
                DWORD done = 0;
                written = ::WriteConsoleW(m_console, text.data() + at, static_cast<DWORD>(text.size() - at), &done,
                                          nullptr) != 0 &&
                          done > 0;
                at += done;
            }
        }
        const std::size_t left = size - whole;
        for (std::size_t i = 0; i < left; ++i) m_bytes[i] = m_bytes[whole + i];
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
        pbump(static_cast<int>(left));
        return written;
    }

    HANDLE m_console;
    std::array<char, 4096> m_bytes{};
};

// Puts a ConsoleTextBuffer under `stream` while the object lives, when
// `handle` is a console; the stream's own buffer is given back (after a
// flush) before the streams are flushed at exit.
class ConsoleStream {
public:
    ConsoleStream(std::ostream& stream, DWORD handle) : m_stream(stream), m_buffer(::GetStdHandle(handle)) {
        DWORD mode = 0;
        if (::GetConsoleMode(::GetStdHandle(handle), &mode)) m_saved = m_stream.rdbuf(&m_buffer);
    }
    ~ConsoleStream() {
        if (m_saved == nullptr) return;
        m_stream.flush();
        m_stream.rdbuf(m_saved);
    }
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

private:
    std::ostream& m_stream;
    ConsoleTextBuffer m_buffer;
    std::streambuf* m_saved = nullptr;
};

}  // namespace

void UseConsoleTextOutput() {
    // Made after the standard streams, so undone before they are flushed
    // at exit.
    static ConsoleStream out(std::cout, STD_OUTPUT_HANDLE);
    static ConsoleStream err(std::cerr, STD_ERROR_HANDLE);
}

bool TerminalShowsColour() {
    // Escape sequences are shown as colours only once the console is told to.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) return false;
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StandardOutputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

std::size_t StandardOutputWidth() {
    if (!StandardOutputIsTerminal()) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::size_t StandardOutputHeight() {
    if (!StandardOutputIsTerminal()) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
}

}  // namespace tevo::tool
