// End-to-end tests of a CSV export into a file, which reads each record
// once: the header names every step column of the record with the most
// steps wherever that record stands, the bytes are those of the export to
// standard output (which reads the records twice, the header first), and a
// fault or a kill part way leaves the old file as it was and nothing that
// the next export does not remove and name.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A knowledge base of `count` error records, record i with stepsOf(i)
// steps; texts that need quotes (a comma, quotes, a line break inside a
// quoted cell) and a description of 2 KiB each, so that 700 records make
// more rows than the export keeps in memory (1 MiB) before it writes the
// header. `last` (a JSON object) is added as one more record when given.
template <typename StepsOf>
std::string LargeKnowledgeBase(int count, StepsOf stepsOf, const std::string& last = "") {
    json errors = json::array();
    for (int i = 0; i < count; ++i) {
        json steps = json::array();
        for (int s = 0; s < stepsOf(i); ++s) steps.push_back("Step " + std::to_string(s) + ", \"quoted\"\r\nnext");
        errors.push_back({{"code", "E-" + std::to_string(10000 + i)},
                          {"title", "Title, \"" + std::to_string(i) + "\""},
                          {"description", "Line\r\n" + std::string(2048, 'd')},
                          {"steps", steps}});
    }
    if (!last.empty()) errors.push_back(json::parse(last));
    return json{{"format", "tevo-knowledge-base"}, {"version", 1}, {"errors", errors}, {"functions", json::array()}}
        .dump();
}

// The header for `steps` step columns.
std::string Header(int steps) {
    std::string header = "code,title,model,description,kind,model_type";
    for (int s = 1; s <= steps; ++s) header += ",step" + std::to_string(s);
    return header + "\r\n";
}

class CsvExportTest : public ::testing::Test {
protected:
    RunResult Tool(std::vector<std::string> args, const std::string& input = "", const std::string& repository = "") {
        return RunToolOn(repository.empty() ? repo : repository, std::move(args), input);
    }

