// The stored form of functions: the section's keys, the count in the index,
// a record's count that never reaches the file, and names of any bytes.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/RecordingStore.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using namespace std::string_literals;

// The first case puts a use count of 5 into the record and still expects "0" under FUNCTION, which
// shows that the index value comes from the act of adding and not from the record.
TEST(FunctionStoredFormTest, AddingWritesTheSectionAndACountOfZero) {
    struct FormCase {
        const char* label;
        _TEVOFUNCTION_INFO record;
    };
    const std::vector<FormCase> cases = {
        {"texts, a negative type, a count in the record", FunctionRecord("F1", -12, "Calibrate", "Runs it", 5)},
        {"empty texts are written as empty values", FunctionRecord("F1", 0, "", "", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        ASSERT_EQ(BoundRepository(path).AddFunction(c.record), 0);

        // The whole file is compared as an ordered list, so an extra key, a missing one or a
        // different order fails as well. The index section comes first, then the function's own
        // section with its three keys. Numbers are read back as decimal text, so the type -12 has
        // to appear as "-12".
        const Snapshot expected = {
            {"FUNCTION", "F1", "0"},
            {"F1", "TITLE", c.record.strTitle},
            {"F1", "DESCRIPTION", c.record.strDescription},
            {"F1", "FUNCTIONTYPE", std::to_string(c.record.nFunctionType)},
        };
        EXPECT_EQ(ReadAll(path), expected);
    }
}

// ModifyFunction rewrites the section only: whatever the index held (a
// count, or no key at all) stays, and the record's count is ignored.
TEST(FunctionStoredFormTest, ModifyingNeverTouchesTheIndex) {
    struct ModifyCase {
        const char* label;
        bool indexKey;
        bool section;
    };
    const std::vector<ModifyCase> cases = {
        {"complete, count 4", true, true},
        {"index key only, count 4", true, false},
        {"section only", false, true},
        {"absent", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        {
            // The inner block ends the plain store's life before the repository opens the same
            // file.
            auto plain = OpenPlain(path);
            // OTHER is a neighbour that has to survive, and it makes the index section exist even
            // in the cases where F1 has no key there.
            plain->WriteInteger("FUNCTION", "OTHER", 1);
            if (c.indexKey) plain->WriteInteger("FUNCTION", "F1", 4);
            if (c.section) plain->WriteString("F1", "TITLE", "old");
        }
        RecordingStore* store = nullptr;
        CTEVORepository repo = RecordedRepository(path, &store);
        ASSERT_EQ(repo.ModifyFunction(FunctionRecord("F1", 2, "new", "new text", 17)), 0);

        // The log was cleared after Initialize, so it holds only what ModifyFunction did, reads
        // included. This loop has to run before the lookup further down, because GetFunctionInfo
        // itself reads the count from FUNCTION. The pointer stays valid only because repo, which
        // owns the store, is still alive.
        for (const auto& call : store->Log()->calls) {
            EXPECT_NE(call.section, "FUNCTION") << call;
        }
        const Stored index = StoredValue(path, "FUNCTION", "F1");
        EXPECT_EQ(index.present, c.indexKey);
        if (c.indexKey) {
            EXPECT_EQ(index.value, "4");
        }
        EXPECT_EQ(StoredValue(path, "FUNCTION", "OTHER").value, "1");
        _TEVOFUNCTION_INFO info;
        EXPECT_EQ(repo.GetFunctionInfo("F1", info), 0);
        // The count comes from the index: 4 where the key was written, 0 where it is missing, and
        // in no case the 17 handed to ModifyFunction. A missing index key does not make the lookup
        // fail.
        EXPECT_EQ(info, FunctionRecord("F1", 2, "new", "new text", c.indexKey ? 4 : 0));
    }
}

TEST(FunctionStoredFormTest, NamesAndTextsOfAnyBytesComeBack) {
    // The s suffix keeps the bytes behind an embedded NUL. A plain literal converted to
    // std::string would end at the first NUL, and "F\0NUL" would shrink to "F".
    const std::vector<std::pair<const char*, _TEVOFUNCTION_INFO>> cases = {
        {"NUL bytes", FunctionRecord("F\0NUL"s, 1, "a\0b"s, "\0"s)},
        {"newlines", FunctionRecord("F\nLF\r\n", 2, "line 1\nline 2", "\n")},
        {"brackets and equals signs", FunctionRecord("[F]=1", 3, "key=value", "[section]")},
        {"bytes that are not UTF-8", FunctionRecord("F\xff\xfe", 4, "\xc3\x28", "\x80")},
        {"an empty name", FunctionRecord("", 5, "", "")},
    };
    for (const auto& [label, record] : cases) {
        SCOPED_TRACE(label);
        TempDir dir;
        CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
        ASSERT_EQ(repo.AddFunction(record), 0);
        ASSERT_EQ(repo.FunctionUseAdd(record.strFunctionName), 0);
        ASSERT_EQ(repo.FunctionUseAdd(record.strFunctionName), 0);
        // Adding stores a count of 0 and the two calls above raise it to 2, so the index key has
        // to cope with the same odd bytes as the section name.
        auto expected = record;
        expected.nUseCount = 2;

        _TEVOFUNCTION_INFO info;
        EXPECT_EQ(repo.GetFunctionInfo(record.strFunctionName, info), 0);
        EXPECT_EQ(info, expected) << "lookup";
        std::vector<_TEVOFUNCTION_INFO> listed;
        EXPECT_EQ(repo.GetFunctionInfo(listed), 0);
        EXPECT_EQ(listed, std::vector<_TEVOFUNCTION_INFO>{expected}) << "listing";
    }
}

// The walk gives the listing's functions, use counts included, in the
// listing's order, over a catalogue large enough to be kept a key per row;
// it stops where the visitor says.
TEST(FunctionStoredFormTest, TheWalkGivesWhatTheListingGives) {
    TempDir dir;
    CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
    for (int i = 0; i < 40; ++i) {
        // 7 and 40 share no factor, so i from 0 to 39 yields each name exactly once, in the
        // scrambled order F0, F7, F14, F21, F28, F35, F2 and so on. A repeated name would make
        // AddFunction return -1.
        const std::string name = "F" + std::to_string((i * 7) % 40);
        ASSERT_EQ(repo.AddFunction(FunctionRecord(name, i, "t" + name, "d\0"s + name)), 0);
        // The counts cycle through 0, 1 and 2, so a walk that lost or mixed up the counts would
        // differ from the listing.
        for (int use = 0; use < i % 3; ++use) ASSERT_EQ(repo.FunctionUseAdd(name), 0);
    }
    // F7 was added at i = 1 and counted up once. Removing it and adding it again keeps the total
    // at 40 and gives the walk a replaced entry to place where the listing places it.
    ASSERT_EQ(repo.DeleteFunction("F7"), 0);
    ASSERT_EQ(repo.AddFunction(FunctionRecord("F7", 1, "again", "")), 0);
    std::vector<_TEVOFUNCTION_INFO> listed;
    ASSERT_EQ(repo.GetFunctionInfo(listed), 0);
    ASSERT_EQ(listed.size(), 40u);

    std::vector<_TEVOFUNCTION_INFO> walked;
    // The visitor stores the function first and then answers whether to go on. With stop = 2 it
    // answers 1 < 2, then 2 < 2, so exactly two functions arrive; with stop = 1000 it never ends
    // the walk of 40. Stopping early still returns 0.
    const auto walk = [&](std::size_t stop) {
        walked.clear();
        return repo.ForEachFunctionInfo([&](const _TEVOFUNCTION_INFO& function) {
            walked.push_back(function);
            return walked.size() < stop;
        });
    };
    EXPECT_EQ(walk(1000), 0);
    EXPECT_EQ(walked, listed);
    EXPECT_EQ(walk(2), 0);
    EXPECT_EQ(walked, std::vector<_TEVOFUNCTION_INFO>(listed.begin(), listed.begin() + 2));
}

}  // namespace
