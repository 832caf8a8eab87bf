// Storage faults under whole repository operations. A VFS wrapped around
// SQLite's default one fails the Nth read, write, sync, lock, shared-memory
// lock or map, or open of any file, once or from then on, or reports a full
// disk. For every N until the operation no longer meets the fault:
//   - the result is a failure (2 and above) and the file holds exactly what it
//     held before, or it is the result of a fault-free run and the file holds
//     what that run leaves;
//   - SQLite's integrity check passes, and a copy of the file and its log
//     (without the shared-memory index) recovers to the same state;
//   - a failed listing leaves the caller's list alone;
//   - once the fault is lifted, the same object repeats the operation with the
//     fault-free result and then counts a function use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "reliability/FaultVfs.h"
#include "reliability/ReliabilitySupport.h"
#include "support/TempDir.h"

namespace {

using namespace reliability;

struct Outcome {
    long result = 0;
    std::string output;     // what the operation gave back, in full
    bool untouched = true;  // a failed listing left the caller's list as it was
};

struct Operation {
    const char* name;
    bool onMissingFile;  // starts without a file (the first write creates it)
    std::function<Outcome(CTEVORepository&)> run;
};

std::string Describe(const _TEVOREPOSITORY_INFO& r) {
    std::ostringstream os;
    os << "{" << Shown(r.strErrorCode) << " " << Shown(r.strTitle) << " " << Shown(r.strModelName) << " "
       << Shown(r.strDescription, 30) << " kind " << r.eErrorKind << " type " << r.nModelType << " steps";
    for (const auto& s : r.vecResolve) os << " " << Shown(s);
    os << "}";
    return os.str();
}

std::string Describe(const _TEVOFUNCTION_INFO& f) {
    std::ostringstream os;
    os << "{" << Shown(f.strFunctionName) << " " << Shown(f.strTitle) << " " << Shown(f.strDescription, 30) << " type "
       << f.nFunctionType << " uses " << f.nUseCount << "}";
    return os.str();
}

template <typename T>
std::string Describe(const std::vector<T>& list) {
    std::string out;
    for (const auto& item : list) out += Describe(item);
    return out;
}

// A listing into a list that holds one entry of the caller's already.
Outcome ListRecords(CTEVORepository& repo, const tagErrorType* kind) {
    const _TEVOREPOSITORY_INFO mine = VersionedRecord("caller's", 7);
    std::vector<_TEVOREPOSITORY_INFO> list{mine};
    Outcome o;
    o.result = kind ? repo.GetRepositoryInfo(*kind, list) : repo.GetRepositoryInfo(list);
    o.output = Describe(list);
    o.untouched = list.size() == 1 && Describe(list[0]) == Describe(mine);
    return o;
}

Outcome ListFunctions(CTEVORepository& repo) {
    const _TEVOFUNCTION_INFO mine = VersionedFunction("caller's", 7);
    std::vector<_TEVOFUNCTION_INFO> list{mine};
    Outcome o;
    o.result = repo.GetFunctionInfo(list);
    o.output = Describe(list);
    o.untouched = list.size() == 1 && Describe(list[0]) == Describe(mine);
    return o;
}

template <typename F>
std::function<Outcome(CTEVORepository&)> Plain(F call) {
    return [call](CTEVORepository& repo) {
        Outcome o;
        o.result = call(repo);
        return o;
    };
}

const tagErrorType kKindTwo = TEVO_ERROR_SOFTWARE;

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"AddNewRecord", false,
         Plain([](CTEVORepository& r) { return r.AddRepository(VersionedRecord("E9", 24, 3000)); })},
        {"AddExistingRecord", false,
         Plain([](CTEVORepository& r) { return r.AddRepository(VersionedRecord("E1", 30)); })},
        {"ModifyRecord", false,
         Plain([](CTEVORepository& r) { return r.ModifyRepository(VersionedRecord("E4", 31, 5000)); })},
        {"ModifyMissingRecord", false,
         Plain([](CTEVORepository& r) { return r.ModifyRepository(VersionedRecord("E8", 33)); })},
        {"DeleteRecord", false, Plain([](CTEVORepository& r) { return r.DeleteRepository("E4"); })},
        {"DeleteMissingRecord", false, Plain([](CTEVORepository& r) { return r.DeleteRepository("E7"); })},
        {"ListRecords", false, [](CTEVORepository& r) { return ListRecords(r, nullptr); }},
        {"ListRecordsOfKind", false, [](CTEVORepository& r) { return ListRecords(r, &kKindTwo); }},
        {"LookUpRecord", false,
         [](CTEVORepository& r) {
             _TEVOREPOSITORY_INFO info;
             info.vecResolve = {"caller's step"};
             Outcome o;
             o.result = r.GetRepositoryofErrorCode("E4", info);
             o.output = Describe(info);
             o.untouched = info.vecResolve.size() == 1;
             return o;
         }},
        {"LookUpModelName", false,
         [](CTEVORepository& r) {
             Outcome o;
             o.result = r.GetModelNameofErrorCode("E1", o.output);
             return o;
         }},
        {"ListFunctions", false, ListFunctions},
        {"LookUpFunction", false,
         [](CTEVORepository& r) {
             _TEVOFUNCTION_INFO info;
             Outcome o;
             o.result = r.GetFunctionInfo("F1", info);
             o.output = Describe(info);
             return o;
         }},
        {"AddFunction", false,
         Plain([](CTEVORepository& r) { return r.AddFunction(VersionedFunction("F9", 40, 2000)); })},
        {"ModifyFunction", false,
         Plain([](CTEVORepository& r) { return r.ModifyFunction(VersionedFunction("F1", 41)); })},
        {"DeleteFunction", false, Plain([](CTEVORepository& r) { return r.DeleteFunction("F2"); })},
        {"CountUseUp", false, Plain([](CTEVORepository& r) { return r.FunctionUseAdd("F1"); })},
        {"CountUseDown", false, Plain([](CTEVORepository& r) { return r.FunctionUseSub("F2"); })},
        {"AddRecordCreatingTheFile", true,
         Plain([](CTEVORepository& r) { return r.AddRepository(VersionedRecord("E1", 1)); })},
        {"CountUseCreatingTheFile", true, Plain([](CTEVORepository& r) { return r.FunctionUseAdd("F1"); })},
    };
    return ops;
}

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// How the object stands when the fault is armed.
enum class Start {
    kUsed,         // it has run a listing already: connection and statements are warm
    kInitialized,  // Initialize has probed the file, nothing more
    kUnbound,      // the fault is armed before Initialize, which meets it too
};
const char* StartName(Start s) {
    return s == Start::kUsed ? "used object" : s == Start::kInitialized ? "fresh object" : "Initialize under the fault";
}

