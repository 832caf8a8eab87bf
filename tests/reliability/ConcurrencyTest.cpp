// Several processes on one repository file at once: writers replace shared
// records, add records of their own and count function uses while readers
// list and look up. Readers see only whole records, no update is lost, a
// writer held off past its busy timeout gets CONFIG_BUSY while reads go on,
// and processes that make the first write to a missing file at once all
// succeed.
//
// TEVO_CONCURRENCY_ROUNDS sets the rounds of each writer (40), and the number
// of files created at once (half of it).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "reliability/ReliabilitySupport.h"
#include "support/TempDir.h"

namespace {

using namespace reliability;

// VersionOf and the final check of the shared records both build on this number, and writer
// numbers run from 0 to kWriters - 1.
constexpr int kWriters = 3;
constexpr int kReaders = 2;
constexpr int kShared = 4;    // records every writer replaces
constexpr int kCounters = 3;  // functions every writer counts
// Each writer takes one use off per three rounds, so with the default 40 rounds a counter loses 14
// in all and cannot drop below 986. A far larger round count needs a higher start to keep the
// counts positive.
constexpr int kStartCount = 1000;

// The first letters matter: RunReader tells the writers' added records from these shared ones by
// the leading 'W' that Own gives.
std::string Shared(int k) { return "S" + std::to_string(k); }
std::string Own(int writer, int round) { return "W" + std::to_string(writer) + "-" + std::to_string(round); }
std::string Counter(int k) { return "count." + std::to_string(k); }
// A version no other write uses: writer w, round i.
std::int32_t VersionOf(int writer, int round) { return 100000 * (writer + 1) + round; }

// What a child sends back when it is done, in one write.
struct ChildReport {
    int writer = -1;  // -1 for a reader
    std::array<int, kCounters> adds{};
    std::array<int, kCounters> subs{};
    long operations = 0;
    long listings = 0;
    long recordsChecked = 0;
    long failures = 0;      // results other than the expected 0
    long inconsistent = 0;  // records made of two versions, missing steps, ...
    // A fixed buffer, because the struct crosses the pipe as raw bytes and a std::string would
    // carry a pointer that means nothing in the parent. With 8-byte longs the struct takes 232
    // bytes, below the 512 that POSIX guarantees for an atomic pipe write, so single writes from
    // several children do not mix.
    char firstProblem[160] = {};
};

// Keeps the first problem only, since later ones often follow from it. Text beyond 159 characters
// is cut, and passing it through "%s" keeps a percent sign in it from being read as a format.
void Note(ChildReport& r, const std::string& problem) {
    if (r.firstProblem[0] == '\0') std::snprintf(r.firstProblem, sizeof r.firstProblem, "%s", problem.c_str());
}

// Runs in a child process. Failed calls do not change the exit status; they travel in the report,
// so status 3 means only that the report could not be sent.
int RunWriter(const std::string& path, int w, int rounds, Pipe& reports) {
    ChildReport r;
    r.writer = w;
    CTEVORepository repo;
    repo.Initialize(path);
    // Counts the call whatever its result, so operations is the number of calls made, not of calls
    // that succeeded.
    auto expect0 = [&r](long rc, const std::string& what) {
        ++r.operations;
        if (rc != 0) {
            ++r.failures;
            Note(r, what + " returned " + std::to_string(rc));
        }
    };
    for (int i = 0; i < rounds; ++i) {
        const std::int32_t v = VersionOf(w, i);
        // In one round the writers start on different records (round 0: S0, S1, S2), but the next
        // round moves each to its neighbour's, so writers that drift apart meet on the same one.
        // The final check repeats this formula, so change both together.
        expect0(repo.ModifyRepository(VersionedRecord(Shared((w + i) % kShared), v, (i * 373) % 3000)),
                "ModifyRepository");
        // The name is new for each writer and round, so no add can meet an existing record and any
        // result but 0 is a real failure.
        expect0(repo.AddRepository(VersionedRecord(Own(w, i), v, (i * 151) % 2000)), "AddRepository");
        const int up = (w + i) % kCounters;
        expect0(repo.FunctionUseAdd(Counter(up)), "FunctionUseAdd");
        // Counted even if the call failed. The parent derives the expected final count from these
        // tallies, so a failed call shows up there as well as in failures.
        ++r.adds[up];
        if (i % 3 == 0) {
            // As i is a multiple of 3 here and there are three counters, 2 * i adds nothing and
            // writer w takes its uses off counter w each time. Over 40 rounds that is 14 downs per
            // counter.
            const int down = (w + 2 * i) % kCounters;
            expect0(repo.FunctionUseSub(Counter(down)), "FunctionUseSub");
            ++r.subs[down];
        }
    }
    return reports.Write(&r, sizeof r) ? 0 : 3;
}

// Runs in a child process and, like RunWriter, reports problems instead of exiting on them, so one
// bad listing does not end the reading.
int RunReader(const std::string& path, Pipe& stop, Pipe& reports) {
    ChildReport r;
    CTEVORepository repo;
    repo.Initialize(path);
    std::size_t ownSeen = 0;  // records of the writers' own: never fewer than before
    // The test comes at the end so that a reader makes at least one full pass, even if the writers
    // finish before it gets going.
    do {
        std::vector<_TEVOREPOSITORY_INFO> records;
        long rc = repo.GetRepositoryInfo(records);
        ++r.listings;
        if (rc != 0) {
            ++r.failures;
            Note(r, "GetRepositoryInfo returned " + std::to_string(rc));
        }
        std::size_t own = 0;
        for (const auto& record : records) {
            std::int32_t version = 0;
            const std::string problem = CheckListedRecord(record, version);
            ++r.recordsChecked;
            if (!problem.empty()) {
                ++r.inconsistent;
                Note(r, problem);
            }
            if (record.strErrorCode[0] == 'W') ++own;
        }
        // Nothing deletes records during this test, so the number of added ones can only grow from
        // one listing to the next. A smaller number means a listing went back to an older state of
        // the file.
        if (own < ownSeen) {
            ++r.inconsistent;
            Note(r, "a listing shows " + std::to_string(own) + " added records after one showed " +
                        std::to_string(ownSeen));
        }
        ownSeen = std::max(ownSeen, own);

        std::vector<_TEVOFUNCTION_INFO> functions;
        rc = repo.GetFunctionInfo(functions);
        ++r.listings;
        // The functions are all added before the children start and the writers only change their
        // counts, so any other number of entries is a failure even when the call returns 0.
        if (rc != 0 || functions.size() != kCounters) {
            ++r.failures;
            Note(r, "GetFunctionInfo returned " + std::to_string(rc) + " with " + std::to_string(functions.size()));
        }
        for (const auto& f : functions) {
            if (f.nUseCount < 0) {
                ++r.inconsistent;
                Note(r, "count " + std::to_string(f.nUseCount) + " of " + f.strFunctionName);
            }
        }

        for (int k = 0; k < kShared; ++k) {
            _TEVOREPOSITORY_INFO info;
            rc = repo.GetRepositoryofErrorCode(Shared(k), info);
            ++r.recordsChecked;
            std::int32_t version = 0;
            // The record is judged only if the lookup succeeded; otherwise info holds nothing
            // worth checking and the failure is counted below.
            const std::string problem = rc == 0 ? CheckListedRecord(info, version, false) : std::string();
            if (rc != 0) {
                ++r.failures;
                Note(r, "GetRepositoryofErrorCode returned " + std::to_string(rc));
            } else if (!problem.empty()) {
                ++r.inconsistent;
                Note(r, problem);
            }
        }
    } while (!stop.Ready());
    return reports.Write(&r, sizeof r) ? 0 : 3;
}

// The order is: fill the file, start all children behind the go pipe, let them run, wait for the
// writers, stop the readers, collect the reports, and only then compare the file with the summed
// tallies.
TEST(ConcurrencyTest, ParallelWritersAndReadersLoseNothingAndSeeOnlyWholeRecords) {
    const int rounds = EnvInt("TEVO_CONCURRENCY_ROUNDS", 40);
    TempDir dir;
    const std::string path = dir.file("shared.tevo");
    {
        // The enclosing block destroys both objects before the first child starts, so no child
        // inherits them and each opens the file for itself.
        CTEVORepository repo;
        repo.Initialize(path);
        // Starting versions are 1 to 4, well below the 100000 where the writers' versions begin,
        // so the final check can tell an untouched record from a replaced one.
        for (int k = 0; k < kShared; ++k) ASSERT_EQ(repo.AddRepository(VersionedRecord(Shared(k), k + 1)), 0);
        for (int k = 0; k < kCounters; ++k) ASSERT_EQ(repo.AddFunction(VersionedFunction(Counter(k), k + 1)), 0);
        CConfigFile store;
        store.Initialize(path);
        // Sets the count directly in the function index, the same section the final check reads it
        // back from.
        for (int k = 0; k < kCounters; ++k) ASSERT_EQ(store.WriteInteger(TEVOKEY_FUNCTION, Counter(k), kStartCount), 0);
    }

    // The pipes must exist before the children do, because each child gets its ends by inheriting
    // them.
    Pipe go, stop, reports;
    std::vector<std::unique_ptr<Child>> writers, readers;
    auto start = [&](std::function<int()> body) {
        return std::make_unique<Child>([&, body] {
            // Each child has its own copy of the write ends. Unless all copies are closed, the
            // parent's close would not produce the end of the pipe, and the children would wait on
            // each other for ever.
            go.CloseWrite();
            stop.CloseWrite();
            reports.CloseRead();
            char byte;
            go.Read(&byte, 1, -1);  // all start together, when the parent closes the pipe
            return body();
        });
    };
    for (int r = 0; r < kReaders; ++r) readers.push_back(start([&] { return RunReader(path, stop, reports); }));
    for (int w = 0; w < kWriters; ++w) writers.push_back(start([&, w] { return RunWriter(path, w, rounds, reports); }));
    // Only after the last child has started, since the children need this end. With it closed
    // here, the reading loop below sees the end of the pipe once the children are gone.
    reports.CloseWrite();
    go.CloseWrite();
    // The writers are waited for first so that the readers keep reading through the whole of the
    // writing. Reports stay in the pipe until both waits are over: five of 232 bytes make 1160,
    // which a pipe buffer holds. Much larger reports could block a child in its write while the
    // parent waits for it.
    for (auto& c : writers) {
        const int status = c->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer " << DescribeStatus(status);
    }
    // Closing the pipe is the stop signal; waiting for the readers before this would never end.
    stop.CloseWrite();
    for (auto& c : readers) {
        const int status = c->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader " << DescribeStatus(status);
    }

    std::array<int, kCounters> adds{}, subs{};
    long operations = 0, listings = 0, checked = 0, failures = 0, inconsistent = 0;
    int writerReports = 0, readerReports = 0;
    // Anything but a whole struct ends the loop, be it the end of the pipe, a timeout or a short
    // read. The two counts of reports asserted below reveal whether one is missing.
    for (ChildReport r; reports.Read(&r, sizeof r, 60000) == static_cast<long>(sizeof r);) {
        (r.writer >= 0 ? writerReports : readerReports)++;
        for (int k = 0; k < kCounters; ++k) {
            adds[k] += r.adds[k];
            subs[k] += r.subs[k];
        }
        operations += r.operations;
        listings += r.listings;
        checked += r.recordsChecked;
        failures += r.failures;
        inconsistent += r.inconsistent;
        EXPECT_EQ(r.firstProblem[0], '\0') << (r.writer >= 0 ? "writer: " : "reader: ") << r.firstProblem;
    }
    // An assertion rather than an expectation, because with a report missing the sums would give
    // wrong expected counts.
    ASSERT_EQ(writerReports, kWriters);
    ASSERT_EQ(readerReports, kReaders);

    // The file at the end: every count adds up, every added record is there
    // and whole, every shared record is whole and one of the versions written.
    ASSERT_EQ(IntegrityCheck(path), "ok");
    const FileDump dump = DumpFile(path);
    ASSERT_EQ(dump.result, 0);
    long lostCounts = 0, lostRecords = 0, torn = 0;
    const DumpSection* index = dump.Find(TEVOKEY_FUNCTION);
    ASSERT_NE(index, nullptr);
    for (int k = 0; k < kCounters; ++k) {
        // With 40 rounds each counter gets 40 ups and 14 downs, so "1026" is expected. The
        // comparison is between strings, as the dump holds text.
        const std::string expected = std::to_string(kStartCount + adds[k] - subs[k]);
        const auto it = std::find_if(index->entries.begin(), index->entries.end(),
                                     [&](const auto& e) { return e.first == Counter(k); });
        // The placeholder equals no number, so a counter missing from the index is counted as lost
        // like a wrong one.
        const std::string found = it == index->entries.end() ? "(none)" : it->second;
        if (found != expected) ++lostCounts;
        EXPECT_EQ(found, expected) << Counter(k) << ": " << adds[k] << " ups and " << subs[k] << " downs from "
                                   << kStartCount;
    }
    std::set<std::string> indexed;
    // If the index section is missing the set stays empty, and checkRecord then reports each
    // record as lost.
    if (const DumpSection* codes = dump.Find(TEVOKEY_REPOSITORY)) {
        for (const auto& e : codes->entries) indexed.insert(e.first);
    }
    // A record has to be in two places, its own section and the index. Only if both are there are
    // its contents checked, then its version, so a whole record with an unexpected version also
    // counts as torn.
    auto checkRecord = [&](const std::string& code, const std::function<bool(std::int32_t)>& versionOk) {
        const DumpSection* section = dump.Find(code);
        if (section == nullptr || indexed.count(code) == 0) {
            ++lostRecords;
            ADD_FAILURE() << code << " is missing from the file or its index";
            return;
        }
        std::int32_t version = 0;
        const std::string problem = CheckRecordSection(code, section->entries, version);
        if (!problem.empty() || !versionOk(version)) {
            ++torn;
            ADD_FAILURE() << code << ": " << (problem.empty() ? "version " + std::to_string(version) : problem);
        }
    };
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < rounds; ++i) {
            // Each of these records is written exactly once, so just one version is right.
            checkRecord(Own(w, i), [&](std::int32_t v) { return v == VersionOf(w, i); });
        }
    }
    for (int k = 0; k < kShared; ++k) {
        checkRecord(Shared(k), [&](std::int32_t v) {
            // Undoes VersionOf: 200005 gives w = 1 and i = 5, and since (1 + 5) % 4 is 2, that
            // version is right for S2 only. A starting version such as 3 gives w = -1 and passes
            // only as k + 1. Rounds must stay below 100000 for this to work.
            const int w = v / 100000 - 1, i = v % 100000;
            return v == k + 1 || (w >= 0 && w < kWriters && i < rounds && (w + i) % kShared == k);
        });
    }

    std::printf(
        "concurrency test: %d writers x %d rounds (%ld operations), %d readers (%ld listings, %ld records "
        "checked while written); failed calls: %ld, inconsistent records seen: %ld; at the end: counts off: "
        "%ld, records lost: %ld, records not whole: %ld\n",
        kWriters, rounds, operations, kReaders, listings, checked, failures, inconsistent, lostCounts, lostRecords,
        torn);
    // Lost counts, lost records and torn ones need no check here, as each has already failed the
    // test where it was found.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GT(listings, 0);
}

