// Error codes, function names and the two index sections share one set of
// section names: neither kind of record can be added over a section of the
// other kind, and the index names are reserved whether or not their index
// exists yet.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/Operations.h"
#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

TEST(SharedNamesTest, AddingOverASectionOfAnyKindIsRefused) {
    auto error = [](const std::string& code) {
        return [code](CTEVORepository& r) { return r.AddRepository(ErrorRecord(code, 1, "t", "m", "d", 1, {"r"})); };
    };
    auto function = [](const std::string& name) {
        return [name](CTEVORepository& r) { return r.AddFunction(FunctionRecord(name, 1, "t", "d")); };
    };
    struct NameCase {
        const char* label;
        std::function<long(CTEVORepository&)> add;
    };
    const std::vector<NameCase> cases = {
        {"error code naming a function's section", error("F1")},
        {"error code naming the function index", error("FUNCTION")},
        {"error code naming the error index", error("REPOSITORY")},
        {"function naming an error record's section", function("E1")},
        {"function naming the error index", function("REPOSITORY")},
        {"function naming the function index", function("FUNCTION")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        WriteStandardFile(path);
        const Snapshot before = ReadAll(path);

        CTEVORepository repo = BoundRepository(path);
        EXPECT_EQ(c.add(repo), -1);
        EXPECT_EQ(ReadAll(path), before);
    }
}

// Without the reservation, a record named after an index section that does
// not exist yet (no functions, no errors) writes its keys into that index,
// which then lists "TITLE", "MODELNAME", ... as functions or records; a
// modification or deletion of that name erases the whole index.
TEST(SharedNamesTest, IndexSectionNamesAreReservedInEveryFile) {
    struct FileCase {
        const char* label;
        std::function<void(CTEVORepository&)> fill;
    };
    const std::vector<FileCase> files = {
        {"missing file", [](CTEVORepository&) {}},
        {"only error records",
         [](CTEVORepository& r) { ASSERT_EQ(0, r.AddRepository(ErrorRecord("E1", 1, "t", "m", "d", 1, {"r"}))); }},
        {"only functions", [](CTEVORepository& r) { ASSERT_EQ(0, r.AddFunction(FunctionRecord("F1", 1, "t", "d"))); }},
    };
    struct OperationCase {
        const char* label;
        std::function<long(CTEVORepository&)> run;
        long result;
    };
    const std::vector<OperationCase> operations = {
        {"AddRepository FUNCTION",
         [](CTEVORepository& r) { return r.AddRepository(ErrorRecord("FUNCTION", 1, "t", "m", "d", 1, {"r"})); }, -1},
        {"AddRepository REPOSITORY",
         [](CTEVORepository& r) { return r.AddRepository(ErrorRecord("REPOSITORY", 1, "t", "m", "d", 1, {})); }, -1},
        {"ModifyRepository FUNCTION",
         [](CTEVORepository& r) { return r.ModifyRepository(ErrorRecord("FUNCTION", 1, "t", "m", "d", 1, {})); }, -1},
        {"DeleteRepository FUNCTION", [](CTEVORepository& r) { return r.DeleteRepository("FUNCTION"); }, 1},
        {"AddFunction REPOSITORY",
         [](CTEVORepository& r) { return r.AddFunction(FunctionRecord("REPOSITORY", 1, "t", "d")); }, -1},
        {"AddFunction FUNCTION",
         [](CTEVORepository& r) { return r.AddFunction(FunctionRecord("FUNCTION", 1, "t", "d")); }, -1},
        {"ModifyFunction REPOSITORY",
         [](CTEVORepository& r) { return r.ModifyFunction(FunctionRecord("REPOSITORY", 1, "t", "d")); }, -1},
        {"DeleteFunction REPOSITORY", [](CTEVORepository& r) { return r.DeleteFunction("REPOSITORY"); }, 1},
    };
    for (const auto& file : files) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(file.label) + ": " + operation.label);
            TempDir dir;
            const std::string path = tevo::test::StoreAt(dir, "repo.db");
            CTEVORepository repo = BoundRepository(path);
            file.fill(repo);
            const Snapshot before = ReadAll(path);

            EXPECT_EQ(operation.result, operation.run(repo));
            EXPECT_EQ(before, ReadAll(path));
            std::vector<_TEVOFUNCTION_INFO> functions;
            ASSERT_EQ(0, repo.GetFunctionInfo(functions));
            for (const auto& function : functions) EXPECT_EQ("F1", function.strFunctionName);
            std::vector<_TEVOREPOSITORY_INFO> records;
            ASSERT_EQ(0, repo.GetRepositoryInfo(records));
            for (const auto& record : records) EXPECT_EQ("E1", record.strErrorCode);
        }
    }
}

}  // namespace