const Fault kFaults[] = {Fault::kRead, Fault::kWrite,   Fault::kFull,   Fault::kSync,
                         Fault::kLock, Fault::kShmLock, Fault::kShmMap, Fault::kOpen};

class FaultInjectionTest : public ::testing::TestWithParam<Operation> {
protected:
    static void SetUpTestSuite() {
        FaultVfs::Install();
        // The faults come from the VFS, not from the medium.
        s_dir = std::make_unique<TempDir>(TempDir::Medium::kInMemory);
        // The starting file: four records (one of kind 2), two functions with
        // use counts, the log folded in.
        CTEVORepository repo;
        repo.Initialize(s_dir->file("template.tevo"));
        for (int v : {1, 2, 3, 9}) {
            ASSERT_EQ(repo.AddRepository(VersionedRecord("E" + std::to_string(v == 9 ? 4 : v), v, 200u * v)), 0);
        }
        ASSERT_EQ(repo.AddFunction(VersionedFunction("F1", 1)), 0);
        ASSERT_EQ(repo.AddFunction(VersionedFunction("F2", 2)), 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(repo.FunctionUseAdd("F1"), 0);
        ASSERT_EQ(repo.FunctionUseAdd("F2"), 0);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    std::string Work() const { return s_dir->file("work.tevo"); }

    void Prepare(bool missing) const {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(Work() + suffix);
        if (!missing) std::filesystem::copy_file(s_dir->file("template.tevo"), Work());
    }

    static std::unique_ptr<TempDir> s_dir;
};
std::unique_ptr<TempDir> FaultInjectionTest::s_dir;

TEST_P(FaultInjectionTest, FailsWholeOrSucceedsWholeAndRecovers) {
    const Operation& op = GetParam();

    // The fault-free run.
    Prepare(op.onMissingFile);
    const FileDump before = DumpFile(Work());
    ASSERT_EQ(before.result, 0);
    Outcome reference;
    {
        CTEVORepository repo;
        repo.Initialize(Work());
        reference = op.run(repo);
    }
    ASSERT_LT(reference.result, CONFIG_NOT_INITIALIZED) << "the fault-free run fails";
    const FileDump referenceDump = DumpFile(Work());
    const std::string copy = s_dir->file("recovered.tevo");

    long replayedAfterFailedSync = 0;
    // One run with the fault armed at `nth`; returns what went wrong, or "".
    auto runOnce = [&](Start start, Fault fault, int nth, bool persistent, int& hits, long& result) -> std::string {
        Prepare(op.onMissingFile);
        CTEVORepository repo;
        if (start == Start::kUnbound) FaultVfs::Arm(fault, nth, persistent);
        repo.Initialize(Work());
        if (start == Start::kUsed) {
            std::vector<_TEVOFUNCTION_INFO> warm;
            if (repo.GetFunctionInfo(warm) != 0) return "the listing before the fault fails";
        }
        if (start != Start::kUnbound) FaultVfs::Arm(fault, nth, persistent);
        const Outcome got = op.run(repo);
        hits = FaultVfs::Injected();
        FaultVfs::Disarm();
        result = got.result;
        std::ostringstream problem;

        const FileDump after = DumpFile(Work());
        if (after.result != 0) return "the file cannot be read afterwards (" + std::to_string(after.result) + ")";
        if (got.result < -1 || got.result > CONFIG_KEY) return "result " + std::to_string(got.result);
        if (ConfigFailed(got.result)) {
            if (hits == 0) return "failed (" + std::to_string(got.result) + ") without a fault";
            if (after != before) {
                problem << "failed (" << got.result << ") but changed the file:" << DumpDifference(before, after);
                return problem.str();
            }
            if (!got.untouched) return "a failed call changed the caller's list: " + got.output;
        } else if (got.result != reference.result || got.output != reference.output || after != referenceDump) {
            problem << "reported " << got.result << " (fault-free: " << reference.result << ")";
            if (got.output != reference.output)
                problem << ", gave " << got.output << " where " << reference.output << " belongs";
            if (after != referenceDump)
                problem << ", and the file, against a fault-free run," << DumpDifference(referenceDump, after);
            return problem.str();
        }
        std::error_code ec;
        if (std::filesystem::exists(Work(), ec)) {
            const std::string integrity = IntegrityCheck(Work());
            if (integrity != "ok") return "integrity check: " + integrity;
            CopyDatabase(Work(), copy);
            const FileDump recovered = DumpFile(copy);
            // A failed sync leaves it open whether the log reached the disk:
            // after a crash the transaction may be there, but only whole.
            const bool replayed = fault == Fault::kSync && ConfigFailed(got.result) && recovered == referenceDump;
            if (replayed) ++replayedAfterFailedSync;
            if (recovered != after && !replayed) {
                problem << "reported " << got.result << ", but the file and its log (without the shared-memory index) "
                        << "recover, against the live file, to a state that" << DumpDifference(after, recovered);
                return problem.str();
            }
        }

        // The fault is lifted: the same object works again.
        if (ConfigFailed(got.result)) {
            const Outcome again = op.run(repo);
            const FileDump repeated = DumpFile(Work());
            if (again.result != reference.result || again.output != reference.output || repeated != referenceDump) {
                problem << "failed (" << got.result << ") as it should, but the repeat once the fault is lifted "
                        << "gives " << again.result << " (fault-free: " << reference.result << ")";
                if (again.output != reference.output)
                    problem << ", output " << again.output << " where " << reference.output << " belongs";
                if (repeated != referenceDump)
                    problem << ", and the file, against a fault-free run," << DumpDifference(referenceDump, repeated);
                return problem.str();
            }
        }
        const long probe = repo.FunctionUseAdd("probe");
        if (probe != 0) return "a write once the fault is lifted gives " + std::to_string(probe);
        const FileDump probed = DumpFile(Work());
        const DumpSection* index = probed.Find(TEVOKEY_FUNCTION);
        if (index == nullptr || index->entries.back() != std::pair<std::string, std::string>("probe", "1")) {
            return "the write once the fault is lifted is not in the file";
        }
        return std::string();
    };

    long runs = 0, injected = 0, failures = 0, successesDespiteFault = 0, wrong = 0;
    for (Start start : {Start::kUsed, Start::kInitialized, Start::kUnbound}) {
        for (Fault fault : kFaults) {
            for (bool persistent : {false, true}) {
                for (int nth = 1; nth < 100000; ++nth) {
                    int hits = 0;
                    long result = 0;
                    const std::string problem = runOnce(start, fault, nth, persistent, hits, result);
                    ++runs;
                    injected += hits;
                    if (ConfigFailed(result))
                        ++failures;
                    else if (hits > 0)
                        ++successesDespiteFault;
                    if (!problem.empty()) {
                        ++wrong;
                        ADD_FAILURE() << op.name << ", " << StartName(start) << ", "
                                      << (persistent ? "every " : "only the ") << FaultName(fault) << " call from #"
                                      << nth << ": " << problem;
                        break;  // one report for each kind of fault
                    }
                    if (hits == 0) break;  // the operation ran past the last call of this kind
                }
            }
        }
    }
    std::printf(
        "fault injection, %s: %ld runs, %ld faults injected, %ld failures reported, "
        "%ld successes despite a fault (retried inside SQLite), %ld failed syncs whose transaction "
        "a crash would still find whole in the log, wrong outcomes: %ld\n",
        op.name, runs, injected, failures, successesDespiteFault, replayedAfterFailedSync, wrong);
    EXPECT_GT(injected, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjectionTest, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
