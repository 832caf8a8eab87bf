// Looking error records up by code and listing them: what a stored count
// makes of the resolution texts, what the lookups append and keep, which
// names each listing reaches.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/RecordingStore.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using Records = std::vector<_TEVOREPOSITORY_INFO>;

Records ListAll(CTEVORepository& repo, Records list = {}) {
    EXPECT_EQ(repo.GetRepositoryInfo(list), 0);
    return list;
}

Records ListKind(CTEVORepository& repo, std::int32_t kind, Records list = {}) {
    EXPECT_EQ(repo.GetRepositoryInfo(static_cast<tagErrorType>(kind), list), 0);
    return list;
}

// The records that ForEachRepositoryInfo visits, up to `stop` of them.
Records Walk(CTEVORepository& repo, std::size_t stop = std::numeric_limits<std::size_t>::max()) {
    Records visited;
    EXPECT_EQ(repo.ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
        visited.push_back(record);
        return visited.size() < stop;
    }),
              0);
    return visited;
}

// The keys of the numbered resolution texts that were read, in order.
std::vector<std::string> ResolveReads(const StoreLog& log) {
    std::vector<std::string> keys;
    for (const auto& c : log.calls) {
        if (c.key.rfind("RESOLVE", 0) == 0 && c.key != "RESOLVENUM") keys.push_back(c.key);
    }
    return keys;
}

std::vector<std::string> KeyRange(std::size_t n) {
    std::vector<std::string> keys;
    for (std::size_t i = 1; i <= n; ++i) keys.push_back("RESOLVE" + std::to_string(i));
    return keys;
}

// A walk gives each record as it is stored, whatever the record before it
// held: fewer steps, texts and integers missing, a count beyond the keys.
TEST(ErrorLookupListingTest, AWalkGivesEachRecordAsStoredAfterALargerOne) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    {
        auto plain = OpenPlain(path);
        const auto record = [&plain](const std::string& code,
                                     const std::vector<std::pair<std::string, std::string>>& keys) {
            plain->WriteString("REPOSITORY", code, "");
            for (const auto& [key, value] : keys) plain->WriteString(code, key, value);
        };
        record("E1", {{"TITLE", "a long title of the first record"},
                      {"MODELNAME", "model one"},
                      {"DESCRIPTION", "a description longer than a short string"},
                      {"ERRORKIND", "2"},
                      {"MODELTYPE", "7"},
                      {"RESOLVE1", "first step of many"},
                      {"RESOLVE2", "second"},
                      {"RESOLVE3", "third"},
                      {"RESOLVENUM", "3"}});
        record("E2", {{"TITLE", "t2"}});
        record("E3", {{"TITLE", "t3"}, {"RESOLVE1", "only"}, {"RESOLVE2", "not counted"}, {"RESOLVENUM", "1"}});
        record("E4", {{"MODELNAME", "m4"}, {"RESOLVE2", "second only"}, {"RESOLVENUM", "4"}});
        record("E5", {{"TITLE", "t5"}, {"ERRORKIND", "x"}, {"MODELTYPE", "3"}});
    }
    CTEVORepository repo = BoundRepository(path);
    const Records expected = {
        ErrorRecord("E1", 2, "a long title of the first record", "model one",
                    "a description longer than a short string", 7, {"first step of many", "second", "third"}),
        ErrorRecord("E2", 0, "t2", "", "", 0, {}),
        ErrorRecord("E3", 0, "t3", "", "", 0, {"only"}),
        ErrorRecord("E4", 0, "", "m4", "", 0, {"", "second only", ""}),
        ErrorRecord("E5", 0, "t5", "", "", 3, {}),
    };
    EXPECT_EQ(ListAll(repo), expected);
    EXPECT_EQ(Walk(repo), expected);
}

// The codes of `records`, in order.
std::vector<std::string> CodesOf(const Records& records) {
    std::vector<std::string> codes;
    for (const auto& record : records) codes.push_back(record.strErrorCode);
    return codes;
}

// The four fields of a listing: code, title, model name, kind.
using Fields = std::tuple<std::string, std::string, std::string, std::int32_t>;

std::vector<Fields> FieldsOf(const Records& records) {
    std::vector<Fields> fields;
    for (const auto& r : records)
        fields.emplace_back(r.strErrorCode, r.strTitle, r.strModelName, static_cast<std::int32_t>(r.eErrorKind));
    return fields;
}

