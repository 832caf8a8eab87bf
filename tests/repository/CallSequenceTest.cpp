// The store calls each operation makes, in order, with their sections, keys,
// values and defaults; and that every call runs inside one scope of the right
// kind (a write scope for an operation that may write).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/Operations.h"
#include "repository/RepositoryTestSupport.h"
#include "support/RecordingStore.h"
#include "support/TempDir.h"

namespace {

using Calls = std::vector<StoreCall>;

// Appends the parts in the order given, so an expected sequence reads as the operation runs: index
// calls first, then the calls for each section.
Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The calls of an addition whose code has no section yet. The existence test comes first, then the
// index key, then the section. A record with three texts makes 7 + 3 + 1 = 11 calls.
Calls AddSequence(const _TEVOREPOSITORY_INFO& r) {
    const std::string& c = r.strErrorCode;
    Calls calls = {
        Call("SectionExists", c),
        Call("WriteString", "REPOSITORY", c, ""),
        Call("WriteString", c, "TITLE", r.strTitle),
        Call("WriteString", c, "MODELNAME", r.strModelName),
        Call("WriteString", c, "DESCRIPTION", r.strDescription),
        Call("WriteInteger", c, "ERRORKIND", std::to_string(static_cast<int>(r.eErrorKind))),
        Call("WriteInteger", c, "MODELTYPE", std::to_string(r.nModelType)),
    };
    // Keys count from 1 while the list counts from 0. Empty texts are written too: "one", "",
    // "three" become RESOLVE1 to RESOLVE3, so the numbering has no gap and agrees with the count.
    for (std::size_t i = 0; i < r.vecResolve.size(); ++i) {
        calls.push_back(Call("WriteString", c, "RESOLVE" + std::to_string(i + 1), r.vecResolve[i]));
    }
    // The count goes through WriteString, unlike the kind and the model type. An empty list gives
    // the empty text and not "0", which the readers take as no texts.
    calls.push_back(
        Call("WriteString", c, "RESOLVENUM", r.vecResolve.empty() ? "" : std::to_string(r.vecResolve.size())));
    return calls;
}

// The calls of a lookup by code, where n is the count the setup stored under RESOLVENUM. The count
// must be read before the texts, as it decides how many follow: n = 3 gives 8 calls, n = 0 gives
// 5. The "0" is the default handed to the integer reads.
Calls LookupSequence(const std::string& code, int n) {
    Calls calls = {
        Call("ReadString", code, "MODELNAME"),        Call("ReadString", code, "TITLE"),
        Call("ReadString", code, "DESCRIPTION"),      Call("ReadInteger", code, "ERRORKIND", "0"),
        Call("ReadInteger", code, "RESOLVENUM", "0"),
    };
    for (int i = 1; i <= n; ++i) calls.push_back(Call("ReadString", code, "RESOLVE" + std::to_string(i)));
    return calls;
}

// The section writes that AddFunction and ModifyFunction have in common. The calls before them
// differ, so each case puts its own in front.
Calls FunctionWrites(const _TEVOFUNCTION_INFO& f) {
    return {
        Call("WriteString", f.strFunctionName, "TITLE", f.strTitle),
        Call("WriteString", f.strFunctionName, "DESCRIPTION", f.strDescription),
        Call("WriteInteger", f.strFunctionName, "FUNCTIONTYPE", std::to_string(f.nFunctionType)),
    };
}

// The empty middle text and the negative model type show up in the expected calls, so an addition
// that skipped blank texts or lost the sign would not match.
const _TEVOREPOSITORY_INFO kThreeTexts = ErrorRecord("E9", 2, "Jam", "M-9", "Stuck", -7, {"one", "", "three"});
const _TEVOREPOSITORY_INFO kNoTexts = ErrorRecord("E9", 0, "", "", "", 0, {});
const _TEVOFUNCTION_INFO kFunction = FunctionRecord("F9", -4, "Title", "Text", 77);

// One operation on a prepared file. The setup works through a store of its own, so its calls stay
// out of the log that is compared with expected.
struct SequenceCase {
    const char* label;
    std::function<void(const std::string& path)> setup;  // on a missing file
    std::function<void(CTEVORepository&)> action;
    bool writeScope;
    Calls expected;
};

void Nothing(const std::string&) {}
// The repository is a temporary, destroyed at the end of the statement, before the recording one
// is made. The three texts are why the cases on E1 expect reads with n = 3.
void OnlyE1(const std::string& path) {
    BoundRepository(path).AddRepository(ErrorRecord("E1", 2, "t", "m", "d", 1, {"a", "b", "c"}));
}
// The order of the additions matters: it leaves the sections as REPOSITORY, E1, FUNCTION, F1,
// which is the order the listing by kind is expected to read them in.
void E1AndF1(const std::string& path) {
    OnlyE1(path);
    BoundRepository(path).AddFunction(FunctionRecord("F1", 1, "t", "d"));
}
// Writes only the use count under the index key and no section F1: raising and lowering the count
// need nothing else.
void CountAt(const std::string& path, int count) { OpenPlain(path)->WriteInteger("FUNCTION", "F1", count); }

const std::vector<SequenceCase>& Cases() {
    static const std::vector<SequenceCase> cases = {
        {"AddRepository writes the index key first, RESOLVENUM last as text", Nothing,
         [](CTEVORepository& r) { r.AddRepository(kThreeTexts); }, true, AddSequence(kThreeTexts)},
        {"AddRepository of an empty list writes RESOLVENUM as the empty text", Nothing,
         [](CTEVORepository& r) { r.AddRepository(kNoTexts); }, true, AddSequence(kNoTexts)},
        {"AddRepository of an existing section only tests it",
         OnlyE1,
         [](CTEVORepository& r) { r.AddRepository(ErrorRecord("E1", 0, "x", "x", "x", 0, {"x"})); },
         true,
         {Call("SectionExists", "E1")}},
        {"ModifyRepository deletes, then runs the whole addition", OnlyE1,
         [](CTEVORepository& r) {
             // The record takes the code that the setup stored. Once the old section is erased,
             // the existence test inside the addition finds nothing and all 11 calls follow, 13
             // with the two deletions.
             auto rec = kThreeTexts;
             rec.strErrorCode = "E1";
             r.ModifyRepository(rec);
         },
         true, Join({{Call("EraseSection", "E1"), Call("DeleteKey", "REPOSITORY", "E1")}, AddSequence([] {
                         // The expected side must carry the same changed code as the action, since
                         // the code is the section name in nearly every call.
                         auto rec = kThreeTexts;
                         rec.strErrorCode = "E1";
                         return rec;
                     }())})},
        {"DeleteRepository erases the section, then the index key",
         OnlyE1,
         [](CTEVORepository& r) { r.DeleteRepository("E1"); },
         true,
         {Call("EraseSection", "E1"), Call("DeleteKey", "REPOSITORY", "E1")}},
        {"DeleteRepository of a missing code makes both calls",
         Nothing,
         [](CTEVORepository& r) { r.DeleteRepository("NONE"); },
         true,
         {Call("EraseSection", "NONE"), Call("DeleteKey", "REPOSITORY", "NONE")}},
        {"GetModelNameofErrorCode reads MODELNAME only",
         OnlyE1,
         [](CTEVORepository& r) {
             std::string name;
             r.GetModelNameofErrorCode("E1", name);
         },
         false,
         {Call("ReadString", "E1", "MODELNAME")}},
        {"GetRepositoryofErrorCode reads MODELNAME first and no MODELTYPE", OnlyE1,
         [](CTEVORepository& r) {
             _TEVOREPOSITORY_INFO info;
             r.GetRepositoryofErrorCode("E1", info);
         },
         false, LookupSequence("E1", 3)},
        {"GetRepositoryofErrorCode of a missing code reads no RESOLVE key", Nothing,
         [](CTEVORepository& r) {
             _TEVOREPOSITORY_INFO info;
             r.GetRepositoryofErrorCode("NONE", info);
         },
         false, LookupSequence("NONE", 0)},
        {"listing all records without an index makes one store call",
         Nothing,
         [](CTEVORepository& r) {
             // Without an index there are no names to follow, so the listing ends after its first
             // read.
             std::vector<_TEVOREPOSITORY_INFO> list;
             r.GetRepositoryInfo(list);
         },
         false,
         {Call("ReadSection", "REPOSITORY")}},
        {"a listed record costs 6 + n store calls", OnlyE1,
         [](CTEVORepository& r) {
             // E1 has three texts, so its record takes 6 + 3 = 9 reads after the one read of the
             // index.
             std::vector<_TEVOREPOSITORY_INFO> list;
             r.GetRepositoryInfo(list);
         },
         false, Join({{Call("ReadSection", "REPOSITORY")}, ListedRecordReads("E1", 3)})},
        {"listing one kind reads every section in full, matching or not", E1AndF1,
         [](CTEVORepository& r) {
             // The kind is stored inside each section, and the listing reads the rest of the
             // section as well before passing over one that does not match. The index sections and
             // the function count as candidates too.
             std::vector<_TEVOREPOSITORY_INFO> list;
             r.GetRepositoryInfo(TEVO_ERROR_MAINTENANCE, list);
         },
         false,
         Join({{Call("ReadSections", "")},
               ListedRecordReads("REPOSITORY", 0),
               ListedRecordReads("E1", 3),
               ListedRecordReads("FUNCTION", 0),
               ListedRecordReads("F1", 0)})},
        {"AddFunction sets the index key to 0, then writes the section", Nothing,
         [](CTEVORepository& r) { r.AddFunction(kFunction); }, true,
         Join({{Call("SectionExists", "F9"), Call("WriteInteger", "FUNCTION", "F9", "0")}, FunctionWrites(kFunction)})},
        {"AddFunction of an existing section only tests it",
         E1AndF1,
         [](CTEVORepository& r) { r.AddFunction(FunctionRecord("F1", 0, "x", "x")); },
         true,
         {Call("SectionExists", "F1")}},
        {"ModifyFunction erases and rewrites the section, never the index", E1AndF1,
         [](CTEVORepository& r) {
             // No call on the FUNCTION section is expected, so the use count kept there outlives
             // the change of the function.
             auto f = kFunction;
             f.strFunctionName = "F1";
             r.ModifyFunction(f);
         },
         true, Join({{Call("EraseSection", "F1")}, FunctionWrites([] {
                         auto f = kFunction;
                         f.strFunctionName = "F1";
                         return f;
                     }())})},
        {"DeleteFunction of a missing name makes both calls",
         Nothing,
         [](CTEVORepository& r) { r.DeleteFunction("NONE"); },
         true,
         {Call("EraseSection", "NONE"), Call("DeleteKey", "FUNCTION", "NONE")}},
        {"GetFunctionInfo of one name reads section, then count", Nothing,
         [](CTEVORepository& r) {
             // The file is missing, yet the reads are those of a stored function: the operation
             // makes no existence test first.
             _TEVOFUNCTION_INFO info;
             r.GetFunctionInfo("F1", info);
         },
         false, FunctionReads("F1")},
        {"listing functions reads the index, then each name", E1AndF1,
         [](CTEVORepository& r) {
             // Only names in the FUNCTION index are followed, so E1 is not read although it is in
             // the file.
             std::vector<_TEVOFUNCTION_INFO> list;
             r.GetFunctionInfo(list);
         },
         false, Join({{Call("ReadSection", "FUNCTION")}, FunctionReads("F1")})},
        {"FunctionUseAdd reads the count and writes it raised",
         [](const std::string& p) { CountAt(p, 4); },
         [](CTEVORepository& r) { r.FunctionUseAdd("F1"); },
         true,
         {Call("ReadInteger", "FUNCTION", "F1", "0"), Call("WriteInteger", "FUNCTION", "F1", "5")}},
        {"FunctionUseSub reads the count and writes it lowered",
         [](const std::string& p) { CountAt(p, 4); },
         [](CTEVORepository& r) { r.FunctionUseSub("F1"); },
         true,
         {Call("ReadInteger", "FUNCTION", "F1", "0"), Call("WriteInteger", "FUNCTION", "F1", "3")}},
        {"FunctionUseSub at 0 writes nothing",
         [](const std::string& p) { CountAt(p, 0); },
         [](CTEVORepository& r) { r.FunctionUseSub("F1"); },
         true,
         {Call("ReadInteger", "FUNCTION", "F1", "0")}},
        {"FunctionUseSub of a name without a key writes nothing",
         Nothing,
         [](CTEVORepository& r) { r.FunctionUseSub("F1"); },
         true,
         {Call("ReadInteger", "FUNCTION", "F1", "0")}},
    };
    return cases;
}

TEST(CallSequenceTest, EachOperationMakesItsStoreCallsInOrderInsideOneScope) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("repo.db");
        c.setup(path);

