// Runs the tool on Windows: CreateProcess with pipes for the three standard
// streams, and no console, so that the tool finds no terminal to ask on.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "ToolRunner.h"
#include "support/WindowsSupport.h"

namespace tevo::test {

namespace {

// Takes the code from GetLastError, so call it before another Windows call can replace that code.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": Windows error " + std::to_string(::GetLastError()));
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes, with the backslashes before a quote
// doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    // An empty argument takes the quoted path too: without its quotes it would vanish from the
    // command line and shift those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character shows whether they stand before a quote,
    // the one place where the parser treats them specially.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Two backslashes before a quote become five, four for the pair and one that escapes the
        // quote. Before another character they stay two.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so a trailing run is doubled: an argument ending in one backslash
    // is written with two, and the quote still closes it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The folder of this program, where the build puts the tool and the sample.
std::filesystem::path ProgramFolder() { return ProgramPath().parent_path(); }

// This process's environment without TEVO_REPOSITORY, plus `repository`
// when given: a block of NUL-terminated entries ending in an empty one.
std::wstring Environment(const std::optional<std::string>& repository,
                         const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::wstring block;
    std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> current(::GetEnvironmentStringsW(),
                                                                           &::FreeEnvironmentStringsW);
    const std::wstring skipped = L"TEVO_REPOSITORY=";
    // The block is a row of NUL-terminated entries; the step skips the text and its NUL, and an
    // empty entry ends it. A null block gives no entries.
    for (const wchar_t* entry = current.get(); entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, skipped.c_str(), skipped.size()) == 0) continue;
        bool changed = false;
        for (const auto& change : changes) {
            const std::wstring prefix = Wide(change.first) + L"=";
            if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) changed = true;
        }
        // A changed variable is dropped here and written anew below if it has a value, so the old
        // and new values do not stand side by side. Names are compared without regard to case, as
        // Windows does.
        if (changed) continue;
        block += entry;
        block += L'\0';
    }
    if (repository) {
        block += skipped + Wide(*repository);
        block += L'\0';
    }
    for (const auto& change : changes) {
        if (!change.second) continue;
        block += Wide(change.first) + L"=" + Wide(*change.second);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Makes both ends inheritable, then withdraws that from the parent's end, which `childReads`
// selects. A child that inherited the write end of its own input would not see that input end.
void MakePipe(Handle& readEnd, Handle& writeEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) Fail("CreatePipe");
    readEnd.reset(r);
    writeEnd.reset(w);
    // Only the child's end is inherited.
    ::SetHandleInformation(childReads ? writeEnd.get() : readEnd.get(), HANDLE_FLAG_INHERIT, 0);
}

// Ends when the last write end is closed, which makes ReadFile fail; RunTool therefore has to
// close its own copy of that end first.
void Drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

// Builds the command line and environment block, starts the child, then serves each stream on its
// own thread: this one reads the output, two more read the errors and write the input. A pipe that
// fills up therefore does not hold up the others.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    if (options.stderrTerminal || options.terminalInput)
        throw std::logic_error("no terminal for the tool on Windows: check PseudoTerminalAvailable()");
    if (options.user) throw std::logic_error("no other user for the tool on Windows");
    const std::wstring program = Wide(ToolBinary());
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::string& arg : args) {
        line += L' ';
        AppendQuoted(line, Wide(arg));
    }
    std::wstring environment = Environment(options.repository, options.environment);
    const std::wstring folder = options.workingDirectory.wstring();

    Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    MakePipe(inRead, inWrite, true);
    MakePipe(outRead, outWrite, false);
    MakePipe(errRead, errWrite, false);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer because CreateProcessW may change it. Handle
    // inheritance must be on for the three stream handles to reach the child.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        Fail("CreateProcessW");
    Handle child(process.hProcess);
    Handle thread(process.hThread);
    // Once the child has its own copies, these must go: while the parent holds a write end, Drain
    // waits for more.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    RunResult result;
    std::thread errors([&] { Drain(errRead.get(), result.err); });
    std::thread input([&] {
        DWORD written = 0;
        std::size_t done = 0;
        while (done < options.input.size() &&
               ::WriteFile(inWrite.get(), options.input.data() + done, static_cast<DWORD>(options.input.size() - done),
                           &written, nullptr))
            done += written;
        // Closing the pipe is what tells the child that its input has ended, also when the input
        // is empty or a write failed.
        inWrite.reset();
    });
    Drain(outRead.get(), result.out);
    // Both threads use `result`, `options` and the handles of this frame, so they must be finished
    // before it returns.
    input.join();
    errors.join();
    ::WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.get(), &code);
    result.exitCode = static_cast<int>(code);
    return result;
}

bool PseudoTerminalAvailable() { return false; }

std::string ToolBinary() { return (ProgramFolder() / L"tevo-repo.exe").u8string(); }

std::string SampleKnowledgeBase() { return (ProgramFolder() / L"sample-knowledge-base.json").u8string(); }

std::string SearchQueryTable() { return (ProgramFolder() / L"search" / L"queries.json").u8string(); }

}  // namespace tevo::test
