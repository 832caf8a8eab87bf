// Counting the uses of one function from several processes at once, each with
// its own repository object on one file: no step is lost, and the count never
// goes below 0.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/ChildProcesses.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

// Runs `calls` calls of `op` on `name` in each of `processes` child
// processes at once. Each child makes its own repository object on the file
// at `path`; a call that reports the file busy changed nothing and is made
// again. Returns the exit status of every child: 0 when every call returned
// 0, else 100 plus the first other result.
std::vector<int> CountInChildren(const std::string& path, const std::string& name, int processes, int calls,
                                 long (CTEVORepository::*op)(const std::string&)) {
    return tevo::test::RunInChildren(processes, path, [&](int, const std::string& file) {
        CTEVORepository repo;
        repo.Initialize(file);
        for (int i = 0; i < calls; ++i) {
            long result = (repo.*op)(name);
            for (int retry = 0; result == CONFIG_BUSY && retry < 50; ++retry) result = (repo.*op)(name);
            if (result != 0) return 100 + static_cast<int>(result);
        }
        return 0;
    });
}

std::int32_t CountOf(const std::string& path, const std::string& name) {
    CTEVORepository repo = BoundRepository(path);
    _TEVOFUNCTION_INFO info;
    repo.GetFunctionInfo(name, info);
    return info.nUseCount;
}

TEST(UseCountingTest, ProcessesCountingAtOnceLoseNoStep) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    ASSERT_EQ(BoundRepository(path).AddFunction(FunctionRecord("F1", 1, "t", "d")), 0);

    const std::vector<int> statuses = CountInChildren(path, "F1", 8, 500, &CTEVORepository::FunctionUseAdd);
    EXPECT_EQ(statuses, std::vector<int>(8, 0));
    EXPECT_EQ(CountOf(path, "F1"), 4000);
}

TEST(UseCountingTest, ProcessesCountingDownAtOnceStopAtZero) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    {
        CTEVORepository repo = BoundRepository(path);
        ASSERT_EQ(repo.AddFunction(FunctionRecord("F1", 1, "t", "d")), 0);
        ASSERT_EQ(OpenPlain(path)->WriteInteger("FUNCTION", "F1", 150), CONFIG_OK);
    }

    const std::vector<int> statuses = CountInChildren(path, "F1", 4, 50, &CTEVORepository::FunctionUseSub);
    EXPECT_EQ(statuses, std::vector<int>(4, 0));
    EXPECT_EQ(CountOf(path, "F1"), 0);
    EXPECT_EQ(StoredValue(path, "FUNCTION", "F1").value, "0");
}

}  // namespace