// The fields that ForEachRepositoryListing visits, up to `stop` records.
std::vector<Fields> WalkListing(CTEVORepository& repo, std::size_t stop = std::numeric_limits<std::size_t>::max()) {
    std::vector<Fields> visited;
    EXPECT_EQ(repo.ForEachRepositoryListing([&](const _TEVOREPOSITORY_LISTED_INFO& r) {
        visited.emplace_back(std::string(r.strErrorCode), std::string(r.strTitle), std::string(r.strModelName),
                             static_cast<std::int32_t>(r.eErrorKind));
        return visited.size() < stop;
    }),
              0);
    return visited;
}

// A walk of a file read from its rows (a store whose cache holds nothing)
// gives the records in the order of the index of codes, each as the listing
// reads it key by key, wherever its row stands: rows in the order of the
// index, a record rewritten by ModifyRepository or deleted and added again
// (its row moves to the end, its place in the index too), a row written
// before that of a code that comes earlier in the index, a record of a row
// per key (more keys than a packed row holds), a section that is no record
// between the rows, and a code without a section. The visit reads the store
// between records: a lookup and a walk of its own.
TEST(ErrorLookupListingTest, AWalkOfTheFileGivesTheIndexOrderWhereverTheRowsStand) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    const auto make = [](const std::string& code, const std::string& title, std::size_t steps) {
        std::vector<std::string> resolve;
        for (std::size_t i = 1; i <= steps; ++i) resolve.push_back(code + " step " + std::to_string(i));
        return ErrorRecord(code, 1, title, "model of " + code, "about " + code, 4, resolve);
    };
    {
        CTEVORepository writer = BoundRepository(path);
        for (int i = 0; i < 12; ++i) {
            const std::string code = "E" + std::to_string(10 + i);
            ASSERT_EQ(writer.AddRepository(make(code, "title " + code, i % 3 == 0 ? 0 : 2)), 0) << code;
            if (i == 6) {
                ASSERT_EQ(writer.AddRepository(make("SPILLED", "many steps", 40)), 0);
            }
        }
        ASSERT_EQ(writer.ModifyRepository(make("E13", "rewritten", 1)), 0);
        ASSERT_EQ(writer.DeleteRepository("E16"), 0);
        ASSERT_EQ(writer.AddRepository(make("E16", "added again", 3)), 0);
    }
    {
        // Index X1 before X2, rows X2 before X1; a section of no record
        // between; a code of the index without a section.
        auto plain = OpenPlain(path);
        ASSERT_EQ(plain->BeginTransaction(true), CONFIG_OK);
        plain->WriteString("REPOSITORY", "X1", "");
        plain->WriteString("REPOSITORY", "X2", "");
        plain->WriteString("X2", "TITLE", "second in the index");
        plain->WriteString("NOTE", "KEY", "no record");
        plain->WriteString("X1", "TITLE", "first in the index");
        plain->WriteString("REPOSITORY", "GHOST", "");
        ASSERT_EQ(plain->EndTransaction(true), CONFIG_OK);
    }
    const std::vector<std::string> expectedOrder = {"E10", "E11", "E12", "E14", "E15", "SPILLED", "E17", "E18",
                                                    "E19", "E20", "E21", "E13", "E16", "X1",      "X2",  "GHOST"};
    auto store = std::make_unique<CCryptConfigFile>();
    store->SetCacheBudget(1);
    CTEVORepository repo(std::move(store));
    repo.Initialize(path);
    const Records listed = ListAll(repo);
    ASSERT_EQ(CodesOf(listed), expectedOrder);
    ASSERT_EQ(listed[5].vecResolve.size(), 40u);
    ASSERT_EQ(listed[11].strTitle, "rewritten");
    ASSERT_EQ(listed[14].strTitle, "second in the index");

    EXPECT_EQ(Walk(repo), listed);
    EXPECT_EQ(WalkListing(repo), FieldsOf(listed));
    // A visit that reads the store between records: the next record by its
    // code, and a walk of two codes further on.
    Records visited;
    std::size_t looked = 0;
    EXPECT_EQ(repo.ForEachRepositoryInfo([&](const _TEVOREPOSITORY_INFO& record) {
        const std::size_t at = visited.size();
        visited.push_back(record);
        if (at + 1 < listed.size()) {
            _TEVOREPOSITORY_INFO next;
            // 1 for a record without a model name (X1, X2, GHOST).
            EXPECT_EQ(repo.GetRepositoryofErrorCode(listed[at + 1].strErrorCode, next),
                      listed[at + 1].strModelName.empty() ? 1 : 0);
            EXPECT_EQ(next.strTitle, listed[at + 1].strTitle);
        }
        if (at + 3 < listed.size()) {
            const std::vector<std::string> ahead = {listed[at + 3].strErrorCode, listed[at + 2].strErrorCode};
            EXPECT_EQ(repo.ForEachRepositoryInfo(ahead,
                                                 [&](const _TEVOREPOSITORY_INFO& other) {
                                                     EXPECT_EQ(other, listed[at + 3 - looked % 2]);
                                                     ++looked;
                                                     return true;
                                                 }),
                      0);
        }
        return true;
    }),
              0);
    EXPECT_EQ(visited, listed);
    EXPECT_EQ(looked, 2 * (listed.size() - 3));
}