// ---- Busy ------------------------------------------------------------------

// A process that holds a transaction on the file until it is released. A
// write transaction also writes a section that nobody may see before its
// commit; a read transaction reads before and after the others write and
// must see the same thing both times.
class Holder {
public:
    // Returns once the child has its transaction open and has done its first write or read, or has
    // failed to; Ready tells which. The child works on its own copy of this object, and its exit
    // codes 10 to 15 name the step that failed.
    Holder(const std::string& path, bool write)
        : m_child([this, path, write] {
              m_ready.CloseRead();
              m_release.CloseWrite();
              CConfigFile store;
              store.Initialize(path);
              if (store.BeginTransaction(write) != 0) return 10;
              std::string seen;
              if (write && store.WriteString("HELD", "key", "uncommitted") != 0) return 11;
              // This read has to come before the ready signal: it sets what the later read is
              // compared with, and after the signal the parent's writes may already have gone
              // through.
              if (!write && store.ReadString("S0", TEVOKEY_TITLE, "", seen) != 0) return 12;
              char byte = 1;
              m_ready.Write(&byte, 1);
              // Waits, with the transaction still open, until Release closes the other end.
              m_release.Read(&byte, 1, -1);
              std::string again;
              if (!write && (store.ReadString("S0", TEVOKEY_TITLE, "", again) != 0 || again != seen)) return 13;
              return store.EndTransaction(true) == 0 ? 0 : 15;
          }) {
        // With the parent's copy closed, a child that exits early ends the pipe, so the read below
        // returns without its byte instead of waiting out the limit.
        m_ready.CloseWrite();
        m_release.CloseRead();
        char byte = 0;
        m_readyOk = m_ready.Read(&byte, 1, 60000) == 1;
    }

