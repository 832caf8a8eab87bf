// A driver process writes to one repository file and reports every operation
// to this process as it starts and as it returns; this process kills it with
// SIGKILL at a random moment, and then checks the file: SQLite's integrity
// check passes, every operation reported as returned is in the file, the one
// in flight at the kill is wholly there or wholly absent, and no record is
// half written. Some drivers start on a file of the earlier format, which
// their first write upgrades.
//
// TEVO_CRASH_CYCLES sets the number of kills (200), TEVO_CRASH_SEED the seed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "reliability/ReliabilitySupport.h"
#include "support/TempDir.h"

namespace {

using namespace reliability;

enum Op : std::uint32_t {
    kAdd,
    kModify,
    kDelete,
    kAddFunction,
    kModifyFunction,
    kDeleteFunction,
    kUseAdd,
    kUseSub,
    kCheckpoint,  // folds the write-ahead log into the file: a kill may land in it
    kOpCount
};
const char* const kOpNames[] = {"AddRepository",  "ModifyRepository", "DeleteRepository",
                                "AddFunction",    "ModifyFunction",   "DeleteFunction",
                                "FunctionUseAdd", "FunctionUseSub",   "UpdateFile"};
// How often the driver picks each operation.
const int kOpWeights[] = {3, 4, 1, 2, 1, 1, 4, 2, 1};
static_assert(sizeof(kOpWeights) / sizeof(kOpWeights[0]) == kOpCount, "one weight per operation");

constexpr std::uint32_t kCodes = 12;
constexpr std::uint32_t kFunctions = 6;

std::string Code(std::uint32_t key) { return "E" + std::to_string(100 + key); }
std::string FunctionName(std::uint32_t key) { return "fn." + std::to_string(key); }

// One report from the driver, written whole to the pipe (smaller than
// PIPE_BUF, so a kill never leaves half a report).
struct Report {
    enum Phase : std::uint32_t { kStarting = 1, kReturned = 2 };
    std::uint32_t phase = 0;
    std::uint32_t op = 0;
    std::uint32_t key = 0;
    std::int32_t version = 0;
    std::uint32_t padding = 0;
    std::uint32_t unused = 0;
    std::int64_t result = 0;
};

struct Version {
    std::int32_t version = 0;
    std::size_t padding = 0;
    friend bool operator==(const Version& a, const Version& b) {
        return a.version == b.version && a.padding == b.padding;
    }
};

// What the file must hold: the effect of every operation reported as returned.
struct Model {
    std::map<std::uint32_t, Version> records;
    std::map<std::uint32_t, Version> functions;
    std::map<std::uint32_t, int> counts;  // the FUNCTION index: name -> use count
    friend bool operator==(const Model& a, const Model& b) {
        return a.records == b.records && a.functions == b.functions && a.counts == b.counts;
    }
};

constexpr long kZeroOrOne = -100;  // UpdateFile: 1 while the file does not exist yet

// Applies one operation to the model and returns the result it must give.
long Apply(Model& m, const Report& r) {
    const Version v{r.version, r.padding};
    switch (r.op) {
    case kAdd:
        if (m.records.count(r.key) != 0) return -1;
        m.records[r.key] = v;
        return 0;
    case kModify: m.records[r.key] = v; return 0;
    case kDelete: return m.records.erase(r.key) != 0 ? 0 : 1;
    case kAddFunction:
        if (m.functions.count(r.key) != 0) return -1;
        m.functions[r.key] = v;
        m.counts[r.key] = 0;
        return 0;
    case kModifyFunction: m.functions[r.key] = v; return 0;
    case kDeleteFunction: {
        const bool had = m.functions.erase(r.key) != 0;
        m.counts.erase(r.key);
        return had ? 0 : 1;
    }
    case kUseAdd: ++m.counts[r.key]; return 0;
    case kUseSub: {
        auto it = m.counts.find(r.key);
        if (it != m.counts.end() && it->second > 0) --it->second;
        return 0;
    }
    default: return kZeroOrOne;
    }
}

// The driver: a random mix of operations until it is killed.
int Drive(const std::string& path, std::uint32_t seed, std::int32_t firstVersion, Pipe& reports) {
    auto owned = std::make_unique<CCryptConfigFile>();
    CCryptConfigFile* store = owned.get();
    CTEVORepository repo(std::move(owned));
    repo.Initialize(path);
    std::mt19937 rng(seed);
    std::discrete_distribution<std::uint32_t> pickOp(std::begin(kOpWeights), std::end(kOpWeights));
    std::uniform_int_distribution<std::uint32_t> recordPadding(0, 6000);
    std::uniform_int_distribution<std::uint32_t> functionPadding(0, 1500);
    for (std::int32_t i = 0; i < 1000000; ++i) {
        Report r;
        r.op = pickOp(rng);
        const bool isRecord = r.op <= kDelete;
        r.key = std::uniform_int_distribution<std::uint32_t>(0, (isRecord ? kCodes : kFunctions) - 1)(rng);
        r.version = firstVersion + i;
        r.padding = isRecord ? recordPadding(rng) : functionPadding(rng);
        const std::string code = Code(r.key);
        const std::string name = FunctionName(r.key);
        r.phase = Report::kStarting;
        if (!reports.Write(&r, sizeof r)) return 3;
        switch (r.op) {
        case kAdd: r.result = repo.AddRepository(VersionedRecord(code, r.version, r.padding)); break;
        case kModify: r.result = repo.ModifyRepository(VersionedRecord(code, r.version, r.padding)); break;
        case kDelete: r.result = repo.DeleteRepository(code); break;
        case kAddFunction: r.result = repo.AddFunction(VersionedFunction(name, r.version, r.padding)); break;
        case kModifyFunction: r.result = repo.ModifyFunction(VersionedFunction(name, r.version, r.padding)); break;
        case kDeleteFunction: r.result = repo.DeleteFunction(name); break;
        case kUseAdd: r.result = repo.FunctionUseAdd(name); break;
        case kUseSub: r.result = repo.FunctionUseSub(name); break;
        default: r.result = store->UpdateFile(); break;
        }
        r.phase = Report::kReturned;
        if (!reports.Write(&r, sizeof r)) return 3;
    }
    return 0;
}

// What a file holds, read back into the model's terms; `torn` lists every
// record that is not whole or does not match the index.
struct Observed {
    Model state;
    std::vector<std::string> torn;
};

Observed Observe(const FileDump& dump) {
    Observed o;
    std::map<std::string, std::uint32_t> codes;
    std::map<std::string, std::uint32_t> names;
    for (std::uint32_t k = 0; k < kCodes; ++k) codes[Code(k)] = k;
    for (std::uint32_t k = 0; k < kFunctions; ++k) names[FunctionName(k)] = k;
    std::map<std::uint32_t, bool> indexed;
    for (const auto& section : dump.sections) {
        std::int32_t version = 0;
        std::size_t padding = 0;
        if (section.name == TEVOKEY_REPOSITORY) {
            for (const auto& [key, value] : section.entries) {
                if (codes.count(key) == 0 || !value.empty()) {
                    o.torn.push_back("index entry " + Shown(key) + "=" + Shown(value));
                } else {
                    indexed[codes[key]] = true;
                }
            }
        } else if (section.name == TEVOKEY_FUNCTION) {
            for (const auto& [key, value] : section.entries) {
                if (names.count(key) == 0) {
                    o.torn.push_back("function index entry " + Shown(key));
                    continue;
                }
                std::size_t used = 0;
                int count = -1;
                try {
                    count = std::stoi(value, &used);
                } catch (...) {
                    used = 0;
                }
                if (used != value.size() || count < 0) o.torn.push_back("count " + Shown(value) + " of " + key);
                o.state.counts[names[key]] = count;
            }
        } else if (codes.count(section.name) != 0) {
            const std::string problem = CheckRecordSection(section.name, section.entries, version, &padding);
            if (problem.empty()) {
                o.state.records[codes[section.name]] = Version{version, padding};
            } else {
                o.torn.push_back(problem);
            }
        } else if (names.count(section.name) != 0) {
            const std::string problem = CheckFunctionSection(section.name, section.entries, version, &padding);
            if (problem.empty()) {
                o.state.functions[names[section.name]] = Version{version, padding};
            } else {
                o.torn.push_back(problem);
            }
        } else {
            o.torn.push_back("unknown section " + Shown(section.name));
        }
    }
    for (std::uint32_t k = 0; k < kCodes; ++k) {
        const bool hasRecord = o.state.records.count(k) != 0;
        if (indexed[k] != hasRecord) {
            o.torn.push_back(Code(k) +
                             (hasRecord ? " has a record but no index key" : " has an index key but no record"));
        }
    }
    return o;
}

// The number of records, functions and counts in which two states differ.
int Differences(const Model& a, const Model& b) {
    int n = 0;
    for (std::uint32_t k = 0; k < kCodes; ++k) {
        auto x = a.records.find(k), y = b.records.find(k);
        if ((x == a.records.end()) != (y == b.records.end()) || (x != a.records.end() && !(x->second == y->second)))
            ++n;
    }
    for (std::uint32_t k = 0; k < kFunctions; ++k) {
        auto x = a.functions.find(k), y = b.functions.find(k);
        if ((x == a.functions.end()) != (y == b.functions.end()) ||
            (x != a.functions.end() && !(x->second == y->second)))
            ++n;
        auto c = a.counts.find(k), d = b.counts.find(k);
        if ((c == a.counts.end()) != (d == b.counts.end()) || (c != a.counts.end() && c->second != d->second)) ++n;
    }
    return n;
}

struct Figures {
    int cycles = 0;
    long verified = 0;          // operations reported as returned, checked in the file
    int inFlight = 0;           // kills that landed inside an operation
    int inFlightApplied = 0;    // ... whose operation was found whole in the file
    int betweenOperations = 0;  // kills that landed between two operations
    int recoveredCopies = 0;    // checks made on a copy of the file and its log alone
    long lost = 0;
    long halfWritten = 0;
    long wrongResults = 0;
    long damagedFiles = 0;
    long format1Starts = 0;
};

TEST(CrashTest, EveryReturnedOperationSurvivesAKillAndNoRecordIsHalfWritten) {
    const int cycles = EnvInt("TEVO_CRASH_CYCLES", 200);
    const auto seed = static_cast<std::uint32_t>(EnvInt("TEVO_CRASH_SEED", 20250611));
    TempDir dir;
    const std::string path = dir.file("crash.tevo");
    const std::string copy = dir.file("recovered.tevo");
    std::mt19937 rng(seed);
    Model model;
    Figures f;
    std::int32_t nextVersion = 1;
    std::vector<std::string> failures;  // the first few problems, for the message

    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Every fifth driver starts on a file of format 1 holding the same
        // records, whose first write upgrades it: a kill may land in the
        // upgrade, which must leave the file as it was or upgraded whole.
        std::error_code missing;
        if (cycle % 5 == 2 && std::filesystem::exists(path, missing)) {
            const FileDump before = DumpFile(path);
            ASSERT_EQ(before.result, 0) << "cycle " << cycle << ": the file cannot be read back";
            RewriteAsFormat1(path, before);
            ++f.format1Starts;
        }
        const int returnsBeforeKill = std::uniform_int_distribution<int>(0, 12)(rng);
        const int delayMicros = std::uniform_int_distribution<int>(0, 5000)(rng);
        const std::uint32_t driverSeed = rng();
        Pipe reports;
        std::vector<Report> received;
        int status = 0;
        {
            Child driver([&] {
                reports.CloseRead();
                return Drive(path, driverSeed, nextVersion, reports);
            });
            reports.CloseWrite();
            int returned = 0;
            while (returned < returnsBeforeKill) {
                Report r;
                const long got = reports.Read(&r, sizeof r, 60000);
                ASSERT_NE(got, -1) << "the driver made no progress for a minute (cycle " << cycle << ")";
                if (got == 0) break;
                received.push_back(r);
                if (r.phase == Report::kReturned) ++returned;
            }
            usleep(static_cast<useconds_t>(delayMicros));
            driver.Kill();
            status = driver.Wait();
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the driver " << DescribeStatus(status) << " in cycle " << cycle;
        for (Report r; reports.Read(&r, sizeof r, 60000) == static_cast<long>(sizeof r);) received.push_back(r);

        // Replay the reports: every returned operation gives the result the
        // model predicts and moves the model on.
        const Report* pending = nullptr;
        for (const Report& r : received) {
            if (r.phase == Report::kStarting) {
                pending = &r;
                if (r.version >= nextVersion) nextVersion = r.version + 1;
                continue;
            }
            ++f.verified;
            const long expected = Apply(model, r);
            const bool right = expected == kZeroOrOne ? (r.result == 0 || r.result == 1) : r.result == expected;
            if (!right) {
                ++f.wrongResults;
                if (failures.size() < 10) {
                    failures.push_back("cycle " + std::to_string(cycle) + ": " + kOpNames[r.op] + " of key " +
                                       std::to_string(r.key) + " returned " + std::to_string(r.result) + ", expected " +
                                       std::to_string(expected));
                }
            }
            pending = nullptr;
        }

        // Check the file as the kill left it, and read it back either directly
        // or, every other cycle, from a copy of the file and its log without
        // the shared-memory index, which makes the reader recover the log from
        // scratch; the original then keeps its log for the next driver.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            const std::string integrity = IntegrityCheck(path);
            if (integrity != "ok") {
                ++f.damagedFiles;
                if (failures.size() < 10) failures.push_back("cycle " + std::to_string(cycle) + ": " + integrity);
            }
        }
        std::string readFrom = path;
        if (cycle % 2 == 1 && std::filesystem::exists(path, ec)) {
            CopyDatabase(path, copy);
            readFrom = copy;
            ++f.recoveredCopies;
        }
        const FileDump dump = DumpFile(readFrom);
        ASSERT_EQ(dump.result, 0) << "cycle " << cycle << ": the file cannot be read back";
        const Observed seen = Observe(dump);
        f.halfWritten += static_cast<long>(seen.torn.size());
        for (const auto& t : seen.torn) {
            if (failures.size() < 10) failures.push_back("cycle " + std::to_string(cycle) + ": " + t);
        }

        if (pending != nullptr) {
            ++f.inFlight;
            Model after = model;
            Apply(after, *pending);
            if (!(seen.state == model) && seen.state == after) {
                ++f.inFlightApplied;
                model = after;
            }
        } else {
            ++f.betweenOperations;
        }
        const int diff = Differences(seen.state, model);
        if (diff != 0) {
            f.lost += diff;
            if (failures.size() < 10) {
                failures.push_back("cycle " + std::to_string(cycle) + ": " + std::to_string(diff) +
                                   " records or counts differ from the returned operations" +
                                   (pending ? std::string(" (in flight: ") + kOpNames[pending->op] + ")" : ""));
            }
            model = seen.state;  // go on from what is there, so that one fault is counted once
        }
        ++f.cycles;
    }

    std::printf(
        "crash test (seed %u): %d kill cycles, %ld operations verified, %d kills inside an operation "
        "(%d found applied, %d found not applied), %d between operations, %d checks on a recovered copy, "
        "%ld drivers started on a file of format 1; "
        "lost: %ld, half-written: %ld, wrong results: %ld, integrity failures: %ld\n",
        seed, f.cycles, f.verified, f.inFlight, f.inFlightApplied, f.inFlight - f.inFlightApplied, f.betweenOperations,
        f.recoveredCopies, f.format1Starts, f.lost, f.halfWritten, f.wrongResults, f.damagedFiles);
    std::ostringstream first;
    for (const auto& line : failures) first << "\n  " << line;
    EXPECT_EQ(f.lost, 0) << first.str();
    EXPECT_EQ(f.halfWritten, 0) << first.str();
    EXPECT_EQ(f.wrongResults, 0) << first.str();
    EXPECT_EQ(f.damagedFiles, 0) << first.str();
    EXPECT_GT(f.verified, 0);
    if (cycles >= 20) {
        EXPECT_GT(f.inFlight, 0) << "no kill landed inside an operation";
        EXPECT_GT(f.format1Starts, 0);
    }
}

}  // namespace
