// What every operation returns: 0 found or done, 1 not found, -1 exists
// already, and the store's failure code (2 and above) when the file cannot be
// used.
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "repository/Operations.h"
#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"

namespace {

struct ResultCase {
    const char* label;
    bool standardFile;  // the standard records, else a missing file
    // Cases give either a generic lambda or one of the functions below by name, so those have to
    // keep the signature long(CTEVORepository&).
    std::function<long(CTEVORepository&)> run;
    long expected;
    bool changesFile;
};

// This and the next helpers throw the output away and pass on the result code, which is all that
// the table checks.
long ModelName(CTEVORepository& r, const std::string& code) {
    std::string name;
    return r.GetModelNameofErrorCode(code, name);
}
long Lookup(CTEVORepository& r, const std::string& code) {
    _TEVOREPOSITORY_INFO info;
    return r.GetRepositoryofErrorCode(code, info);
}
long ListAll(CTEVORepository& r) {
    std::vector<_TEVOREPOSITORY_INFO> list;
    return r.GetRepositoryInfo(list);
}
// Takes a plain number so that a case can ask for the kind 123456, which no record in the standard
// file has.
long ListKind(CTEVORepository& r, std::int32_t kind) {
    std::vector<_TEVOREPOSITORY_INFO> list;
    return r.GetRepositoryInfo(static_cast<tagErrorType>(kind), list);
}
long ListFunctions(CTEVORepository& r) {
    std::vector<_TEVOFUNCTION_INFO> list;
    return r.GetFunctionInfo(list);
}
long Function(CTEVORepository& r, const std::string& name) {
    _TEVOFUNCTION_INFO info;
    return r.GetFunctionInfo(name, info);
}
// These records differ from the standard E1 and F1 in several fields, for example kind 1 against 2
// and type 1 against 4. Modifying a stored record with them therefore changes the file, as the
// table expects.
_TEVOREPOSITORY_INFO Error(const std::string& code) { return ErrorRecord(code, 1, "t", "m", "d", 1, {"r"}); }
_TEVOFUNCTION_INFO Func(const std::string& name) { return FunctionRecord(name, 1, "t", "d"); }

TEST(ResultCodeTest, EachOperationReportsFoundDoneNotFoundOrExists) {
    // Some results are easy to misread. Modifying an unknown record returns 0 and writes it, and
    // so does counting up an unknown name. A listing that matches nothing returns 0, while a
    // lookup that finds nothing returns 1. Counting down F1 goes from 3 to 2, but F2 is at 0
    // already, so the call returns 0 and leaves the file as it was.
    const std::vector<ResultCase> cases = {
        {"model name of a stored code", true, [](auto& r) { return ModelName(r, "E1"); }, 0, false},
        {"model name of an unknown code", true, [](auto& r) { return ModelName(r, "NONE"); }, 1, false},
        {"model name on a missing file", false, [](auto& r) { return ModelName(r, "E1"); }, 1, false},
        {"lookup of a stored code", true, [](auto& r) { return Lookup(r, "E1"); }, 0, false},
        {"lookup of an unknown code", true, [](auto& r) { return Lookup(r, "NONE"); }, 1, false},
        {"lookup on a missing file", false, [](auto& r) { return Lookup(r, "E1"); }, 1, false},
        {"listing of all records", true, ListAll, 0, false},
        {"listing of all records on a missing file", false, ListAll, 0, false},
        {"listing of a stored kind", true, [](auto& r) { return ListKind(r, 2); }, 0, false},
        {"listing of a kind nobody has", true, [](auto& r) { return ListKind(r, 123456); }, 0, false},
        {"listing of a kind on a missing file", false, [](auto& r) { return ListKind(r, 0); }, 0, false},
        {"adding a new code", true, [](auto& r) { return r.AddRepository(Error("E9")); }, 0, true},
        {"adding to a missing file", false, [](auto& r) { return r.AddRepository(Error("E9")); }, 0, true},
        {"adding a stored code", true, [](auto& r) { return r.AddRepository(Error("E1")); }, -1, false},
        {"modifying a stored code", true, [](auto& r) { return r.ModifyRepository(Error("E1")); }, 0, true},
        {"modifying an unknown code", true, [](auto& r) { return r.ModifyRepository(Error("E9")); }, 0, true},
        {"deleting a stored code", true, [](auto& r) { return r.DeleteRepository("E1"); }, 0, true},
        {"deleting an unknown code", true, [](auto& r) { return r.DeleteRepository("NONE"); }, 1, false},
        {"deleting on a missing file", false, [](auto& r) { return r.DeleteRepository("E1"); }, 1, false},
        {"listing of functions", true, ListFunctions, 0, false},
        {"listing of functions on a missing file", false, ListFunctions, 0, false},
        {"lookup of a stored function", true, [](auto& r) { return Function(r, "F1"); }, 0, false},
        {"lookup of an unknown function", true, [](auto& r) { return Function(r, "NONE"); }, 1, false},
        {"adding a new function", true, [](auto& r) { return r.AddFunction(Func("F9")); }, 0, true},
        {"adding a stored function", true, [](auto& r) { return r.AddFunction(Func("F1")); }, -1, false},
        {"modifying a stored function", true, [](auto& r) { return r.ModifyFunction(Func("F1")); }, 0, true},
        {"modifying an unknown function", true, [](auto& r) { return r.ModifyFunction(Func("F9")); }, 0, true},
        {"deleting a stored function", true, [](auto& r) { return r.DeleteFunction("F1"); }, 0, true},
        {"deleting an unknown function", true, [](auto& r) { return r.DeleteFunction("NONE"); }, 1, false},
        {"counting up a stored function", true, [](auto& r) { return r.FunctionUseAdd("F1"); }, 0, true},
        {"counting up an unknown name", true, [](auto& r) { return r.FunctionUseAdd("F9"); }, 0, true},
        {"counting down a stored function", true, [](auto& r) { return r.FunctionUseSub("F1"); }, 0, true},
        {"counting down a count of 0", true, [](auto& r) { return r.FunctionUseSub("F2"); }, 0, false},
        {"counting down an unknown name", true, [](auto& r) { return r.FunctionUseSub("F9"); }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("repo.db");
        if (c.standardFile) WriteStandardFile(path);
        // Taken before the repository is bound, so it shows the file without any effect of the
        // operation. For a missing file there is nothing to list, and a successful addition then
        // makes the later snapshot differ.
        const Snapshot before = ReadAll(path);

        CTEVORepository repo = BoundRepository(path);
        EXPECT_EQ(c.run(repo), c.expected);
        if (c.changesFile) {
            // The file is read through another store while repo is still open, so a change must
            // have reached the file when the operation returns and not only when the object is
            // destroyed.
            EXPECT_NE(ReadAll(path), before);
        } else {
            EXPECT_EQ(ReadAll(path), before);
        }
    }
}

// A file the store cannot use makes every operation report the store's
// failure code; nothing is reported as success, not even by the operations
// that have no result of their own.
TEST(ResultCodeTest, EveryOperationHandsOnTheStoresFailure) {
    TempDir dir;
    const std::string foreign = dir.file("foreign.db");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before any repository tries to open it.
    std::ofstream(foreign) << "this is a text file, not a repository\n";
    const std::string directory = dir.path();

    struct Binding {
        const char* label;
        // Binding is a callable because one of the cases must not call Initialize at all.
        std::function<void(CTEVORepository&)> bind;
        long expected;
    };
    const std::vector<Binding> bindings = {
        {"never initialised", [](CTEVORepository&) {}, CONFIG_NOT_INITIALIZED},
        {"a file of another kind", [&](CTEVORepository& r) { r.Initialize(foreign); }, CONFIG_FORMAT},
        {"a directory", [&](CTEVORepository& r) { r.Initialize(directory); }, CONFIG_IO_ERROR},
    };
    for (const auto& b : bindings) {
        for (const auto& op : StandardOperations()) {
            SCOPED_TRACE(std::string(b.label) + ": " + op.name);
            // Each pair of binding and operation gets a fresh object, so a failure cannot be left
            // over from the operation before.
            CTEVORepository repo;
            b.bind(repo);
            // Has to start as true, because operations without a list leave it alone. For those
            // the check below says nothing; for the listings it demands that a failure leaves the
            // caller's record in place.
            bool listKept = true;
            EXPECT_EQ(op.run(repo, listKept), b.expected);
            EXPECT_TRUE(listKept) << "the list output changed although the operation failed";
        }
    }
    // Read after all the writing operations have been tried on this file, since one that created a
    // new store over it would have replaced the first line.
    std::ifstream in(foreign);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "this is a text file, not a repository") << "the foreign file was changed";
}

}  // namespace