    bool Ready() const { return m_readyOk; }
    // Lets the holder end its transaction; returns its wait status.
    int Release() {
        // Closing the pipe wakes the child, which ends its transaction and exits; once Wait
        // returns, the outcome is settled.
        m_release.CloseWrite();
        return m_child.Wait();
    }

private:
    // The pipes must stay declared before m_child: members are built in this order, and building
    // m_child starts the process that uses them.
    Pipe m_ready, m_release;
    Child m_child;
    bool m_readyOk = false;
};

// One call to try while a Holder has its transaction open. It gets the repository and the store
// that repository owns, and writes decides whether CONFIG_BUSY or CONFIG_OK is expected against a
// writing holder.
struct BusyCase {
    const char* name;
    bool writes;
    std::function<long(CTEVORepository&, CConfigFile&)> run;
};

// The cases share one file and run in this order, so where writes go through, later cases see what
// earlier ones changed.
const std::vector<BusyCase>& BusyCases() {
    static const std::vector<BusyCase> cases = {
        {"AddRepository", true,
         [](CTEVORepository& r, CConfigFile&) { return r.AddRepository(VersionedRecord("N1", 50)); }},
        {"ModifyRepository", true,
         [](CTEVORepository& r, CConfigFile&) { return r.ModifyRepository(VersionedRecord("S0", 51)); }},
        {"DeleteRepository", true, [](CTEVORepository& r, CConfigFile&) { return r.DeleteRepository("S1"); }},
        {"AddFunction", true,
         [](CTEVORepository& r, CConfigFile&) { return r.AddFunction(VersionedFunction("f.new", 52)); }},
        {"ModifyFunction", true,
         [](CTEVORepository& r, CConfigFile&) { return r.ModifyFunction(VersionedFunction(Counter(0), 53)); }},
        {"DeleteFunction", true, [](CTEVORepository& r, CConfigFile&) { return r.DeleteFunction(Counter(1)); }},
        {"FunctionUseAdd", true, [](CTEVORepository& r, CConfigFile&) { return r.FunctionUseAdd(Counter(0)); }},
        {"FunctionUseSub", true, [](CTEVORepository& r, CConfigFile&) { return r.FunctionUseSub(Counter(0)); }},
        {"store WriteString", true, [](CTEVORepository&, CConfigFile& s) { return s.WriteString("S2", "X", "y"); }},
        {"store write transaction", true,
         [](CTEVORepository&, CConfigFile& s) {
             const long begun = s.BeginTransaction(true);
             const long ended = s.EndTransaction(true);
             // The transaction is ended even if it did not begin, but the result of beginning it
             // comes first, so a CONFIG_BUSY from there is not hidden by what ending returned.
             return begun != 0 ? begun : ended;
         }},
        {"GetRepositoryInfo", false,
         [](CTEVORepository& r, CConfigFile&) {
             std::vector<_TEVOREPOSITORY_INFO> list;
             return r.GetRepositoryInfo(list);
         }},
        {"GetRepositoryInfo of kind 0", false,
         [](CTEVORepository& r, CConfigFile&) {
             std::vector<_TEVOREPOSITORY_INFO> list;
             return r.GetRepositoryInfo(TEVO_ERROR_UNSPECIFIED, list);
         }},
        {"GetRepositoryofErrorCode", false,
         [](CTEVORepository& r, CConfigFile&) {
             _TEVOREPOSITORY_INFO info;
             return r.GetRepositoryofErrorCode("S0", info);
         }},
        {"GetFunctionInfo", false,
         [](CTEVORepository& r, CConfigFile&) {
             std::vector<_TEVOFUNCTION_INFO> list;
             return r.GetFunctionInfo(list);
         }},
    };
    return cases;
}