        RecordingStore* store = nullptr;
        CTEVORepository repo = RecordedRepository(path, &store);
        c.action(repo);
        const StoreLog& log = *store->Log();

        // Compares whole sequences: a call that is missing, extra, out of order or has another
        // argument fails the case.
        EXPECT_EQ(log.DataCalls(), c.expected);
        for (const auto& call : log.calls) {
            EXPECT_TRUE(call.inScope) << call << " made outside a scope";
        }
        // Stops here on an empty list, as front() below needs at least one element.
        ASSERT_FALSE(log.begins.empty()) << "no scope opened";
        // The first scope opened is the outermost one. An operation that may write must open it as
        // a write scope even when it ends up writing nothing, as FunctionUseSub does at 0.
        EXPECT_EQ(log.begins.front(), c.writeScope) << "outermost scope of the wrong kind";
        EXPECT_EQ(static_cast<std::size_t>(log.ends), log.begins.size()) << "scopes left open";
    }
}

// Every operation, also when it fails at once, ends every scope it opens.
TEST(CallSequenceTest, EveryOperationEndsItsScopesAlsoOnFailure) {
    for (const auto& op : StandardOperations()) {
        SCOPED_TRACE(op.name);
        TempDir dir;
        const std::string path = dir.file("repo.db");
        // Written once for both runs, so the failing run meets whatever the first one left. The
        // checks below look at scopes and not at data.
        WriteStandardFile(path);
        for (long failure : {0L, CONFIG_IO_ERROR}) {
            RecordingStore* store = nullptr;
            CTEVORepository repo = RecordedRepository(path, &store);
            // Set before the operation runs, so that its first store call already fails. The scope
            // must then have been opened, and must still be ended.
            if (failure != 0) store->FailCall(1, failure);
            bool kept = true;
            op.run(repo, kept);
            const StoreLog& log = *store->Log();
            ASSERT_FALSE(log.begins.empty()) << "no scope opened";
            EXPECT_EQ(log.begins.front(), op.writes) << "outermost scope of the wrong kind";
            EXPECT_EQ(static_cast<std::size_t>(log.ends), log.begins.size()) << "scopes left open";
        }
    }
}

}  // namespace