namespace {

// Inside one write transaction of many additions into a new file (a cache
// far smaller than what is added, so the first records are let go before
// the last are added), a code added before is still refused, and a code
// that only a folding comparison would take for it is not; the rollback
// leaves the file without a record.
TEST(ResultCodeTest, InOneTransactionOfManyAdditionsACodeAddedBeforeIsStillRefused) {
    TempDir dir{TempDir::Medium::kInMemory};
    const std::string path = dir.file("large.tevo");
    auto owned = std::make_unique<CCryptConfigFile>();
    // The reference is taken before the store moves into the repository, because the test drives
    // the transaction on the store itself. It is valid as long as repo lives, which is to the end
    // of the test.
    CCryptConfigFile& store = *owned;
    store.Initialize(path, "");
    store.SetCacheBudget(64 * 1024);
    CTEVORepository repo(std::move(owned));
    constexpr int kRecords = 3000;
    ASSERT_EQ(0, store.BeginTransaction(true));
    // Each of the codes E-0 to E-2999 is new, so each addition must return 0; the first refusal
    // ends the test and prints its number.
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(0, repo.AddRepository(Error("E-" + std::to_string(i)))) << i;
    // The order counts, since the cases run one after another in the same transaction: "e-0" is
    // accepted once and refused when it comes again. The near misses differ from stored codes by
    // letter case, a trailing blank, a trailing NUL or a leading zero. The explicit length of 4
    // keeps the NUL in "E-1\0", which would otherwise be the stored code E-1.
    const std::vector<std::pair<std::string, long>> cases = {
        {"E-0", -1},                                // let go long ago
        {"E-1500", -1},                             //
        {"E-" + std::to_string(kRecords - 1), -1},  // still held
        {"e-0", 0},
        {"E-0 ", 0},
        {std::string("E-1\0", 4), 0},
        {"E-01", 0},
        {"e-0", -1},  // added just now, above
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(expected, repo.AddRepository(Error(code))) << Shown(code);
    ASSERT_EQ(0, store.EndTransaction(false));
    // A new plain store reads the file after the rollback. Not even the index section may remain,
    // and the additions accepted in the loop above have to be gone as well.
    EXPECT_TRUE(SectionsOf(path).empty());
}

}  // namespace
