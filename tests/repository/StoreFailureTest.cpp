// A failure of the store is never reported as success, and an operation that
// fails has changed nothing: every operation is run with a failure injected at
// each of its store calls in turn, and with a failed begin and a failed commit
// of its scope.
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "repository/Operations.h"
#include "repository/RepositoryTestSupport.h"
#include "support/RecordingStore.h"
#include "support/TempDir.h"

namespace {

class StoreFailureTest : public ::testing::TestWithParam<Operation> {
protected:
    // A new file holding the standard records.
    std::string FreshFile() {
        std::string path = m_dir.file("repo" + std::to_string(m_files++) + ".db");
        WriteStandardFile(path);
        return path;
    }

    // Runs the operation on `path` with `arm` applied to the store first, and
    // checks that it reports `code`, keeps its list output and leaves the file
    // as it was. Returns false when the file changed (the caller then starts
    // again from a fresh file).
    template <typename Arm>
    bool ExpectFailure(const std::string& path, const Snapshot& before, long code, Arm arm) {
        bool listKept = true;
        long result = 0;
        {
            RecordingStore* store = nullptr;
            CTEVORepository repo = RecordedRepository(path, &store);
            arm(*store);
            result = GetParam().run(repo, listKept);
        }
        EXPECT_EQ(result, code);
        EXPECT_TRUE(listKept) << "the list output changed although the operation failed";
        const Snapshot after = ReadAll(path);
        EXPECT_EQ(after, before) << "the file changed although the operation failed";
        return after == before;
    }

    TempDir m_dir;
    int m_files = 0;
};

const long kFailureCodes[] = {CONFIG_IO_ERROR, CONFIG_BUSY, CONFIG_READ_ONLY};

TEST_P(StoreFailureTest, FailureAtAnyStoreCallIsReportedAndChangesNothing) {
    // How many store calls the operation makes when nothing fails.
    std::size_t calls = 0;
    {
        RecordingStore* store = nullptr;
        CTEVORepository repo = RecordedRepository(FreshFile(), &store);
        bool listKept = true;
        ASSERT_LT(GetParam().run(repo, listKept), 2) << "the operation fails without an injected failure";
        calls = store->Log()->DataCalls().size();
    }
    ASSERT_GT(calls, 0u);

    std::string path = FreshFile();
    const Snapshot before = ReadAll(path);
    for (long code : kFailureCodes) {
        for (std::size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE("failure " + std::to_string(code) + " at store call " + std::to_string(n) + " of " +
                         std::to_string(calls));
            if (!ExpectFailure(path, before, code, [&](RecordingStore& s) { s.FailCall(n, code); })) {
                path = FreshFile();
            }
        }
    }
}

TEST_P(StoreFailureTest, FailedBeginOrCommitIsReportedAndChangesNothing) {
    const std::string path = FreshFile();
    const Snapshot before = ReadAll(path);
    for (const char* scopeCall : {"BeginTransaction", "EndTransaction"}) {
        for (long code : kFailureCodes) {
            SCOPED_TRACE(std::string("failed ") + scopeCall + " with " + std::to_string(code));
            ASSERT_TRUE(
                ExpectFailure(path, before, code, [&](RecordingStore& s) { s.FailOperation(scopeCall, code); }));
        }
    }
}

std::string TestName(const ::testing::TestParamInfo<Operation>& info) {
    std::string name;
    for (char c : info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, StoreFailureTest, ::testing::ValuesIn(StandardOperations()), TestName);

}  // namespace