// Lays down what BusyCases and Holder refer to by name: S0, S1 and the first two counters. It
// returns void because the ASSERT macros need that; a failed one leaves this function only.
void MakeBusyFile(const std::string& path) {
    CTEVORepository repo;
    repo.Initialize(path);
    ASSERT_EQ(repo.AddRepository(VersionedRecord("S0", 6)), 0);
    ASSERT_EQ(repo.AddRepository(VersionedRecord("S1", 7)), 0);
    ASSERT_EQ(repo.AddFunction(VersionedFunction(Counter(0), 8)), 0);
    ASSERT_EQ(repo.AddFunction(VersionedFunction(Counter(1), 9)), 0);
    ASSERT_EQ(repo.FunctionUseAdd(Counter(0)), 0);
}

TEST(ConcurrencyTest, AWriterHeldOffPastTheBusyTimeoutGetsBusyWhileReadsGoOn) {
    TempDir dir;
    const std::string path = dir.file("held.tevo");
    MakeBusyFile(path);
    const FileDump before = DumpFile(path);

    auto owned = std::make_unique<CCryptConfigFile>();
    owned->SetBusyTimeout(200);
    // Taken before the move, which leaves owned empty. The repository owns the store from then on,
    // so this pointer is good only as long as repo lives.
    CCryptConfigFile* store = owned.get();
    CTEVORepository repo(std::move(owned));
    repo.Initialize(path);

    Holder holder(path, true);
    ASSERT_TRUE(holder.Ready());
    for (const BusyCase& c : BusyCases()) {
        EXPECT_EQ(c.run(repo, *store), c.writes ? CONFIG_BUSY : CONFIG_OK) << c.name << " while another process writes";
    }
    // Compared while the holder still has its transaction open, so this also shows that its
    // uncommitted section is not visible.
    EXPECT_EQ(DumpFile(path), before) << "a busy call changed the file";
    // Kind 0 lists every section without a kind: the held one too, if it
    // could be seen before its commit.
    std::vector<_TEVOREPOSITORY_INFO> all;
    ASSERT_EQ(repo.GetRepositoryInfo(TEVO_ERROR_UNSPECIFIED, all), 0);
    EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const auto& e) { return e.strErrorCode == "HELD"; }));
    const int status = holder.Release();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder " << DescribeStatus(status);

    // The same object writes once the other process has committed, and sees
    // what that process wrote.
    EXPECT_EQ(repo.AddRepository(VersionedRecord("N1", 50)), 0);
    // Emptied so that the search below can only find the section in the new listing.
    all.clear();
    ASSERT_EQ(repo.GetRepositoryInfo(TEVO_ERROR_UNSPECIFIED, all), 0);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& e) { return e.strErrorCode == "HELD"; }));
}

