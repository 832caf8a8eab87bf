// The environment that the tool gives the programs it starts (the pager and
// the editor, platform/ChildEnvironment.h): its own, without the variables
// that may hold a secret of the repository's, named as the system compares
// names (exactly on POSIX, in any case on Windows).
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <cwchar>

#include "ConfigWideText.h"
#endif

#include "platform/ChildEnvironment.h"
#include "support/Environment.h"

namespace tevo::tool {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Sets (or, for nullopt, removes) a variable of this process, and puts back
// what was there before when it goes.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* before = std::getenv(m_name.c_str())) m_before = before;
        Set(value);
    }
    ~ScopedVariable() { Set(m_before); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            test::SetEnvironment(m_name, *value);
        else
            test::UnsetEnvironment(m_name);
    }

    std::string m_name;
    std::optional<std::string> m_before;
};

// The entries that ChildEnvironment gives, "NAME=value" each.
std::vector<std::string> ChildEntries() {
    ChildEnvironment environment;
    std::vector<std::string> entries;
#if defined(_WIN32)
    for (const wchar_t* entry = environment.Block(); *entry != L'\0'; entry += std::wcslen(entry) + 1)
        entries.push_back(ConfigUtf8Text(entry));
#else
    for (char** entry = environment.Entries(); *entry != nullptr; ++entry) entries.emplace_back(*entry);
#endif
    return entries;
}

TEST(ChildEnvironmentTest, WithholdsTheRepositorysSecretsAndKeepsEverythingElse) {
    const ScopedVariable password("PGPASSWORD", "hunter3");
    const ScopedVariable repository("TEVO_REPOSITORY", "postgresql://kb:secret@db/kb");
    // Names that only begin like a withheld one, or hold it, are others.
    const ScopedVariable keyFile("TEVO_REPOSITORY_KEY_FILE", "kb.key");
    const ScopedVariable longer("PGPASSWORDS", "kept");
    const ScopedVariable other("TEVO_CHILD_CHECK", "a=b");
    const std::vector<std::string> entries = ChildEntries();
    EXPECT_THAT(entries, Not(Contains("PGPASSWORD=hunter3")));
    EXPECT_THAT(entries, Not(Contains("TEVO_REPOSITORY=postgresql://kb:secret@db/kb")));
    EXPECT_THAT(entries, Contains("TEVO_REPOSITORY_KEY_FILE=kb.key"));
    EXPECT_THAT(entries, Contains("PGPASSWORDS=kept"));
    EXPECT_THAT(entries, Contains("TEVO_CHILD_CHECK=a=b"));
}

TEST(ChildEnvironmentTest, ComparesNamesAsTheSystemDoes) {
    const ScopedVariable password("PgPassword", "hunter3");
    const std::vector<std::string> entries = ChildEntries();
#if defined(_WIN32)
    // One variable whatever the case of its name: withheld.
    for (const std::string& entry : entries) EXPECT_THAT(entry, Not(::testing::HasSubstr("hunter3")));
#else
    // Another variable than PGPASSWORD, which the server's library never reads.
    EXPECT_THAT(entries, Contains("PgPassword=hunter3"));
#endif
}

}  // namespace
}  // namespace tevo::tool