struct CountCase {
    const char* label;
    std::optional<std::string> resolveNum;  // nullopt: no RESOLVENUM key
    std::vector<std::string> texts;         // what the readers take from RESOLVE1..3 = a, b, c
};

// A section written directly with RESOLVE1..RESOLVE3 and the given count,
// read by the lookup and by both listings.
TEST(ErrorLookupListingTest, StoredCountDecidesWhichTextsAreRead) {
    const std::vector<CountCase> cases = {
        {"count missing", std::nullopt, {}},
        {"count empty", "", {}},
        {"count 0", "0", {}},
        {"count negative", "-2", {}},
        {"count not a number", "three", {}},
        {"count below the keys present: higher keys never read", "2", {"a", "b"}},
        {"count equal to the keys present", "3", {"a", "b", "c"}},
        {"count above the keys present: missing keys read as empty texts", "5", {"a", "b", "c", "", ""}},
        // The section has nine keys: no more texts than that, whatever the count.
        {"count beyond anything the section holds", "2147483647", {"a", "b", "c", "", "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        {
            auto plain = OpenPlain(path);
            plain->WriteString("REPOSITORY", "E1", "");
            plain->WriteString("E1", "TITLE", "t");
            plain->WriteString("E1", "MODELNAME", "m");
            plain->WriteString("E1", "DESCRIPTION", "d");
            plain->WriteString("E1", "ERRORKIND", "4");
            plain->WriteString("E1", "MODELTYPE", "6");
            plain->WriteString("E1", "RESOLVE1", "a");
            plain->WriteString("E1", "RESOLVE2", "b");
            plain->WriteString("E1", "RESOLVE3", "c");
            if (c.resolveNum) plain->WriteString("E1", "RESOLVENUM", *c.resolveNum);
        }
        const auto listed = ErrorRecord("E1", 4, "t", "m", "d", 6, c.texts);

        {
            RecordingStore* store = nullptr;
            CTEVORepository repo = RecordedRepository(path, &store);
            _TEVOREPOSITORY_INFO info = ErrorRecord("junk", 1, "junk", "junk", "junk", 99, {"old1", "old2"});
            EXPECT_EQ(repo.GetRepositoryofErrorCode("E1", info), 0);
            auto expected = ErrorRecord("E1", 4, "t", "m", "d", 99, {"old1", "old2"});
            expected.vecResolve.insert(expected.vecResolve.end(), c.texts.begin(), c.texts.end());
            EXPECT_EQ(info, expected) << "lookup";
            EXPECT_EQ(ResolveReads(*store->Log()), KeyRange(c.texts.size())) << "lookup";
        }
        {
            RecordingStore* store = nullptr;
            CTEVORepository repo = RecordedRepository(path, &store);
            EXPECT_EQ(ListAll(repo), Records{listed}) << "listing of all records";
            EXPECT_EQ(ResolveReads(*store->Log()), KeyRange(c.texts.size())) << "listing of all records";
        }
        {
            CTEVORepository repo = BoundRepository(path);
            EXPECT_EQ(ListKind(repo, 4), Records{listed}) << "listing of kind 4";
            EXPECT_EQ(Walk(repo), Records{listed}) << "walk, each section read whole";
        }
        {
            RecordingStore* store = nullptr;
            CTEVORepository repo = RecordedRepository(path, &store);
            EXPECT_EQ(Walk(repo), Records{listed}) << "walk through a store of the host's own";
        }
    }
}

TEST(ErrorLookupListingTest, LookupOfAnUnknownCodeGivesDefaultsAndKeepsListAndModelType) {
    TempDir dir;
    CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
    ASSERT_EQ(repo.AddRepository(ErrorRecord("E1", 2, "t", "m", "d", 3, {"r"})), 0);

    _TEVOREPOSITORY_INFO info = ErrorRecord("junk", 5, "junk", "junk", "junk", 42, {"kept"});
    EXPECT_EQ(repo.GetRepositoryofErrorCode("NONE", info), CONFIG_NOT_FOUND);
    EXPECT_EQ(info, ErrorRecord("NONE", 0, "", "", "", 42, {"kept"}));

    std::string name = "junk";
    EXPECT_EQ(repo.GetModelNameofErrorCode("NONE", name), CONFIG_NOT_FOUND);
    EXPECT_EQ(name, "");
    EXPECT_EQ(repo.GetModelNameofErrorCode("E1", name), 0);
    EXPECT_EQ(name, "m");
}

// Listings append after what the list held, one record per name in the order
// the names were added, each with its own texts only.
TEST(ErrorLookupListingTest, ListingsAppendInStoredOrder) {
    TempDir dir;
    CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
    const Records stored = {
        ErrorRecord("ZETA", 5, "z", "zm", "zd", 1, {"1", "2", "3", "4", "5"}),
        ErrorRecord("ALPHA", 5, "a", "am", "ad", 2, {"x", "y", "z"}),
        ErrorRecord("MID", 5, "m", "mm", "md", 3, {}),
    };
    for (const auto& r : stored) ASSERT_EQ(repo.AddRepository(r), 0);
    const Records held = {ErrorRecord("HOST1", 1, "h", "h", "h", 1, {"h"}), ErrorRecord("HOST2", 2, "", "", "", 0, {})};
    Records expected = held;
    expected.insert(expected.end(), stored.begin(), stored.end());

    EXPECT_EQ(ListAll(repo, held), expected);
    EXPECT_EQ(ListKind(repo, 5, held), expected);
}

// The walk gives the listing's records in the listing's order, over an
// index large enough to be kept a key per row, with a replaced record
// (which keeps its place), one deleted and added again (which goes last), an
// index key without a section (listed with defaults) and a section without
// an index key (not listed).
TEST(ErrorLookupListingTest, TheWalkGivesWhatTheListingGives) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    CTEVORepository repo = BoundRepository(path);
    EXPECT_TRUE(Walk(repo).empty());
    for (int i = 0; i < 45; ++i) {
        const int n = (i * 17) % 45;
        std::vector<std::string> steps(static_cast<std::size_t>(n % 4), "step " + std::to_string(n));
        ASSERT_EQ(repo.AddRepository(ErrorRecord("E" + std::to_string(n), n % 6, "t" + std::to_string(n), "m",
                                                 std::string("d\0", 3), n, steps)),
                  0);
    }
    ASSERT_EQ(repo.ModifyRepository(ErrorRecord("E17", 2, "changed", "m2", "", 9, {"a", "b"})), 0);
    ASSERT_EQ(repo.DeleteRepository("E0"), 0);
    ASSERT_EQ(repo.AddRepository(ErrorRecord("E0", 1, "again", "m", "", 0, {})), 0);
    OpenPlain(path)->WriteString("REPOSITORY", "INDEX ONLY", "");
    OpenPlain(path)->DeleteKey("REPOSITORY", "E5");
    // Kinds that are no number, or beyond 32 bits, read as 0; blanks around
    // a number are taken.
    OpenPlain(path)->WriteString("E7", "ERRORKIND", "x");
    OpenPlain(path)->WriteString("E8", "ERRORKIND", "4294967297");
    OpenPlain(path)->WriteString("E9", "ERRORKIND", " -7 ");

    const Records listed = ListAll(repo);
    ASSERT_EQ(listed.size(), 45u);
    EXPECT_EQ(Walk(repo), listed);
    EXPECT_EQ(Walk(repo, 3), Records(listed.begin(), listed.begin() + 3)) << "the walk went on after false";
    // The listing's walk gives the same fields, through the library's store
    // and through one of the host's own.
    EXPECT_EQ(WalkListing(repo), FieldsOf(listed));
    EXPECT_EQ(WalkListing(repo, 3), FieldsOf(Records(listed.begin(), listed.begin() + 3)));
    RecordingStore* store = nullptr;
    CTEVORepository hosts = RecordedRepository(path, &store);
    EXPECT_EQ(WalkListing(hosts), FieldsOf(listed));
}

