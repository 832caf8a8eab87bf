/*
 * Starts the running test program again once per index and collects the exit codes. The same
 * function serves both sides: a process that finds the index variable in its environment runs the
 * body and exits there, any other acts as the parent. The parent starts all children before it
 * waits for one, then waits in index order.
 */
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <gtest/gtest.h>

#include "support/ChildProcesses.h"
#include "support/WindowsSupport.h"

namespace tevo::test {

namespace {

constexpr const char* kIndexVariable = "TEVO_TEST_CHILD_INDEX";
constexpr const char* kArgumentVariable = "TEVO_TEST_CHILD_ARGUMENT";

}  // namespace

std::vector<int> RunInChildren(int count, const std::string& argument,
                               const std::function<int(int, const std::string&)>& body) {
    // Has to come before any process is started, or each child would start children in its turn.
    if (const wchar_t* index = ::_wgetenv(Wide(kIndexVariable).c_str())) {
        // This process is one of the children.
        int status = 98;
        try {
            const wchar_t* given = ::_wgetenv(Wide(kArgumentVariable).c_str());
            status = body(std::wcstol(index, nullptr, 10), given != nullptr ? Utf8(given) : std::string());
        } catch (...) {
        }
        // ExitProcess does not flush the C runtime's streams, so buffered output would be lost
        // without this.
        std::fflush(nullptr);
        ::ExitProcess(static_cast<UINT>(status));
    }

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring filter = L"--gtest_filter=" + Wide(std::string(test->test_suite_name()) + "." + test->name());
    const std::wstring program = ProgramPath().wstring();
    // The quotes keep a program path with spaces together as one argument.
    std::wstring line = L"\"" + program + L"\" " + filter;
    ::SetEnvironmentVariableW(Wide(kArgumentVariable).c_str(), Wide(argument).c_str());
    std::vector<Handle> children;
    for (int index = 0; index < count; ++index) {
        // The child's environment: this one's, with its index.
        ::SetEnvironmentVariableW(Wide(kIndexVariable).c_str(), std::to_wstring(index).c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line it is given, so each start gets a fresh
        // copy.
        std::wstring commandLine = line;
        if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process)) {
            ::CloseHandle(process.hThread);
            children.emplace_back(process.hProcess);
        } else {
            // Holds the place of a child that could not be started, so that later statuses keep
            // their index; it yields -1 below.
            children.emplace_back(nullptr);
        }
    }
    ::SetEnvironmentVariableW(Wide(kIndexVariable).c_str(), nullptr);
    ::SetEnvironmentVariableW(Wide(kArgumentVariable).c_str(), nullptr);

    std::vector<int> statuses;
    for (const Handle& child : children) {
        DWORD code = 0;
        const bool exited = child && ::WaitForSingleObject(child.get(), INFINITE) == WAIT_OBJECT_0 &&
                            ::GetExitCodeProcess(child.get(), &code);
        statuses.push_back(exited ? static_cast<int>(code) : -1);
    }
    return statuses;
}

}  // namespace tevo::test