    void Import(const std::string& document, const std::string& repository = "") {
        const RunResult result = Tool({"import", "-"}, document, repository);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    // The CSV export to standard output, whose header is made before the
    // first row.
    std::string Expected() {
        const RunResult result = Tool({"export", "--format", "csv"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        return result.out;
    }

    // The files beside `out` that an export writes on its way to it.
    std::vector<std::string> WorkingFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().u8string().rfind("out.csv.tmp-", 0) == 0)
                found.push_back(entry.path().u8string());
        return found;
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
    std::string out = dir.File("out.csv");
};

TEST_F(CsvExportTest, TheFileHasTheBytesOfAHeaderMadeFirstWhereverTheRecordWithTheMostStepsStands) {
    const struct {
        const char* label;
        std::string base;
        int steps;  // of the header
    } cases[] = {
        {"no record has steps", LargeKnowledgeBase(700, [](int) { return 0; }), 0},
        {"the most steps first", LargeKnowledgeBase(700, [](int i) { return i == 0 ? 5 : i % 3; }), 5},
        {"the most steps last, in a small export", LargeKnowledgeBase(20, [](int i) { return i == 19 ? 7 : i % 3; }),
         7},
        {"the most steps in the last record, after the rows kept in memory",
         LargeKnowledgeBase(700, [](int i) { return i == 699 ? 9 : i % 3; }), 9},
        {"more steps again and again after them", LargeKnowledgeBase(700, [](int i) { return i / 60; }), 11},
        {"the last record alone has steps, twelve of them",
         LargeKnowledgeBase(
             700, [](int) { return 0; },
             R"({"code": "Z-LAST", "steps": ["1","2","3","4","5","6","7","8","9","10","11","12"]})"),
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(repo);
        Import(c.base);
        const RunResult exported = Tool({"export", "--force", out});
        ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
        const std::string written = ReadBytes(out).value_or("");
        EXPECT_EQ(written.substr(0, written.find("\r\n") + 2), Header(c.steps));
        EXPECT_TRUE(written == Expected()) << "the file differs from the export to standard output";
        EXPECT_EQ(WorkingFiles(), std::vector<std::string>{});

        // The file read back gives the same bytes again.
        const std::string second = dir.File("second.db");
        std::filesystem::remove(second);
        const RunResult imported = Tool({"import", out}, "", second);
        ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
        EXPECT_TRUE(Tool({"export", "--format", "csv"}, "", second).out == written) << "the round trip changed bytes";
    }
}

#if !defined(_WIN32)
// While it lives, the processes that the test starts may write no file past
// `bytes`: a write past it fails (EFBIG) when `killed` is false, else the
// signal SIGXFSZ kills the writer there, as a kill part way would. No core
// file is written.
class FileSizeLimit {
public:
    FileSizeLimit(rlim_t bytes, bool killed) {
        ::getrlimit(RLIMIT_FSIZE, &m_size);
        ::getrlimit(RLIMIT_CORE, &m_core);
        rlimit size = m_size;
        size.rlim_cur = bytes;
        rlimit core = m_core;
        core.rlim_cur = 0;
        m_set = ::setrlimit(RLIMIT_FSIZE, &size) == 0 && ::setrlimit(RLIMIT_CORE, &core) == 0;
        m_handler = ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    }
    ~FileSizeLimit() {
        ::signal(SIGXFSZ, m_handler);
        ::setrlimit(RLIMIT_FSIZE, &m_size);
        ::setrlimit(RLIMIT_CORE, &m_core);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_set; }

private:
    rlimit m_size{};
    rlimit m_core{};
    bool m_set = false;
    void (*m_handler)(int) = SIG_DFL;
};

// The records of the cases below: steps of one length throughout, or (for
// a fault while the file is written again) a last record with a hundred,
// which gives each row before it a hundred more cells when the file is
// written again: 70,000 bytes more than the first writing.
std::string SteadyBase() {
    return LargeKnowledgeBase(700, [](int i) { return i % 3; });
}
std::string GrowingBase() {
    return LargeKnowledgeBase(700, [](int i) { return i == 699 ? 100 : 0; });
}
#endif

struct FaultCase {
    const char* label;
    std::string base;
    // The most bytes that the export may write into a file, from the
    // length of the whole export; null: no limit.
    std::size_t (*limit)(std::size_t whole);
    int exitCode;
    std::string errHas;
};

TEST_F(CsvExportTest, AFaultPartWayLeavesTheOldFileAsItWasAndNoFileOnTheWay) {
    const std::vector<FaultCase> cases = {
        {"a record that CSV cannot hold comes last, after the rows written",
         LargeKnowledgeBase(
             700, [](int i) { return i % 3; }, R"({"code": "Z-LAST", "title": {"hex": "41ff"}})"),
         nullptr, 2, "errors[700] (\"Z-LAST\"), field \"title\": the text is not UTF-8"},
#if !defined(_WIN32)
        {"the disk takes no more in the first writing", SteadyBase(), [](std::size_t whole) { return whole / 2; }, 4,
         "cannot write '" + out + "': File too large"},
        {"the disk takes no more while the file is written again", GrowingBase(),
         [](std::size_t whole) { return whole - 30000; }, 4, "cannot write '" + out + "': File too large"},
#endif
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(repo);
        Import(c.base);
        WriteBytes(out, "the old export\r\n");
        RunResult result;
        if (c.limit == nullptr) {
            result = Tool({"export", "--force", out});
        } else {
#if !defined(_WIN32)
            const FileSizeLimit limit(c.limit(Expected().size()), false);
            ASSERT_TRUE(limit.Set());
            result = Tool({"export", "--force", out});
#endif
        }
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_EQ(ReadBytes(out), "the old export\r\n");
        EXPECT_EQ(WorkingFiles(), std::vector<std::string>{});
    }
}

TEST_F(CsvExportTest, WhatAKilledExportLeftTheNextExportRemovesAndNames) {
#if defined(_WIN32)
    GTEST_SKIP() << "kills the export with a POSIX signal";
#else
    const struct {
        const char* label;
        std::string base;
        std::size_t (*limit)(std::size_t whole);
        std::size_t left;  // files on the way to FILE
    } cases[] = {
        {"killed in the first writing", SteadyBase(), [](std::size_t whole) { return whole / 2; }, 1},
        {"killed while the file is written again, from the file written first", GrowingBase(),
         [](std::size_t whole) { return whole - 30000; }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(repo);
        Import(c.base);
        const std::string expected = Expected();
        RunResult killed;
        {
            const FileSizeLimit limit(c.limit(expected.size()), true);
            ASSERT_TRUE(limit.Set());
            killed = Tool({"export", out});
        }
        EXPECT_EQ(killed.exitCode, 128 + SIGXFSZ) << Describe(killed);
        EXPECT_FALSE(std::filesystem::exists(out));
        const std::vector<std::string> left = WorkingFiles();
        EXPECT_EQ(left.size(), c.left);

        const RunResult next = Tool({"export", out});
        ASSERT_EQ(next.exitCode, 0) << Describe(next);
        for (const std::string& path : left)
            EXPECT_THAT(next.err,
                        HasSubstr("tevo-repo: removed an unfinished export left by an earlier run: '" + path + "'\n"));
        EXPECT_EQ(WorkingFiles(), std::vector<std::string>{});
        EXPECT_TRUE(ReadBytes(out).value_or("") == expected);
        std::filesystem::remove(out);
    }
#endif
}

}  // namespace
}  // namespace tevo::test