// The walk of chosen codes gives, in their order, the records the listing
// gives for those of them that the index holds: also an index key without
// a section; not a section without an index key, nor a code of nothing;
// through the library's store and through one of the host's own.
TEST(ErrorLookupListingTest, TheWalkOfChosenCodesGivesTheirListedRecords) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    {
        CTEVORepository repo = BoundRepository(path);
        for (int n = 0; n < 6; ++n)
            ASSERT_EQ(repo.AddRepository(ErrorRecord("E" + std::to_string(n), n, "t" + std::to_string(n), "m", "d", n,
                                                     std::vector<std::string>(static_cast<std::size_t>(n % 3), "s"))),
                      0);
    }
    OpenPlain(path)->WriteString("REPOSITORY", "INDEX ONLY", "");
    OpenPlain(path)->DeleteKey("REPOSITORY", "E5");
    const std::vector<std::string> codes = {"E4", "E5", "NOPE", "E0", "INDEX ONLY", "E2", "E4"};
    for (const bool hosts : {false, true}) {
        SCOPED_TRACE(hosts ? "a store of the host's own" : "the library's store");
        RecordingStore* store = nullptr;
        CTEVORepository repo = hosts ? RecordedRepository(path, &store) : BoundRepository(path);
        std::map<std::string, _TEVOREPOSITORY_INFO> listed;
        for (const auto& record : ListAll(repo)) listed[record.strErrorCode] = record;
        const Records expected = {listed["E4"], listed["E0"], listed["INDEX ONLY"], listed["E2"], listed["E4"]};
        for (std::size_t stop = 1; stop <= expected.size() + 1; ++stop) {
            Records visited;
            EXPECT_EQ(repo.ForEachRepositoryInfo(codes,
                                                 [&](const _TEVOREPOSITORY_INFO& record) {
                                                     visited.push_back(record);
                                                     return visited.size() < stop;
                                                 }),
                      0);
            EXPECT_EQ(visited, Records(expected.begin(), expected.begin() + std::min(stop, expected.size())));
        }
    }
}

