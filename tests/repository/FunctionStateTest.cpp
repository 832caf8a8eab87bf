// The four states of a function name (absent, complete, section only, index
// key only) and what each editing and counting operation makes of each.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

enum class State { Absent, Complete, SectionOnly, IndexKeyOnly };
enum class Op { Add, Modify, Delete, UseAdd, UseSub };
enum class Texts { None, Old, New };  // what the function's section holds afterwards

const char* Name(State s) {
    switch (s) {
    case State::Absent: return "absent";
    case State::Complete: return "complete";
    case State::SectionOnly: return "section only";
    case State::IndexKeyOnly: return "index key only";
    }
    return "?";
}
const char* Name(Op op) {
    switch (op) {
    case Op::Add: return "AddFunction";
    case Op::Modify: return "ModifyFunction";
    case Op::Delete: return "DeleteFunction";
    case Op::UseAdd: return "FunctionUseAdd";
    case Op::UseSub: return "FunctionUseSub";
    }
    return "?";
}

bool HasIndexKey(State s) { return s == State::Complete || s == State::IndexKeyOnly; }
bool HasSection(State s) { return s == State::Complete || s == State::SectionOnly; }

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const std::string kName = "F-1";
const std::string kExtra = "EXTRA";  // a key of the section that the library never writes
// The record handed to the writers; its count never reaches the file.
const _TEVOFUNCTION_INFO kNew = FunctionRecord(kName, -3, "new title", "new text", 99);
const _TEVOFUNCTION_INFO kOther = FunctionRecord("OTHER", 8, "other", "other text", 0);

struct Transition {
    State from;
    std::int32_t count;  // the stored count, for the states with an index key
    Op op;
    long result;
    State to;
    std::int32_t countAfter;  // what the lookups give; 0 without an index key
    Texts texts;
};

// The name in state `from`, written directly with a plain store, beside a
// complete function "OTHER" with count 2.
void Prepare(const std::string& path, const Transition& t) {
    auto plain = OpenPlain(path);
    plain->WriteInteger("FUNCTION", "OTHER", 2);
    plain->WriteString("OTHER", "TITLE", kOther.strTitle);
    plain->WriteString("OTHER", "DESCRIPTION", kOther.strDescription);
    plain->WriteInteger("OTHER", "FUNCTIONTYPE", kOther.nFunctionType);
    if (HasIndexKey(t.from)) plain->WriteInteger("FUNCTION", kName, t.count);
    if (HasSection(t.from)) {
        plain->WriteString(kName, "TITLE", "old title");
        plain->WriteString(kName, "DESCRIPTION", "old text");
        plain->WriteInteger(kName, "FUNCTIONTYPE", 7);
        plain->WriteString(kName, kExtra, "kept by a refused addition only");
    }
}

long Apply(CTEVORepository& repo, Op op) {
    switch (op) {
    case Op::Add: return repo.AddFunction(kNew);
    case Op::Modify: return repo.ModifyFunction(kNew);
    case Op::Delete: return repo.DeleteFunction(kName);
    case Op::UseAdd: return repo.FunctionUseAdd(kName);
    case Op::UseSub: return repo.FunctionUseSub(kName);
    }
    return -100;
}

