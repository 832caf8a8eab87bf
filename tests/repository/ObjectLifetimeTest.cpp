// The repository object: binding to a file, copies that share one store, the
// single destruction of that store, and records that outlive the object.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/RecordingStore.h"
#include "support/TempDir.h"

namespace {

// gtest builds a new fixture for each test, so no file or record carries over from one test to the
// next. m_path is computed from m_dir and therefore has to be declared after it.
class ObjectLifetimeTest : public ::testing::Test {
protected:
    // A repository on a recording store whose log the test keeps.
    CTEVORepository Recorded(const std::shared_ptr<StoreLog>& log) {
        // The store and the test share the log, so calls and the destruction count can still be
        // read after the repository has destroyed the store.
        return CTEVORepository(std::make_unique<RecordingStore>(log));
    }

    static _TEVOREPOSITORY_INFO Record(const std::string& code) {
        return ErrorRecord(code, 3, "title " + code, "model " + code, "text " + code, 4, {"step " + code});
    }

    // True when `repo` finds the record that Record(code) added.
    static bool Finds(CTEVORepository& repo, const std::string& code) {
        _TEVOREPOSITORY_INFO info;
        // The record comparison includes nModelType, so it is preset to the 4 that Record uses.
        // The match then holds whether the lookup leaves this field alone or fills it with the
        // stored value.
        info.nModelType = 4;
        return repo.GetRepositoryofErrorCode(code, info) == 0 && info == Record(code);
    }