// The records that ForEachRepositoryInfo(kind) visits, up to `stop` of them.
Records WalkKind(CTEVORepository& repo, std::int32_t kind, std::size_t stop = std::numeric_limits<std::size_t>::max()) {
    Records visited;
    EXPECT_EQ(repo.ForEachRepositoryInfo(static_cast<tagErrorType>(kind),
                                         [&](const _TEVOREPOSITORY_INFO& record) {
                                             visited.push_back(record);
                                             return visited.size() < stop;
                                         }),
              0);
    return visited;
}

// The walk of one kind gives that listing's records in its order: every
// section of the file whose kind matches, so for kind 0 the index sections
// (one large enough to be kept a key per row), the functions, a section of
// a kind that is no number and a section outside the index too; a replaced
// record keeps its place, one deleted and added again goes last. Through
// the library's store and through one of the host's own.
TEST(ErrorLookupListingTest, TheWalkOfOneKindGivesWhatTheListingOfThatKindGives) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    CTEVORepository repo = BoundRepository(path);
    EXPECT_TRUE(WalkKind(repo, 0).empty());
    for (int i = 0; i < 45; ++i) {
        const int n = (i * 17) % 45;
        std::vector<std::string> steps(static_cast<std::size_t>(n % 4), "step " + std::to_string(n));
        ASSERT_EQ(repo.AddRepository(ErrorRecord("E" + std::to_string(n), n % 3, "t" + std::to_string(n), "m",
                                                 std::string("d\0", 3), n, steps)),
                  0);
        if (i % 9 == 0) {
            ASSERT_EQ(repo.AddFunction(FunctionRecord("F" + std::to_string(i), 2, "f", "")), 0);
        }
    }
    ASSERT_EQ(repo.ModifyRepository(ErrorRecord("E16", 2, "changed", "m2", "", 9, {"a", "b"})), 0);
    ASSERT_EQ(repo.DeleteRepository("E3"), 0);
    ASSERT_EQ(repo.AddRepository(ErrorRecord("E3", 0, "again", "m", "", 0, {})), 0);
    OpenPlain(path)->WriteString("OUTSIDE", "ERRORKIND", "1");
    OpenPlain(path)->WriteString("WORDY", "ERRORKIND", "two");

    const struct {
        std::int32_t kind;
        std::size_t count;  // how many the listing gives
    } cases[] = {{0, 15 + 2 + 5 + 1}, {1, 14 + 1}, {2, 16}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        const Records listed = ListKind(repo, c.kind);
        ASSERT_EQ(listed.size(), c.count);
        EXPECT_EQ(WalkKind(repo, c.kind), listed);
        RecordingStore* store = nullptr;
        CTEVORepository recorded = RecordedRepository(path, &store);
        EXPECT_EQ(WalkKind(recorded, c.kind), listed) << "through a store of the host's own";
    }
    const Records zero = ListKind(repo, 0);
    EXPECT_EQ(WalkKind(repo, 0, 3), Records(zero.begin(), zero.begin() + 3)) << "the walk went on after false";
}

