// The repository's operations on the stores side by side: ours (plain and
// encrypted), the floor (everything in memory, nothing persisted) and the
// peer (an INI file saved safely after every change), our store on a
// PostgreSQL server when $TEVO_BENCH_SERVER names one, and the same
// operations on the baseline (the records in a plain SQLite schema, no store
// underneath), on generated knowledge bases of 1,000, 10,000 and 100,000
// error records with 1,000 functions. Each benchmark is named
// <operation>/<store>/<records>; every time is wall-clock time.
//
// Own options, taken before Google Benchmark's:
//   --prepare-only    generate the cached files for every size and exit
//   --prepare-json    generate only the JSON form of every size and exit
//   --sizes=A,B,...   run these sizes only (default 1000,10000,100000)
//   --import-baseline JSON FILE
//                     import the knowledge base JSON into the baseline file
//                     FILE (a new one) in one transaction and exit: the
//                     plain-SQLite import that bench/commands sets beside
//                     `tevo-repo import`, as a process of its own
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Baseline.h"
#include "Fixtures.h"
#include "ServerDatabases.h"
#include "SyncCounter.h"

#ifndef TEVO_BENCH_TOOL
#define TEVO_BENCH_TOOL ""
#endif

extern char** environ;

namespace tevo::bench {
namespace {

// The stores compared; the server's only when there is one to run on.
std::vector<StoreKind> Stores() {
    std::vector<StoreKind> stores = {StoreKind::kOurs, StoreKind::kKeyed, StoreKind::kFloor, StoreKind::kPeer,
                                     StoreKind::kBaseline};
    if (HaveServer()) stores.push_back(StoreKind::kServer);
    return stores;
}

// How many records an iteration chooses from, cycling: enough to spread the
// lookups over the file, few enough to prepare in no time.
constexpr std::size_t kChoices = 1024;
constexpr std::size_t kWriteChoices = 64;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

std::string Failed(const char* what, long rc) {
    return std::string(what) + " returned " + std::to_string(rc) + " (" + ConfigResultText(rc) + ")";
}

// The durable syncs (fsync, fdatasync) per iteration, as the counter "syncs".
void ReportSyncs(benchmark::State& state, std::uint64_t syncs) {
    state.counters["syncs"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
}

// Gets the fixture or reports why there is none.
Fixture* Setup(benchmark::State& state, StoreKind kind, std::size_t errors) {
    Fixture& fixture = AcquireFixture(kind, errors);
    if (!fixture.Error().empty()) {
        state.SkipWithError(fixture.Error().c_str());
        return nullptr;
    }
    return &fixture;
}

std::vector<std::string> StoredCodes(const Dataset& data) {
    std::vector<std::string> codes;
    for (std::size_t j = 0; j < kChoices; ++j) codes.push_back(data.Code(data.Pick(j)));
    return codes;
}

// Runs `call(k)` once per iteration, k counting up; `expected` is the result
// every call must give.
template <typename Call>
void EachIteration(benchmark::State& state, const char* what, long expected, Call call) {
    std::size_t k = 0;
    for (auto _ : state) {
        const long rc = call(k++);
        if (rc != expected) {
            state.SkipWithError(Failed(what, rc).c_str());
            break;
        }
    }
}

void Lookup(benchmark::State& state, Fixture& fixture) {
    const std::vector<std::string> codes = StoredCodes(fixture.Data());
    Records& records = fixture.Subject();
    _TEVOREPOSITORY_INFO info;
    EachIteration(state, "GetRepositoryofErrorCode", 0, [&](std::size_t k) {
        info.vecResolve.clear();
        const long rc = records.Get(codes[k % kChoices], info);
        benchmark::DoNotOptimize(info.vecResolve.data());
        return rc;
    });
}

void LookupMissing(benchmark::State& state, Fixture& fixture) {
    std::vector<std::string> codes;
    for (std::size_t j = 0; j < kChoices; ++j) codes.push_back(fixture.Data().MissingCode(j));
    Records& records = fixture.Subject();
    _TEVOREPOSITORY_INFO info;
    EachIteration(state, "GetRepositoryofErrorCode of a missing code", CONFIG_NOT_FOUND, [&](std::size_t k) {
        info.vecResolve.clear();
        const long rc = records.Get(codes[k % kChoices], info);
        benchmark::DoNotOptimize(info.strTitle.data());
        return rc;
    });
}

void ModelName(benchmark::State& state, Fixture& fixture) {
    const std::vector<std::string> codes = StoredCodes(fixture.Data());
    Records& records = fixture.Subject();
    std::string name;
    EachIteration(state, "GetModelNameofErrorCode", 0, [&](std::size_t k) {
        const long rc = records.ModelName(codes[k % kChoices], name);
        benchmark::DoNotOptimize(name.data());
        return rc;
    });
}

// Both listings: the list is emptied outside the timing, so that freeing the
// previous result is not counted.
template <typename List>
void Listing(benchmark::State& state, std::size_t expected, List list) {
    std::vector<_TEVOREPOSITORY_INFO> records;
    for (auto _ : state) {
        const long rc = list(records);
        if (rc != 0) {
            state.SkipWithError(Failed("GetRepositoryInfo", rc).c_str());
            break;
        }
        if (records.size() != expected) {
            state.SkipWithError(
                ("listed " + std::to_string(records.size()) + " records, expected " + std::to_string(expected))
                    .c_str());
            break;
        }
        state.PauseTiming();
        records.clear();
        records.shrink_to_fit();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(expected);
}

void ListAll(benchmark::State& state, Fixture& fixture) {
    Records& records = fixture.Subject();
    Listing(state, fixture.Data().Errors(),
            [&](std::vector<_TEVOREPOSITORY_INFO>& list) { return records.ListAll(list); });
}

void ListKind(benchmark::State& state, Fixture& fixture) {
    const Dataset& data = fixture.Data();
    const tagErrorType kind = TEVO_ERROR_SOFTWARE;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < data.Errors(); ++i) expected += data.Kind(i) == kind ? 1 : 0;
    Records& records = fixture.Subject();
    Listing(state, expected, [&](std::vector<_TEVOREPOSITORY_INFO>& list) { return records.ListKind(kind, list); });
}

// Times `write(item)` alone, for the items in turn, and undoes it after each
// iteration with `undo(item)`, untimed, so that the file keeps its size.
template <typename Item, typename Write, typename Undo>
void TimedAndUndone(benchmark::State& state, const std::vector<Item>& items, const char* what, Write write,
                    const char* undoing, Undo undo) {
    std::size_t k = 0;
    std::uint64_t syncs = 0;
    for (auto _ : state) {
        const Item& item = items[k++ % items.size()];
        const std::uint64_t syncsBefore = DurableSyncs();
        const auto start = Clock::now();
        const long rc = write(item);
        const auto end = Clock::now();
        syncs += DurableSyncs() - syncsBefore;
        if (rc != 0) {
            state.SkipWithError(Failed(what, rc).c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
        if (const long undone = undo(item); undone != 0) {
            state.SkipWithError(Failed(undoing, undone).c_str());
            break;
        }
    }
    ReportSyncs(state, syncs);
}

// Adds a record that is not in the file; deleting it again is not timed.
void Add(benchmark::State& state, Fixture& fixture) {
    std::vector<_TEVOREPOSITORY_INFO> extras;
    for (std::size_t j = 0; j < kWriteChoices; ++j) extras.push_back(fixture.Data().Extra(j));
    Records& records = fixture.Subject();
    TimedAndUndone(
        state, extras, "AddRepository", [&](const _TEVOREPOSITORY_INFO& r) { return records.Add(r); },
        "DeleteRepository after the addition",
        [&](const _TEVOREPOSITORY_INFO& r) { return records.Delete(r.strErrorCode); });
}

// Replaces a stored record by another version of it (same spread of sizes).
void Modify(benchmark::State& state, Fixture& fixture) {
    const Dataset& data = fixture.Data();
    std::vector<_TEVOREPOSITORY_INFO> versions;
    for (std::uint64_t version = 1; version <= 2; ++version)
        for (std::size_t j = 0; j < kWriteChoices; ++j) versions.push_back(data.Variant(data.Pick(5000 + j), version));
    Records& records = fixture.Subject();
    EachIteration(state, "ModifyRepository", 0,
                  [&](std::size_t k) { return records.Modify(versions[k % versions.size()]); });
}

// Deletes a stored record; adding it back is not timed.
void Delete(benchmark::State& state, Fixture& fixture) {
    const Dataset& data = fixture.Data();
    std::vector<_TEVOREPOSITORY_INFO> stored;
    for (std::size_t j = 0; j < kWriteChoices; ++j) stored.push_back(data.Error(data.Pick(9000 + j)));
    Records& records = fixture.Subject();
    TimedAndUndone(
        state, stored, "DeleteRepository",
        [&](const _TEVOREPOSITORY_INFO& r) { return records.Delete(r.strErrorCode); },
        "AddRepository after the deletion", [&](const _TEVOREPOSITORY_INFO& r) { return records.Add(r); });
}

std::vector<std::string> FunctionNames(const Dataset& data) {
    std::vector<std::string> names;
    for (std::size_t j = 0; j < kChoices; ++j) names.push_back(data.FunctionName(data.Pick(j) % data.Functions()));
    return names;
}

void FunctionGet(benchmark::State& state, Fixture& fixture) {
    const std::vector<std::string> names = FunctionNames(fixture.Data());
    Records& records = fixture.Subject();
    _TEVOFUNCTION_INFO info;
    EachIteration(state, "GetFunctionInfo", 0, [&](std::size_t k) {
        const long rc = records.FunctionGet(names[k % kChoices], info);
        benchmark::DoNotOptimize(info.strTitle.data());
        return rc;
    });
}

void FunctionUseAdd(benchmark::State& state, Fixture& fixture) {
    const std::vector<std::string> names = FunctionNames(fixture.Data());
    Records& records = fixture.Subject();
    EachIteration(state, "FunctionUseAdd", 0,
                  [&](std::size_t k) { return records.FunctionUseAdd(names[k % kChoices]); });
}

// A new repository object on a new store, bound to the file while no other
// object has it open, and its first lookup; closing it again is counted too,
// as a process that looks one code up pays it.
void OpenFirstLookup(benchmark::State& state, Fixture& fixture) {
    const std::vector<std::string> codes = StoredCodes(fixture.Data());
    const StoreKind kind = fixture.Kind();
    const std::string path = fixture.Path();
    fixture.Close();
    std::size_t k = 0;
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<Records> records = OpenRecords(kind, path, error);
        if (!records) {
            state.SkipWithError(error.c_str());
            break;
        }
        _TEVOREPOSITORY_INFO info;
        const long rc = records->Get(codes[k++ % kChoices], info);
        if (rc != 0) {
            state.SkipWithError(Failed("GetRepositoryofErrorCode after opening", rc).c_str());
            break;
        }
        benchmark::DoNotOptimize(info.strTitle.data());
    }
    fixture.Reopen();
}

// Runs `arguments` as a process with its output in `log`; returns its exit
// status, or -1 when it could not be started or did not exit normally.
int RunProcess(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tool's import of the JSON form of the dataset into a new repository
// file, as a process of its own: reading and checking the JSON, every
// addition, one commit.
void Import(benchmark::State& state, std::size_t errors) {
    const std::string tool = TEVO_BENCH_TOOL;
    if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
        state.SkipWithError(tool.empty() ? "the tevo-repo tool is not built (TEVO_BUILD_TOOLS is OFF or "
                                           "tools/tevo-repo is missing): nothing to import with"
                                         : ("the tevo-repo tool is missing at " + tool).c_str());
        return;
    }
    std::string error;
    if (PrepareJson(errors, error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string json = JsonPath(errors);
    const std::string target = (DataFolder() / "work" / ("import-" + std::to_string(errors) + ".db")).string();
    const std::string log = target + ".log";
    std::error_code ec;
    std::filesystem::create_directories(DataFolder() / "work", ec);
    for (auto _ : state) {
        RemoveStoreFile(target);
        const auto start = Clock::now();
        const int status = RunProcess({tool, "--repository", target, "import", json}, log);
        const auto end = Clock::now();
        if (status != 0) {
            state.SkipWithError(
                ("tevo-repo import exited with " + std::to_string(status) + ": " + ReadText(log)).c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    if (!state.error_occurred()) {
        // The imported file holds what was imported.
        const Dataset data(errors);
        CTEVORepository repository;
        repository.Initialize(target);
        const _TEVOREPOSITORY_INFO expected = data.Error(errors - 1);
        _TEVOREPOSITORY_INFO found;
        if (repository.GetRepositoryofErrorCode(expected.strErrorCode, found) != 0 ||
            found.vecResolve != expected.vecResolve || found.strDescription != expected.strDescription)
            state.SkipWithError("the imported file does not hold the imported records");
    }
    RemoveStoreFile(target);
    std::filesystem::remove(log, ec);
}

// Stores the whole dataset into a new file in one transaction, in this
// process: what an import costs without the tool's JSON. For the baseline,
// its own one-transaction insert of the same records.
void ImportCalls(benchmark::State& state, StoreKind kind, std::size_t errors) {
    const Dataset data(errors);
    std::error_code ec;
    std::filesystem::create_directories(DataFolder() / "work", ec);
    const bool server = kind == StoreKind::kServer;
    const std::string serverTarget = "tevo_bench_import";
    const std::string file = "import-calls-" + std::string(StoreName(kind)) + ".db";
    const std::string target = server ? ServerDatabaseUri(serverTarget) : (DataFolder() / "work" / file).string();
    for (auto _ : state) {
        std::string error;
        if (!server) {
            RemoveStoreFile(target);
        } else if (!CreateServerDatabase(serverTarget, "", error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        long rc = 0;
        const auto start = Clock::now();
        if (kind == StoreKind::kBaseline) {
            BaselineRecords baseline(target);
            rc = baseline.Error().empty() ? baseline.Fill(data) : CONFIG_IO_ERROR;
        } else {
            RepositoryRecords records(MakeStore(kind));
            records.Repository().Initialize(target);
            rc = FillRepository(data, records.Repository(), records.Store());
        }
        const auto end = Clock::now();
        if (rc != 0) {
            state.SkipWithError(Failed("filling a new file", rc).c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    std::string ignored;
    if (server)
        DropServerDatabase(serverTarget, ignored);
    else
        RemoveStoreFile(target);
}

// Bytes a durable Add and a Modify write into the write-ahead log (counted
// at the writes themselves, since our store folds the log into the file and
// empties it at every commit), and the size of the cached file: counters,
// one pass.
void LogBytes(benchmark::State& state, Fixture& fixture) {
    constexpr std::size_t kWrites = 16;
    const Dataset& data = fixture.Data();
    Records& records = fixture.Subject();
    double added = 0;
    double modified = 0;
    for (auto _ : state) {
        if (const long rc = records.Checkpoint(); rc != 0) {
            state.SkipWithError(Failed("folding the log", rc).c_str());
            break;
        }
        CountLogWrites(true);
        const double before = static_cast<double>(LogBytesWritten());
        for (std::size_t j = 0; j < kWrites; ++j) {
            if (const long rc = records.Add(data.Extra(j)); rc != 0) {
                CountLogWrites(false);
                state.SkipWithError(Failed("Add", rc).c_str());
                return;
            }
        }
        const double between = static_cast<double>(LogBytesWritten());
        added = (between - before) / kWrites;
        for (std::size_t j = 0; j < kWrites; ++j) {
            if (const long rc = records.Modify(data.Variant(data.Pick(7000 + j), 1)); rc != 0) {
                CountLogWrites(false);
                state.SkipWithError(Failed("Modify", rc).c_str());
                return;
            }
        }
        modified = (static_cast<double>(LogBytesWritten()) - between) / kWrites;
        CountLogWrites(false);
        for (std::size_t j = 0; j < kWrites; ++j) records.Delete(data.Extra(j).strErrorCode);
    }
    std::error_code ec;
    state.counters["log_per_add"] = added;
    state.counters["log_per_modify"] = modified;
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(CachedPath(fixture.Kind(), data.Errors()), ec));
}

// The disk's own price of one durable write: 4 KiB written in place in a
// file and fdatasync'ed, as a log append costs at the least.
void DiskSync(benchmark::State& state) {
    std::error_code ec;
    std::filesystem::create_directories(DataFolder() / "work", ec);
    const std::string path = (DataFolder() / "work" / "disk-sync.bin").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError(("cannot create " + path).c_str());
        return;
    }
    std::string block(4096, 'x');
    std::uint64_t syncs = 0;
    for (auto _ : state) {
        const std::uint64_t syncsBefore = DurableSyncs();
        if (::pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()) || ::fdatasync(fd) != 0) {
            state.SkipWithError("writing or syncing failed");
            break;
        }
        syncs += DurableSyncs() - syncsBefore;
        ++block[0];
    }
    ::close(fd);
    std::filesystem::remove(path, ec);
    ReportSyncs(state, syncs);
}

// The server's own price of one round trip over its socket: "SELECT 1" on
// a connection of its own, as each transaction of our store pays at least.
void ServerRoundTrip(benchmark::State& state) {
    std::string error;
    const std::function<bool()> roundTrip = tevo::bench::ServerRoundTrip(error);
    if (!roundTrip) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!roundTrip()) {
            state.SkipWithError("SELECT 1 failed");
            break;
        }
    }
}

struct Operation {
    const char* name;
    void (*run)(benchmark::State&, Fixture&);
    bool manualTime;  // the body times only the operation itself
    bool writes;
};

constexpr Operation kOperations[] = {
    {"Lookup", Lookup, false, false},
    {"LookupMissing", LookupMissing, false, false},
    {"ModelName", ModelName, false, false},
    {"ListAll", ListAll, false, false},
    {"ListKind", ListKind, false, false},
    {"Add", Add, true, true},
    {"Modify", Modify, false, true},
    {"Delete", Delete, true, true},
    {"FunctionGet", FunctionGet, false, false},
    {"FunctionUseAdd", FunctionUseAdd, false, true},
    {"OpenFirstLookup", OpenFirstLookup, false, false},
    {"LogBytes", LogBytes, false, true},
};

// Keeps the whole run within minutes: the operations that take long on the
// large files run a fixed, small number of times.
void Tune(benchmark::internal::Benchmark* b, const Operation& op, StoreKind kind, std::size_t errors) {
    const std::string name = op.name;
    if (name == "LogBytes") b->Iterations(1);
    const bool listing = name == "ListAll" || name == "ListKind";
    if (listing && errors >= 100000) b->Iterations(kind == StoreKind::kFloor ? 10 : 5);
    if (listing && errors >= 10000 && errors < 100000 && kind != StoreKind::kFloor) b->MinTime(1.0);
    if (op.writes && kind == StoreKind::kPeer && errors >= 100000) b->Iterations(8);
    if (name == "OpenFirstLookup" && kind == StoreKind::kPeer && errors >= 100000) b->Iterations(5);
}

void RegisterAll(const std::vector<std::size_t>& sizes) {
    benchmark::RegisterBenchmark("DiskSync/disk/0", DiskSync)->Unit(benchmark::kMicrosecond)->UseRealTime();
    if (HaveServer()) {
        benchmark::RegisterBenchmark("RoundTrip/server/0", ServerRoundTrip)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const std::size_t errors : sizes) {
        for (const StoreKind kind : Stores()) {
            for (const Operation& op : kOperations) {
                // Only stores with a write-ahead log of their own have log
                // bytes to count.
                if (std::string(op.name) == "LogBytes" &&
                    (kind == StoreKind::kFloor || kind == StoreKind::kPeer || kind == StoreKind::kServer))
                    continue;
                const std::string name = std::string(op.name) + "/" + StoreName(kind) + "/" + std::to_string(errors);
                auto* b = benchmark::RegisterBenchmark(name.c_str(), [op, kind, errors](benchmark::State& state) {
                    Fixture* fixture = Setup(state, kind, errors);
                    if (!fixture) return;
                    const std::uint64_t syncsBefore = DurableSyncs();
                    op.run(state, *fixture);
                    // Operations that time part of each iteration count their
                    // syncs themselves.
                    if (!op.manualTime) ReportSyncs(state, DurableSyncs() - syncsBefore);
                });
                b->Unit(benchmark::kMicrosecond);
                if (op.manualTime)
                    b->UseManualTime();
                else
                    b->UseRealTime();
                Tune(b, op, kind, errors);
            }
        }
        // The tool works on our store only.
        const std::string name = "Import/ours/" + std::to_string(errors);
        auto* b =
            benchmark::RegisterBenchmark(name.c_str(), [errors](benchmark::State& state) { Import(state, errors); });
        b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(errors >= 100000 ? 2 : 5);
        for (const StoreKind kind : Stores()) {
            if (kind != StoreKind::kOurs && kind != StoreKind::kBaseline && kind != StoreKind::kServer) continue;
            const std::string calls = std::string("ImportCalls/") + StoreName(kind) + "/" + std::to_string(errors);
            auto* c = benchmark::RegisterBenchmark(
                calls.c_str(), [kind, errors](benchmark::State& state) { ImportCalls(state, kind, errors); });
            c->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(errors >= 100000 ? 2 : 5);
        }
    }
}

int PrepareJsonOnly(const std::vector<std::size_t>& sizes) {
    for (const std::size_t errors : sizes) {
        std::string error;
        if (PrepareJson(errors, error) != 0) {
            std::fprintf(stderr, "tevo_bench: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

// Imports `json` into a new baseline file at `target` (any file there is
// removed first).
int ImportBaseline(const std::string& json, const std::string& target) {
    RemoveStoreFile(target);
    BaselineRecords baseline(target);
    std::string error = baseline.Error();
    if (error.empty() && baseline.ImportJson(json, error) == 0) return 0;
    std::fprintf(stderr, "tevo_bench: %s\n", error.c_str());
    return 1;
}

int Prepare(const std::vector<std::size_t>& sizes) {
    for (const std::size_t errors : sizes) {
        std::string error;
        for (const StoreKind kind : Stores()) {
            if (kind == StoreKind::kFloor) continue;  // made in memory when used
            if (PrepareCached(kind, errors, error) != 0) {
                std::fprintf(stderr, "tevo_bench: %s\n", error.c_str());
                return 1;
            }
        }
        if (PrepareJson(errors, error) != 0) {
            std::fprintf(stderr, "tevo_bench: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

bool ParseSizes(const std::string& text, std::vector<std::size_t>& sizes) {
    sizes.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || value == 0) return false;
        sizes.push_back(static_cast<std::size_t>(value));
    }
    return !sizes.empty();
}

}  // namespace
}  // namespace tevo::bench

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes = {1000, 10000, 100000};
    bool prepareOnly = false;
    bool prepareJson = false;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--import-baseline") {
            if (argc != i + 3) {
                std::fprintf(stderr, "tevo_bench: --import-baseline takes JSON FILE and nothing else\n");
                return 2;
            }
            return tevo::bench::ImportBaseline(argv[i + 1], argv[i + 2]);
        }
        if (argument == "--prepare-only") {
            prepareOnly = true;
        } else if (argument == "--prepare-json") {
            prepareJson = true;
        } else if (argument.rfind("--sizes=", 0) == 0) {
            if (!tevo::bench::ParseSizes(argument.substr(8), sizes)) {
                std::fprintf(stderr, "tevo_bench: --sizes takes record counts separated by commas\n");
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (prepareJson) return tevo::bench::PrepareJsonOnly(sizes);
    if (prepareOnly) return tevo::bench::Prepare(sizes);

    tevo::bench::RegisterAll(sizes);
    int count = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