TEST(FunctionStateTest, EveryOperationFromEveryState) {
    using S = State;
    const std::vector<Transition> table = {
        // AddFunction: a section refuses; otherwise complete with count 0.
        {S::Absent, 0, Op::Add, 0, S::Complete, 0, Texts::New},
        {S::Complete, 4, Op::Add, -1, S::Complete, 4, Texts::Old},
        {S::SectionOnly, 0, Op::Add, -1, S::SectionOnly, 0, Texts::Old},
        {S::IndexKeyOnly, 4, Op::Add, 0, S::Complete, 0, Texts::New},
        // ModifyFunction: rewrites the section, leaves the index alone.
        {S::Absent, 0, Op::Modify, 0, S::SectionOnly, 0, Texts::New},
        {S::Complete, 4, Op::Modify, 0, S::Complete, 4, Texts::New},
        {S::SectionOnly, 0, Op::Modify, 0, S::SectionOnly, 0, Texts::New},
        {S::IndexKeyOnly, 4, Op::Modify, 0, S::Complete, 4, Texts::New},
        // DeleteFunction: always absent; 1 when there was no section.
        {S::Absent, 0, Op::Delete, 1, S::Absent, 0, Texts::None},
        {S::Complete, 4, Op::Delete, 0, S::Absent, 0, Texts::None},
        {S::SectionOnly, 0, Op::Delete, 0, S::Absent, 0, Texts::None},
        {S::IndexKeyOnly, 4, Op::Delete, 1, S::Absent, 0, Texts::None},
        // FunctionUseAdd: one up, an index key made where there was none.
        {S::Absent, 0, Op::UseAdd, 0, S::IndexKeyOnly, 1, Texts::None},
        {S::Complete, 4, Op::UseAdd, 0, S::Complete, 5, Texts::Old},
        {S::SectionOnly, 0, Op::UseAdd, 0, S::Complete, 1, Texts::Old},
        {S::IndexKeyOnly, 4, Op::UseAdd, 0, S::IndexKeyOnly, 5, Texts::None},
        {S::Complete, -2, Op::UseAdd, 0, S::Complete, -1, Texts::Old},
        {S::Complete, kMax, Op::UseAdd, 0, S::Complete, kMax, Texts::Old},
        {S::IndexKeyOnly, kMax, Op::UseAdd, 0, S::IndexKeyOnly, kMax, Texts::None},
        // FunctionUseSub: one down while above 0; nothing else changes.
        {S::Absent, 0, Op::UseSub, 0, S::Absent, 0, Texts::None},
        {S::Complete, 4, Op::UseSub, 0, S::Complete, 3, Texts::Old},
        {S::SectionOnly, 0, Op::UseSub, 0, S::SectionOnly, 0, Texts::Old},
        {S::IndexKeyOnly, 4, Op::UseSub, 0, S::IndexKeyOnly, 3, Texts::None},
        {S::Complete, 1, Op::UseSub, 0, S::Complete, 0, Texts::Old},
        {S::Complete, 0, Op::UseSub, 0, S::Complete, 0, Texts::Old},
        {S::Complete, -2, Op::UseSub, 0, S::Complete, -2, Texts::Old},
        {S::IndexKeyOnly, 0, Op::UseSub, 0, S::IndexKeyOnly, 0, Texts::None},
        {S::IndexKeyOnly, kMax, Op::UseSub, 0, S::IndexKeyOnly, kMax - 1, Texts::None},
    };

    for (const auto& t : table) {
        SCOPED_TRACE(std::string(Name(t.op)) + " from " + Name(t.from) + " (count " + std::to_string(t.count) + ")");
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        Prepare(path, t);
        CTEVORepository repo = BoundRepository(path);

        EXPECT_EQ(Apply(repo, t.op), t.result);

        // The state in the file.
        const Stored index = StoredValue(path, "FUNCTION", kName);
        EXPECT_EQ(index.present, HasIndexKey(t.to)) << "index key";
        if (index.present) {
            EXPECT_EQ(index.value, std::to_string(t.countAfter)) << "stored count";
        }
        std::vector<std::string> keys = {"TITLE", "DESCRIPTION", "FUNCTIONTYPE"};
        if (t.texts == Texts::Old) keys.push_back(kExtra);
        if (t.texts == Texts::None) keys.clear();
        EXPECT_EQ(KeysOf(path, kName), keys) << "the function's section";

        // What the lookup of the name gives.
        _TEVOFUNCTION_INFO expected = FunctionRecord(kName, 0, "", "", t.countAfter);
        if (t.texts == Texts::Old) expected = FunctionRecord(kName, 7, "old title", "old text", t.countAfter);
        if (t.texts == Texts::New) {
            expected = kNew;
            expected.nUseCount = t.countAfter;
        }
        _TEVOFUNCTION_INFO info = FunctionRecord("junk", 5, "junk", "junk", 5);
        EXPECT_EQ(repo.GetFunctionInfo(kName, info), t.texts == Texts::None ? CONFIG_NOT_FOUND : 0);
        EXPECT_EQ(info, expected) << "lookup";

        // What the listing gives: the names of the index keys, in their order.
        auto other = kOther;
        other.nUseCount = 2;
        std::vector<_TEVOFUNCTION_INFO> listed;
        EXPECT_EQ(repo.GetFunctionInfo(listed), 0);
        std::vector<_TEVOFUNCTION_INFO> expectedList = {other};
        if (HasIndexKey(t.to)) expectedList.push_back(expected);
        EXPECT_EQ(listed, expectedList) << "listing";
    }
}

}  // namespace