enum class State { Absent, Complete, SectionOnly, IndexKeyOnly };

TEST(ErrorLookupListingTest, EachListingReachesTheNamesOfItsSource) {
    const auto other = ErrorRecord("OTHER", 3, "o", "om", "od", 1, {"o"});
    const auto record = ErrorRecord("X", 3, "x", "xm", "xd", 7, {"x1", "x2"});
    const auto indexOnly = ErrorRecord("X", 0, "", "", "", 0, {});
    struct StateCase {
        const char* label;
        State state;
        Records all;
        Records kind3;
    };
    const std::vector<StateCase> cases = {
        {"complete", State::Complete, {other, record}, {other, record}},
        {"section only: only the listing by kind", State::SectionOnly, {other}, {other, record}},
        {"index key only: only the listing of all, with defaults", State::IndexKeyOnly, {other, indexOnly}, {other}},
        {"absent", State::Absent, {other}, {other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        CTEVORepository repo = BoundRepository(path);
        ASSERT_EQ(repo.AddRepository(other), 0);
        if (c.state == State::Complete || c.state == State::SectionOnly) {
            ASSERT_EQ(repo.AddRepository(record), 0);
        }
        if (c.state == State::SectionOnly) OpenPlain(path)->DeleteKey("REPOSITORY", "X");
        if (c.state == State::IndexKeyOnly) OpenPlain(path)->WriteString("REPOSITORY", "X", "");

        EXPECT_EQ(ListAll(repo), c.all);
        EXPECT_EQ(ListKind(repo, 3), c.kind3);
    }
}

// Kind 0 is what a section without "ERRORKIND" reads as, so the index
// sections and function sections are listed beside the records of kind 0.
TEST(ErrorLookupListingTest, KindZeroAlsoListsIndexAndFunctionSections) {
    TempDir dir;
    const std::string path = tevo::test::StoreAt(dir, "repo.db");
    CTEVORepository repo = BoundRepository(path);
    const auto kind0 = ErrorRecord("E0", 0, "zero", "m0", "d0", 5, {"r0"});
    const auto kind3 = ErrorRecord("E3", 3, "three", "m3", "d3", 6, {"r3"});
    ASSERT_EQ(repo.AddRepository(kind0), 0);
    ASSERT_EQ(repo.AddRepository(kind3), 0);
    ASSERT_EQ(repo.AddFunction(FunctionRecord("F", 9, "ftitle", "fdesc")), 0);

    const Records expected = {
        ErrorRecord("REPOSITORY", 0, "", "", "", 0, {}),
        kind0,
        ErrorRecord("FUNCTION", 0, "", "", "", 0, {}),
        ErrorRecord("F", 0, "ftitle", "", "fdesc", 0, {}),
    };
    ASSERT_EQ(SectionsOf(path), (std::vector<std::string>{"REPOSITORY", "E0", "E3", "FUNCTION", "F"}));
    EXPECT_EQ(ListKind(repo, 0), expected);
    EXPECT_EQ(ListKind(repo, 3), Records{kind3});
    EXPECT_EQ(ListAll(repo), (Records{kind0, kind3}));
}

TEST(ErrorLookupListingTest, ListingOfAKindTakesExactlyThatValue) {
    TempDir dir;
    CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Records stored = {
        ErrorRecord("K2A", 2, "a", "a", "a", 11, {"a"}),    ErrorRecord("K1", 1, "b", "b", "b", 12, {}),
        ErrorRecord("K2B", 2, "c", "c", "c", -3, {}),       ErrorRecord("KNEG", -5, "d", "d", "d", 0, {"d"}),
        ErrorRecord("KMAX", kMax, "e", "e", "e", kMax, {}),
    };
    for (const auto& r : stored) ASSERT_EQ(repo.AddRepository(r), 0);

    struct KindCase {
        std::int32_t kind;
        Records expected;
    };
    const std::vector<KindCase> cases = {
        {2, {stored[0], stored[2]}}, {1, {stored[1]}}, {-5, {stored[3]}}, {kMax, {stored[4]}}, {77, {}},
    };
    const Records held = {ErrorRecord("HOST", 1, "h", "h", "h", 1, {})};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Records expected = held;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(ListKind(repo, c.kind, held), expected);
    }
}

}  // namespace
