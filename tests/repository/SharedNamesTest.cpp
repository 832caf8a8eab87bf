// Error codes, function names and the two index sections share one set of
// section names: neither kind of record can be added over a section of the
// other kind.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/Operations.h"
#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"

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
        const std::string path = dir.file("repo.db");
        WriteStandardFile(path);
        const Snapshot before = ReadAll(path);

        CTEVORepository repo = BoundRepository(path);
        EXPECT_EQ(c.add(repo), -1);
        EXPECT_EQ(ReadAll(path), before);
    }
}

}  // namespace