TEST(ConcurrencyTest, AReaderHoldingASnapshotHoldsOffNoWriterAndKeepsItsView) {
    TempDir dir;
    const std::string path = dir.file("read.tevo");
    MakeBusyFile(path);

    auto owned = std::make_unique<CCryptConfigFile>();
    owned->SetBusyTimeout(200);
    CCryptConfigFile* store = owned.get();
    CTEVORepository repo(std::move(owned));
    repo.Initialize(path);

    // The holder reads the title of S0 first, and ModifyRepository among the cases then replaces
    // that very record, which gives its second read something to differ on.
    Holder holder(path, false);
    ASSERT_TRUE(holder.Ready());
    for (const BusyCase& c : BusyCases()) {
        const long rc = c.run(repo, *store);
        // Accepts anything from -1 up to just below CONFIG_NOT_INITIALIZED, so unlike the test
        // with a writing holder it does not demand CONFIG_OK of each case.
        EXPECT_TRUE(rc >= -1 && rc < CONFIG_NOT_INITIALIZED) << c.name << " while another process reads: " << rc;
    }
    // The holder checks that its snapshot stayed as it was.
    const int status = holder.Release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader " << DescribeStatus(status);
}

// Several processes make their first write to a missing file at the same
// moment: each creates or adopts the file another is laying out. Every one
// succeeds, and the file holds what all of them wrote.
TEST(ConcurrencyTest, ProcessesMakingTheFirstWriteToAMissingFileAtOnceAllSucceed) {
    constexpr int kProcesses = 4;
    // The default 40 rounds give 20 files; a setting of 0 or 1 still gives one.
    const int files = std::max(1, EnvInt("TEVO_CONCURRENCY_ROUNDS", 40) / 2);
    int failedProcesses = 0;
    for (int round = 0; round < files; ++round) {
        SCOPED_TRACE("file " + std::to_string(round));
        TempDir dir;
        // The directory is new in each round and the parent opens nothing in it until the children
        // are done, so the file is really missing when they start.
        const std::string path = dir.file("first.tevo");
        Pipe start;
        std::vector<std::unique_ptr<Child>> children;
        for (int p = 0; p < kProcesses; ++p) {
            children.push_back(std::make_unique<Child>([&start, &path, p] {
                start.CloseWrite();
                CTEVORepository repo;
                repo.Initialize(path);
                char go = 0;
                start.Read(&go, 1, 10000);  // the end of the pipe: everybody at once
                // Each process adds a record of its own but all count the same function, so both a
                // lost record and a lost update would show. Exit status 1 or 2 tells which call
                // failed.
                if (repo.AddRepository(VersionedRecord("P" + std::to_string(p), p + 1)) != 0) return 1;
                if (repo.FunctionUseAdd(Counter(0)) != 0) return 2;
                return 0;
            }));
        }
        // Releases the children, and only after all of them have been started; closing it earlier
        // would let the first ones run ahead.
        start.CloseWrite();
        for (int p = 0; p < kProcesses; ++p) {
            const int status = children[p]->Wait();
            // A failure is recorded without leaving the loop, so all children have ended before
            // the file is checked.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failedProcesses;
                ADD_FAILURE() << "process " << p << " " << DescribeStatus(status);
            }
        }
        ASSERT_EQ(IntegrityCheck(path), "ok");
        CTEVORepository repo;
        repo.Initialize(path);
        for (int p = 0; p < kProcesses; ++p) {
            _TEVOREPOSITORY_INFO record;
            EXPECT_EQ(repo.GetRepositoryofErrorCode("P" + std::to_string(p), record), 0) << "P" << p << " lost";
        }
        _TEVOFUNCTION_INFO counter;
        repo.GetFunctionInfo(Counter(0), counter);
        // No one added this function beforehand, so the first use has to create it and the others
        // have to add to it: four processes, one use each, make 4.
        EXPECT_EQ(counter.nUseCount, kProcesses);
    }
    std::printf("first writes at once: %d files, %d processes each; failed processes: %d\n", files, kProcesses,
                failedProcesses);
}

}  // namespace
