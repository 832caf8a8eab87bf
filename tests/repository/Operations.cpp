/*
 * Builds the small repository file that the suites start from, and a table of callables that run
 * the repository's operations against it. The callables refer to the file's records by name, E1
 * and F1 as stored ones and E8, E9 and F9 as new ones, so the file and the table have to change
 * together. Operations with a list output go through a helper that hands them a list with one
 * sentinel record in it and reports whether that record is still alone there. The other callables
 * do not touch the flag, so the caller has to set it before the run.
 */
#include "repository/Operations.h"

#include "repository/RepositoryTestSupport.h"

// Expects a path without these records, as the results are not checked. On a file that holds them
// already the additions would be refused while the loop still counted, taking F1 from 3 to 6.
void WriteStandardFile(const std::string& path) {
    CTEVORepository repo = BoundRepository(path);
    repo.AddRepository(ErrorRecord("E1", 2, "Paper jam", "M-100", "Paper stuck in tray 2", 7,
                                   {"Open the tray", "Remove the paper", "Close the tray"}));
    repo.AddRepository(ErrorRecord("E2", 0, "Toner low", "M-200", "Toner below 5%", 3, {"Replace the cartridge"}));
    repo.AddFunction(FunctionRecord("F1", 4, "Calibrate", "Runs the calibration"));
    repo.AddFunction(FunctionRecord("F2", -1, "Reset", "Resets the counters"));
    // Counting up is the way to a count of 3 here, because AddFunction stores 0 whatever the
    // record says.
    for (int i = 0; i < 3; ++i) repo.FunctionUseAdd("F1");
}

namespace {

// The sentinel is taken by value, so it remains intact for the comparison whatever fill does to
// the list. Appending, clearing and overwriting each set kept to false. The operation's result is
// passed on unchanged.
template <typename Record, typename Fill>
long WithList(bool& kept, Record sentinel, Fill fill) {
    std::vector<Record> list{sentinel};
    const long result = fill(list);
    kept = list.size() == 1 && list[0] == sentinel;
    return result;
}

// The name HOST does not occur in the standard file, so no stored record can be mistaken for a
// sentinel.
const _TEVOREPOSITORY_INFO kErrorSentinel = ErrorRecord("HOST", 9, "kept", "kept", "kept", 9, {"kept"});
const _TEVOFUNCTION_INFO kFunctionSentinel = FunctionRecord("HOST", 9, "kept", "kept", 9);

}  // namespace

const std::vector<Operation>& StandardOperations() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference and to its elements. The outer lambdas capture nothing; the inner ones capture r
    // by reference, which is sound because WithList runs them before it returns.
    static const std::vector<Operation> ops = {
        {"GetModelNameofErrorCode", false,
         [](CTEVORepository& r, bool&) {
             std::string name;
             return r.GetModelNameofErrorCode("E1", name);
         }},
        {"GetRepositoryofErrorCode", false,
         [](CTEVORepository& r, bool&) {
             _TEVOREPOSITORY_INFO info;
             return r.GetRepositoryofErrorCode("E1", info);
         }},
        {"GetRepositoryInfo(all)", false,
         [](CTEVORepository& r, bool& kept) {
             return WithList(kept, kErrorSentinel,
                             [&](std::vector<_TEVOREPOSITORY_INFO>& l) { return r.GetRepositoryInfo(l); });
         }},
        {"GetRepositoryInfo(kind)", false,
         [](CTEVORepository& r, bool& kept) {
             return WithList(kept, kErrorSentinel, [&](std::vector<_TEVOREPOSITORY_INFO>& l) {
                 return r.GetRepositoryInfo(TEVO_ERROR_SOFTWARE, l);
             });
         }},
        {"AddRepository", true,
         [](CTEVORepository& r, bool&) {
             return r.AddRepository(ErrorRecord("E9", 1, "New", "M-900", "New record", 2, {"a", "b"}));
         }},
        {"ModifyRepository(stored)", true,
         [](CTEVORepository& r, bool&) {
             return r.ModifyRepository(ErrorRecord("E1", 5, "Changed", "M-101", "Changed", 8, {"x"}));
         }},
        {"ModifyRepository(new)", true,
         [](CTEVORepository& r, bool&) {
             return r.ModifyRepository(ErrorRecord("E8", 1, "New", "M-800", "New", 1, {"y", "z"}));
         }},
        {"DeleteRepository", true, [](CTEVORepository& r, bool&) { return r.DeleteRepository("E1"); }},
        {"GetFunctionInfo(all)", false,
         [](CTEVORepository& r, bool& kept) {
             return WithList(kept, kFunctionSentinel,
                             [&](std::vector<_TEVOFUNCTION_INFO>& l) { return r.GetFunctionInfo(l); });
         }},
        {"GetFunctionInfo(one)", false,
         [](CTEVORepository& r, bool&) {
             _TEVOFUNCTION_INFO info;
             return r.GetFunctionInfo("F1", info);
         }},
        {"AddFunction", true,
         [](CTEVORepository& r, bool&) { return r.AddFunction(FunctionRecord("F9", 2, "New", "New function", 5)); }},
        {"ModifyFunction", true,
         [](CTEVORepository& r, bool&) { return r.ModifyFunction(FunctionRecord("F1", 6, "Changed", "Changed", 5)); }},
        {"DeleteFunction", true, [](CTEVORepository& r, bool&) { return r.DeleteFunction("F1"); }},
        {"FunctionUseAdd(stored)", true, [](CTEVORepository& r, bool&) { return r.FunctionUseAdd("F1"); }},
        {"FunctionUseAdd(new)", true, [](CTEVORepository& r, bool&) { return r.FunctionUseAdd("F9"); }},
        {"FunctionUseSub", true, [](CTEVORepository& r, bool&) { return r.FunctionUseSub("F1"); }},
    };
    return ops;
}