    TempDir m_dir;
    const std::string m_path = m_dir.file("repo.db");
};

TEST_F(ObjectLifetimeTest, FreshObjectCallsNothingButTheStoresDestructor) {
    auto log = std::make_shared<StoreLog>();
    { CTEVORepository repo = Recorded(log); }
    EXPECT_TRUE(log->calls.empty());
    EXPECT_TRUE(log->begins.empty());
    EXPECT_EQ(log->destroyed, 1);
}

TEST_F(ObjectLifetimeTest, InitializeBindsThePathWithAnEmptyKeyEveryTime) {
    const std::string other = m_dir.file("other.db");
    // The third list returns to its first path, so an Initialize for a path bound earlier must
    // reach the store again: three calls are expected, not two. Comparing the complete log also
    // rules out any other store call during binding.
    for (const std::vector<std::string>& paths : {std::vector<std::string>{m_path}, {""}, {m_path, other, m_path}}) {
        auto log = std::make_shared<StoreLog>();
        CTEVORepository repo = Recorded(log);
        std::vector<StoreCall> expected;
        for (const auto& p : paths) {
            repo.Initialize(p);
            expected.push_back(Call("Initialize", p, ""));
        }
        EXPECT_EQ(log->calls, expected);
    }
}

TEST_F(ObjectLifetimeTest, InitializeAgainRebindsToTheNewFile) {
    const std::string other = m_dir.file("other.db");
    CTEVORepository repo = BoundRepository(m_path);
    ASSERT_EQ(repo.AddRepository(Record("E1")), 0);

    repo.Initialize(other);
    // E1 lives in the first file only, so finding it here would mean that the object still reads
    // the old file or kept records in memory across the rebind.
    EXPECT_FALSE(Finds(repo, "E1"));
    ASSERT_EQ(repo.AddRepository(Record("E2")), 0);

    repo.Initialize(m_path);
    EXPECT_TRUE(Finds(repo, "E1"));
    EXPECT_FALSE(Finds(repo, "E2"));
    // The file is read with a separate plain store, which proves that E2 was written to the second
    // file and E1 was not.
    EXPECT_EQ(KeysOf(other, "REPOSITORY"), std::vector<std::string>{"E2"});
}

TEST_F(ObjectLifetimeTest, NullStoreIsReplacedByAWorkingOne) {
    // The braces matter: with parentheses this line would declare a function named repo instead of
    // an object.
    CTEVORepository repo{std::unique_ptr<CCryptConfigFile>()};
    repo.Initialize(m_path);
    ASSERT_EQ(repo.AddRepository(Record("E1")), 0);
    EXPECT_TRUE(Finds(repo, "E1"));
}

TEST_F(ObjectLifetimeTest, CopiesShareOneStoreDestroyedWithTheLastOfThem) {
    // Both orders are run because ownership must not depend on which object was created first.
    for (bool sourceGoesFirst : {true, false}) {
        SCOPED_TRACE(sourceGoesFirst ? "source destroyed first" : "copy destroyed first");
        TempDir dir;
        auto log = std::make_shared<StoreLog>();
        auto source = std::make_unique<CTEVORepository>(Recorded(log));
        source->Initialize(dir.file("repo.db"));
        // Both repositories sit in unique_ptrs so that the test can choose the moment at which
        // each is destroyed.
        auto copy = std::make_unique<CTEVORepository>(*source);

        // One store: writes through either are seen by the other at once.
        ASSERT_EQ(copy->AddRepository(Record("BY_COPY")), 0);
        ASSERT_EQ(source->AddRepository(Record("BY_SOURCE")), 0);
        EXPECT_TRUE(Finds(*source, "BY_COPY"));
        EXPECT_TRUE(Finds(*copy, "BY_SOURCE"));
        EXPECT_EQ(std::count_if(log->calls.begin(), log->calls.end(),
                                [](const StoreCall& c) { return c.op == "Initialize"; }),
                  1)
            << "copying initialised the store again";

        // These are references to the two owners, so reset() below destroys the real source or
        // copy and the same steps serve both orders.
        std::unique_ptr<CTEVORepository>& first = sourceGoesFirst ? source : copy;
        std::unique_ptr<CTEVORepository>& last = sourceGoesFirst ? copy : source;
        first.reset();
        // The first destruction must leave the store alive. The survivor then proves it by adding
        // a record and by finding one written before through the other object.
        EXPECT_EQ(log->destroyed, 0);
        ASSERT_EQ(last->AddRepository(Record("AFTER")), 0);
        EXPECT_TRUE(Finds(*last, "BY_COPY"));
        EXPECT_TRUE(Finds(*last, "AFTER"));
        last.reset();
        EXPECT_EQ(log->destroyed, 1);
    }
}

TEST_F(ObjectLifetimeTest, AssignmentGivesUpThePreviousStore) {
    const std::string other = m_dir.file("other.db");
    auto oldLog = std::make_shared<StoreLog>();
    auto newLog = std::make_shared<StoreLog>();
    {
        // Both objects live in this block, so the checks behind it see the state after the last
        // owner has gone: the new store, shared by two repositories, was destroyed once, and the
        // old one was not destroyed a second time.
        CTEVORepository target = Recorded(oldLog);
        target.Initialize(other);
        CTEVORepository source = Recorded(newLog);
        source.Initialize(m_path);
        ASSERT_EQ(source.AddRepository(Record("E1")), 0);

        target = source;
        // The old store had target as its only owner, so it has to go during the assignment itself
        // and not at the end of the block.
        EXPECT_EQ(oldLog->destroyed, 1) << "the store nobody uses any more was kept";
        EXPECT_EQ(newLog->destroyed, 0);
        EXPECT_TRUE(Finds(target, "E1"));
        ASSERT_EQ(target.AddRepository(Record("E2")), 0);
        // E2 was added through target after the assignment. Source sees it because the two now
        // share one store, which a copy of the contents would not give.
        EXPECT_TRUE(Finds(source, "E2"));
    }
    EXPECT_EQ(oldLog->destroyed, 1);
    EXPECT_EQ(newLog->destroyed, 1);
}

TEST_F(ObjectLifetimeTest, AssignmentKeepsAPreviousStoreThatACopyStillUses) {
    const std::string other = m_dir.file("other.db");
    auto oldLog = std::make_shared<StoreLog>();
    CTEVORepository target = Recorded(oldLog);
    target.Initialize(other);
    // keeper is a second owner of the old store, so the assignment to target gives up one share
    // and must not destroy it.
    CTEVORepository keeper(target);
    CTEVORepository source = BoundRepository(m_path);

    target = source;
    EXPECT_EQ(oldLog->destroyed, 0);
    ASSERT_EQ(keeper.AddRepository(Record("E1")), 0);
    EXPECT_TRUE(Finds(keeper, "E1"));
    // keeper wrote E1 to the second file, while target now works on m_path and must not see it.
    EXPECT_FALSE(Finds(target, "E1"));
}

TEST_F(ObjectLifetimeTest, SelfAssignmentChangesNothing) {
    auto log = std::make_shared<StoreLog>();
    {
        CTEVORepository repo = Recorded(log);
        repo.Initialize(m_path);
        ASSERT_EQ(repo.AddRepository(Record("E1")), 0);
        // alias refers to repo itself, so source and target of the assignment are one object and
        // the sole owner of its store. An assignment that let go of the old store before taking
        // the new one would destroy it here, which the count of 0 rules out.
        CTEVORepository& alias = repo;
        repo = alias;
        EXPECT_EQ(log->destroyed, 0);
        EXPECT_TRUE(Finds(repo, "E1"));
        ASSERT_EQ(repo.AddRepository(Record("E2")), 0);
    }
    EXPECT_EQ(log->destroyed, 1);
    // Read after the object is gone, through a plain store: both the record from before the
    // assignment and the one after it reached the file.
    EXPECT_EQ(KeysOf(m_path, "REPOSITORY"), (std::vector<std::string>{"E1", "E2"}));
}

TEST_F(ObjectLifetimeTest, DestructionNeverCallsUpdateFile) {
    auto log = std::make_shared<StoreLog>();
    {
        CTEVORepository repo = Recorded(log);
        repo.Initialize(m_path);
        repo.AddRepository(Record("E1"));
        repo.AddFunction(FunctionRecord("F1", 1, "t", "d"));
        repo.FunctionUseAdd("F1");
        // The copy makes two owners end at the closing brace, so the check covers the end of a
        // sharing object as well as that of the last one.
        CTEVORepository copy(repo);
        copy.DeleteRepository("E1");
    }
    EXPECT_EQ(log->destroyed, 1);
    for (const auto& c : log->calls) EXPECT_NE(c.op, "UpdateFile");
    // The loop above would pass on an empty log, so this makes sure that there were calls to look
    // at.
    EXPECT_FALSE(log->calls.empty());
}

TEST_F(ObjectLifetimeTest, SecondObjectOnThePathReadsWhatTheFirstWrote) {
    const auto function = FunctionRecord("F1", -2, "Calibrate", "Runs it");
    {
        CTEVORepository writer = BoundRepository(m_path);
        ASSERT_EQ(writer.AddRepository(Record("E1")), 0);
        ASSERT_EQ(writer.AddFunction(function), 0);
        ASSERT_EQ(writer.FunctionUseAdd("F1"), 0);

        // This second object has its own store and opens the file while the writer is still alive,
        // so the record must be readable without waiting for the writer's destruction.
        CTEVORepository alongside = BoundRepository(m_path);
        EXPECT_TRUE(Finds(alongside, "E1"));
    }
    CTEVORepository later = BoundRepository(m_path);
    EXPECT_TRUE(Finds(later, "E1"));
    _TEVOFUNCTION_INFO info;
    EXPECT_EQ(later.GetFunctionInfo("F1", info), 0);
    auto expected = function;
    // The record was built with a count of 0, and the one FunctionUseAdd before raises it to 1.
    expected.nUseCount = 1;
    EXPECT_EQ(info, expected);
}

}  // namespace
