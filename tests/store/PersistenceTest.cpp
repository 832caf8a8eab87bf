// Durability: what one object wrote, a new object reads without UpdateFile, and
// a writer killed at any instant leaves whole transactions only.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using store_test::Dump;
using store_test::DumpFile;
using store_test::Entry;
using testing::ElementsAre;

TEST(StorePersistence, ANewObjectReadsWhatAnotherWroteWithoutUpdateFile) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "store.db");
    const std::vector<Entry> expected = {{"s", "k1", "one"}, {"s", "k3", "3"}, {"u", "k", "v"}};
    {
        CConfigFile writer;
        writer.Initialize(path);
        ASSERT_EQ(CONFIG_OK, writer.WriteString("s", "k1", "1"));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("s", "k2", "2"));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("t", "k", "gone"));
        ASSERT_EQ(CONFIG_OK, writer.WriteInteger("s", "k3", 3));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("s", "k1", "one"));
        ASSERT_EQ(CONFIG_OK, writer.DeleteKey("s", "k2"));
        ASSERT_EQ(CONFIG_OK, writer.EraseSection("t"));
        ASSERT_EQ(CONFIG_OK, writer.WriteString("u", "k", "v"));

        EXPECT_EQ(expected, DumpFile(path)) << "while the writer is still open";
    }
    EXPECT_EQ(expected, DumpFile(path)) << "after the writer closed";

    CConfigFile store;
    store.Initialize(path);
    ASSERT_EQ(CONFIG_OK, store.UpdateFile());
    EXPECT_EQ(expected, Dump(store)) << "after UpdateFile";
}

#if !defined(_WIN32)
// POSIX: a forked writer killed with SIGKILL.
// The value of every key in the child's transaction `n`; long enough that one
// transaction spans several database pages.
std::string ValueOf(int n) { return std::to_string(n) + ":" + std::string(1500, 'x'); }

constexpr std::int32_t kKeyCount = 3;
const char* const kKeys[kKeyCount] = {"a", "b", "c"};
constexpr std::int32_t kCommitted = kKeyCount + 1;  // the step reported after the commit

// What the child reports after each step: `step` keys (1 to kKeyCount) of
// transaction `n` written, or kCommitted once it has committed; n is -1 and
// step the result code on a failure.
struct Progress {
    std::int32_t n;
    std::int32_t step;
};

// Child: writes transactions 0, 1, 2, ... of keys a, b, c into section "<n>",
// reporting every step on `out`. Never returns.
[[noreturn]] void WriteUntilKilled(const std::string& path, int out) {
    const auto report = [out](std::int32_t n, std::int32_t step) {
        const Progress progress{n, step};
        if (write(out, &progress, sizeof progress) != static_cast<ssize_t>(sizeof progress)) {
            _exit(3);
        }
    };
    CConfigFile store;
    store.Initialize(path);
    for (std::int32_t n = 0; n < 1000000; ++n) {
        const std::string section = std::to_string(n);
        long result = store.BeginTransaction(true);
        for (std::int32_t step = 0; step < kKeyCount && result == CONFIG_OK; ++step) {
            result = store.WriteString(section, kKeys[step], ValueOf(n));
            if (result == CONFIG_OK) report(n, step + 1);
        }
        const long end = store.EndTransaction(true);
        if (result != CONFIG_OK || end != CONFIG_OK) {
            report(-1, static_cast<std::int32_t>(result != CONFIG_OK ? result : end));
            _exit(2);
        }
        report(n, kCommitted);
    }
    _exit(0);
}

// Reads one report from the child; false at end of file.
bool ReadProgress(int in, Progress& progress) {
    for (;;) {
        const ssize_t got = read(in, &progress, sizeof progress);
        if (got == static_cast<ssize_t>(sizeof progress)) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

TEST(StorePersistenceFileOnly, AKilledWriterLeavesWholeTransactionsOnly) {
    // The parent kills the child as soon as it has read that the child reached
    // this step of this transaction: in the middle of a transaction, or just
    // after a commit.
    struct KillPoint {
        std::int32_t n;
        std::int32_t step;
    };
    for (const KillPoint at :
         {KillPoint{0, 1}, KillPoint{3, 2}, KillPoint{10, kKeyCount}, KillPoint{20, kCommitted}, KillPoint{40, 1}}) {
        SCOPED_TRACE("killed after step " + std::to_string(at.step) + " of transaction " + std::to_string(at.n));
        TempDir dir;
        const std::string path = dir.file("store.db");
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            close(fds[0]);
            WriteUntilKilled(path, fds[1]);
        }
        close(fds[1]);

        std::int32_t committed = -1;  // the last transaction reported committed
        bool reached = false;
        bool failed = false;
        Progress progress{};
        while (!reached && !failed && ReadProgress(fds[0], progress)) {
            failed = progress.n < 0;
            if (!failed && progress.step == kCommitted) committed = progress.n;
            reached = progress.n == at.n && progress.step == at.step;
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        while (!failed && ReadProgress(fds[0], progress)) {
            failed = progress.n < 0;
            if (!failed && progress.step == kCommitted) committed = progress.n;
        }
        close(fds[0]);
        ASSERT_FALSE(failed) << "the child's transaction " << committed + 1 << " failed with " << progress.step;
        ASSERT_TRUE(reached) << "the child stopped after transaction " << committed;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself, status " << status;

        CConfigFile store;
        store.Initialize(path);
        std::vector<std::string> sections;
        ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
        // Every reported transaction is there; at most one more committed
        // before its report was read.
        ASSERT_GE(sections.size(), static_cast<size_t>(committed + 1));
        ASSERT_LE(sections.size(), static_cast<size_t>(committed + 2));
        for (size_t n = 0; n < sections.size(); ++n) {
            ASSERT_EQ(std::to_string(n), sections[n]);
            std::vector<std::string> keys;
            ASSERT_EQ(CONFIG_OK, store.ReadSection(sections[n], keys));
            ASSERT_THAT(keys, ElementsAre("a", "b", "c")) << "torn transaction " << n;
            for (const std::string& key : keys) {
                std::string value;
                ASSERT_EQ(CONFIG_OK, store.ReadString(sections[n], key, "", value));
                ASSERT_TRUE(value == ValueOf(static_cast<int>(n))) << "transaction " << n << " key " << key;
            }
        }
        // The file stays usable after the crash.
        EXPECT_EQ(CONFIG_OK, store.WriteString("after", "k", "v"));
    }
}

#endif

}  // namespace
