// End-to-end tests of the search index beside a repository file: a search
// that uses it finds what a search that reads every record finds, it is
// made anew after any write by another process and when damaged, and it is
// no more open to others than the repository; the hint of a mistyped code
// takes the codes from it only while it is up to date.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "cli/SearchIndex.h"
#include "cli/Session.h"
#include "index/IndexLayout.h"
#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

json Record(const std::string& code, const std::string& title, const std::string& description,
            std::vector<std::string> steps = {}) {
    return {{"code", code},
            {"title", title},
            {"model", "TV-" + code.substr(0, 3)},
            {"description", description},
            {"kind", 1},
            {"model_type", 1},
            {"steps", steps}};
}

std::string Document(const json& errors) {
    return json{{"format", "tevo-knowledge-base"}, {"version", 1}, {"errors", errors}, {"functions", json::array()}}
        .dump();
}

// Records made of a small vocabulary, each word in several forms, so that
// words begin other words and the same word lands in many records: more
// than one block of the index and one page of its codes.
std::string ManyRecords(int count) {
    const std::vector<std::string> words = {"lamp",
                                            "Lamps",
                                            "clamp",
                                            "lampholder",
                                            "valve",
                                            "Valves",
                                            "stra\u00dfe",
                                            "STRASSE",
                                            "\u00dcberhitzung",
                                            "uber",
                                            "\u039b\u0391\u0398\u039f\u03a3",
                                            "e1",
                                            "e101",
                                            "tv-300",
                                            "a",
                                            "ab",
                                            "abc",
                                            "output",
                                            "reference",
                                            "warm",
                                            "unit",
                                            "zz9"};
    json errors = json::array();
    unsigned state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    const auto sentence = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += (i ? " " : "") + words[next() % words.size()];
        return text;
    };
    for (int i = 0; i < count; ++i) {
        // Most codes are two words; one in eleven is one word, "E" and a
        // number, which a one-word term can equal whole.
        const std::string code = (i % 11 == 10 ? "E"
                                  : i % 3 == 0 ? "TV2-E"
                                  : i % 3 == 1 ? "TV3-W"
                                               : "X9-") +
                                 std::to_string(i);
        std::vector<std::string> steps;
        for (unsigned s = next() % 3; s > 0; --s) steps.push_back(sentence(3));
        errors.push_back(Record(code, sentence(2), i % 7 == 0 ? "" : sentence(6), steps));
    }
    return Document(errors);
}

TEST(SearchIndexTest, FindsWhatAReadOfEveryRecordFinds) {
    TempDir dir;
    const std::string indexed = dir.File("indexed.db");
    const std::string read = dir.File("read.db");
    const std::string input = ManyRecords(9000);
    ASSERT_EQ(RunToolOn(indexed, {"import", "-"}, input).exitCode, 0);
    ASSERT_EQ(RunToolOn(read, {"import", "-"}, input).exitCode, 0);
    // A folder where the index would go: that repository has none, and its
    // searches read every record.
    std::filesystem::create_directory(read + ".search");

    const std::vector<std::vector<std::string>> queries = {{"lamp"},
                                                           {"lamps"},
                                                           {"LAMP"},
                                                           {"l"},
                                                           {"la"},
                                                           {"lampholder"},
                                                           {"clamp", "valve"},
                                                           {"\"lamp output\""},
                                                           {"tv-300"},
                                                           {"tv2-e1"},
                                                           {"e1"},
                                                           {"e101"},
                                                           {"tv3-w8999"},
                                                           {"x9-4"},
                                                           {"strasse"},
                                                           {"stra\u00dfe"},
                                                           {"\u00fcberhitzung"},
                                                           {"\u00fc"},
                                                           {"uber"},
                                                           {"\u03bb\u03b1\u03b8"},
                                                           {"a"},
                                                           {"ab", "abc"},
                                                           {"zz9", "warm"},
                                                           {"reference", "unit", "output"},
                                                           {"nowhere"},
                                                           {"lamp", "nowhere"},
                                                           {"tv"},
                                                           // Ranked by the index alone: one-word terms,
                                                           // common and rare, cases, accents, codes.
                                                           {"unit"},
                                                           {"Output"},
                                                           {"r"},
                                                           {"e21"},
                                                           {"E109"},
                                                           {"e10"},
                                                           {"tv2"},
                                                           {"\"lamp\""},
                                                           {"UBER"},
                                                           {"\u00dcBERHITZUNG"},
                                                           {"\u03bb\u03b1\u03b8\u03bf\u03c3"},
                                                           {"lamp", "valve"},
                                                           {"warm", "e1"},
                                                           {"unit", "zz9", "abc"},
                                                           {"e10", "e10"},
                                                           {"e109", "lamp"},
                                                           // Other forms of a word, and typos.
                                                           {"lamps"},
                                                           {"warmed", "units"},
                                                           {"refrence"},
                                                           {"ouptut", "unit"},
                                                           {"referance", "lamps"},
                                                           // Bare numbers: the end of a code's word.
                                                           {"109"},
                                                           {"9", "unit"},
                                                           {"\"x9 1\""}};
    // As --json, and piped as the listing.
    for (const auto& query : queries) {
        for (const bool json : {true, false}) {
            std::vector<std::string> args = {"search"};
            if (json) args.push_back("--json");
            args.insert(args.end(), query.begin(), query.end());
            const RunResult expected = RunToolOn(read, args);
            const RunResult got = RunToolOn(indexed, args);
            EXPECT_EQ(got.exitCode, expected.exitCode) << query[0] << " " << json << "\n" << Describe(got);
            EXPECT_EQ(got.out, expected.out) << query[0] << " " << json;
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(indexed + ".search"));
    EXPECT_TRUE(std::filesystem::is_directory(read + ".search"));

    // The hint of a mistyped code searches for it the same way.
    for (const char* code : {"valves", "Überhitzung"}) {
        const RunResult expected = RunToolOn(read, {"get", code});
        const RunResult got = RunToolOn(indexed, {"get", code});
        EXPECT_EQ(got.exitCode, 1) << Describe(got);
        std::string err = got.err;
        err.replace(err.find("indexed.db"), 10, "read.db");
        EXPECT_EQ(err, expected.err);
        EXPECT_THAT(got.err, HasSubstr("a search for it finds"));
    }
    // Its nearest codes, taken from the index, are those that a walk of
    // the repository's index gives, in its order, from any page of codes.
    for (const char* code : {"TV3-W8998x", "TV2E8997", "X9-89999", "tv3-w1000", "TV2-E10", "X9-6", "TV3-W4O00"}) {
        const RunResult expected = RunToolOn(read, {"get", code});
        const RunResult got = RunToolOn(indexed, {"get", code});
        ASSERT_EQ(got.exitCode, 1) << Describe(got);
        std::string err = got.err;
        err.replace(err.find("indexed.db"), 10, "read.db");
        EXPECT_EQ(err, expected.err);
        EXPECT_THAT(got.err, HasSubstr("did you mean")) << code;
    }
}

// The codes that ListFromIndex lists for `text` over the repository file
// at `path`, within `budget` bytes of rows, in order; nullopt when the index
// did not answer.
std::optional<std::vector<std::string>> ListedCodes(const std::string& path, const std::string& text,
                                                    std::size_t budget, bool& stemmed) {
    tool::Session session(path, std::nullopt);
    tool::Transaction transaction(session, false);
    tool::SearchQuery query = tool::ParseQuery(text);
    tool::AddQueryForms(session, query);
    stemmed = !query.terms[0].stems.empty();
    std::vector<std::string> codes;
    const auto listed = tool::ListFromIndex(
        session, query,
        [&codes](const _TEVOREPOSITORY_INFO& record) {
            codes.push_back(record.strErrorCode);
            return true;
        },
        budget);
    transaction.Commit();
    if (!listed) return std::nullopt;
    EXPECT_EQ(*listed, codes.size());
    return codes;
}

// Two forms of one word ("voltage" and "voltag", of one stem) and the words
// it begins ("voltages") share a bucket of every block, and a typo of the
// word finds it: the listing that the index ranks by itself takes each list
// at its own rank (the word in code or title, a word it begins there, another
// form there or the word elsewhere, alike in the order of the index, ...),
// also when its pages do not fit in memory and some rows are carried.
TEST(SearchIndexTest, RanksEveryFormOfAWordInOneBucketByItsOwnMatch) {
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    json errors = json::array();
    // Fillers across more than one page of the listing, the matches among
    // them in both.
    const std::map<int, json> matches = {{3, Record("M-4", "Reading off", "The voltag reading is cut.")},
                                         {400, Record("M-2", "Drift", "The voltage drifts.")},
                                         {1100, Record("M-1", "Voltage low", "Check the supply.")},
                                         {1300, Record("M-5", "Voltag cut", "A cut word.")},
                                         {1500, Record("M-3", "Voltages high", "Both rails.")}};
    for (int i = 0; i < 1600; ++i) {
        const auto found = matches.find(i);
        errors.push_back(found != matches.end() ? found->second
                                                : Record("F-" + std::to_string(i), "Filler title of some length",
                                                         "Nothing here matches the queries."));
    }
    ASSERT_EQ(RunToolOn(repo, {"import", "-"}, Document(errors)).exitCode, 0);

    struct Case {
        const char* query;
        bool stems;  // the case needs a stemmer
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        // Title whole, title start, then a title's other form and the word
        // in the description alike (in the order of the index), then another
        // form in the description.
        {"voltage", true, {"M-1", "M-3", "M-2", "M-5", "M-4"}},
        // The typo finds the word whole, in the title above the description.
        {"voltahe", false, {"M-1", "M-2"}},
        // One of another bucket than the word's.
        {"ovltage", false, {"M-1", "M-2"}},
        // "voltag" begins the others: a start, not another form.
        {"voltag", false, {"M-5", "M-1", "M-3", "M-4", "M-2"}},
    };
    // The rows of no page kept (and every group carried or none), and all
    // of them kept.
    for (const std::size_t budget : {std::size_t{0}, std::size_t{600}, std::size_t{4000}, tool::kRankedSearchBudget}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.query) + ", budget " + std::to_string(budget));
            bool stemmed = false;
            const auto codes = ListedCodes(repo, c.query, budget, stemmed);
            // The Windows build has no stemmer: its words have no other forms.
            if (c.stems && !stemmed) continue;
            ASSERT_TRUE(codes.has_value());
            EXPECT_EQ(*codes, c.codes);
        }
    }
}

// The codes that ForEachIndexedCode gives for the repository file at
// `path` in one read transaction, or nullopt when it used no index.
std::optional<std::vector<std::string>> IndexedCodes(const std::string& path) {
    tool::Session session(path, std::nullopt);
    tool::Transaction transaction(session, false);
    std::vector<std::string> codes;
    const bool used = tool::ForEachIndexedCode(session, [&codes](const std::string& code) { codes.push_back(code); });
    transaction.Commit();
    if (!used) return std::nullopt;
    return codes;
}

std::vector<std::string> StoredCodes(const std::string& path) {
    tool::Session session(path, std::nullopt);
    std::vector<std::string> codes;
    EXPECT_EQ(session.Store().ReadSection(TEVOKEY_REPOSITORY, codes), CONFIG_OK);
    return codes;
}

TEST(SearchIndexTest, GivesTheCodesOnlyOfAnIndexUpToDateAndNeverMakesOrMendsOne) {
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    const std::string index = repo + ".search";
    ASSERT_EQ(RunToolOn(repo, {"import", "-"}, ManyRecords(2500)).exitCode, 0);

    // No index: none is made.
    EXPECT_EQ(IndexedCodes(repo), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(index));

    // Made by a search: every code, in the repository's order, over
    // several pages of codes.
    ASSERT_EQ(RunToolOn(repo, {"search", "lamp"}).exitCode, 0);
    const auto fresh = IndexedCodes(repo);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size(), 2500u);
    EXPECT_EQ(*fresh, StoredCodes(repo));

    // Stale after a write: not used, and not made anew, also by a mistyped
    // get, which finds the code the index does not have.
    const json added = json::array({Record("ZZ-12345", "Zephyr", "A quokka.")});
    ASSERT_EQ(RunToolOn(repo, {"import", "-"}, Document(added)).exitCode, 0);
    const auto before = ReadBytes(index);
    EXPECT_EQ(IndexedCodes(repo), std::nullopt);
    const RunResult mistyped = RunToolOn(repo, {"get", "ZZ-1234"});
    EXPECT_EQ(mistyped.exitCode, 1);
    EXPECT_THAT(mistyped.err, HasSubstr("did you mean 'ZZ-12345'?"));
    EXPECT_EQ(ReadBytes(index), before);

    // A page of codes that cannot be read, after one that could: the hint
    // starts afresh from the repository's index, and names the code that
    // differs only in case once (delete only suggests it; get would show
    // it).
    ASSERT_EQ(RunToolOn(repo, {"search", "zephyr"}).exitCode, 0);
    ASSERT_TRUE(IndexedCodes(repo));
    {
        CConfigFile store;
        store.Initialize(index);
        ASSERT_EQ(store.WriteString(tool::kCodes, "1", std::string(3, '\xff')), CONFIG_OK);
    }
    EXPECT_EQ(IndexedCodes(repo), std::nullopt);
    EXPECT_THAT(RunToolOn(repo, {"delete", "x9-2"}).err, HasSubstr("; did you mean 'X9-2'?\n"));

    // Damaged: not used, and left for a search to make anew.
    const std::string damaged(8192, 'x');
    WriteBytes(index, damaged);
    EXPECT_EQ(IndexedCodes(repo), std::nullopt);
    EXPECT_EQ(RunToolOn(repo, {"get", "ZZ-1234"}).err, mistyped.err);
    EXPECT_EQ(ReadBytes(index), damaged);
    ASSERT_EQ(RunToolOn(repo, {"search", "zephyr"}).exitCode, 0);
    EXPECT_EQ(IndexedCodes(repo), StoredCodes(repo));
}

class SearchIndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const json errors = json::array({Record("TV2-E1", "Lamp dim", "The lamp output is low."),
                                         Record("TV2-E2", "Clamp open", "The clamp is open.", {"Close it."})});
        ASSERT_EQ(RunToolOn(repo, {"import", "-"}, Document(errors)).exitCode, 0);
    }

    // The codes that `search --json` gives, in order, or its exit code.
    std::vector<std::string> Found(const std::string& word, const std::vector<std::string>& before = {}) {
        std::vector<std::string> args = before;
        args.insert(args.end(), {"search", "--json", word});
        const RunResult result = RunToolOn(repo, args);
        std::vector<std::string> codes;
        if (result.exitCode != 0) {
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            return codes;
        }
        for (const json& record : json::parse(result.out)) codes.push_back(record["code"]);
        return codes;
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
    std::string index = repo + ".search";
};

TEST_F(SearchIndexFileTest, IsMadeAnewAfterAnyWriteAndWhenDamaged) {
    using Codes = std::vector<std::string>;
    EXPECT_EQ(Found("lamp"), (Codes{"TV2-E1"}));
    ASSERT_TRUE(std::filesystem::is_regular_file(index));

    // Writes by other processes, each of a word the index has not seen.
    ASSERT_EQ(RunToolOn(repo, {"modify", "--code", "TV2-E2", "--title", "Quokka lamp"}).exitCode, 0);
    EXPECT_EQ(Found("quokka"), (Codes{"TV2-E2"}));
    EXPECT_EQ(Found("lamp"), (Codes{"TV2-E1", "TV2-E2"}));
    const json added = json::array({Record("TV2-E3", "Zephyr", "A quokka.")});
    ASSERT_EQ(RunToolOn(repo, {"import", "-"}, Document(added)).exitCode, 0);
    EXPECT_EQ(Found("quokka"), (Codes{"TV2-E2", "TV2-E3"}));
    ASSERT_EQ(RunToolOn(repo, {"delete", "TV2-E2"}).exitCode, 0);
    EXPECT_EQ(Found("quokka"), (Codes{"TV2-E3"}));

    // Damaged: not trusted, and made anew.
    WriteBytes(index, std::string(8192, 'x'));
    EXPECT_EQ(Found("zephyr"), (Codes{"TV2-E3"}));
    EXPECT_EQ(Found("zephyr"), (Codes{"TV2-E3"}));

    EXPECT_TRUE(std::filesystem::is_regular_file(index));
}

TEST_F(SearchIndexFileTest, IsNotTrustedWithAValueChangedInPlace) {
    // A byte changed inside a value of the index file, the file itself
    // still sound to the store: a code of its pages, a title of its copy
    // of the listing, a word of its lists. The results come from the
    // records, and the next search makes the index anew.
    struct Case {
        const char* label;
        std::string stored;   // bytes the index holds
        std::string changed;  // the same length
    };
    const std::vector<Case> cases = {
        {"code", "TV2-E2", "TV2-E9"}, {"title", "Clamp open", "Clamp opem"}, {"word", "clamp", "clamq"}};
    const std::vector<std::vector<std::string>> searches = {{"search", "clamp"}, {"search", "--json", "clamp"}};
    std::vector<RunResult> expected;
    for (const auto& args : searches) expected.push_back(RunToolOn(repo, args));
    for (const Case& test : cases) {
        std::filesystem::remove(index);
        ASSERT_EQ(RunToolOn(repo, {"search", "lamp"}).exitCode, 0);
        auto bytes = ReadBytes(index);
        ASSERT_TRUE(bytes) << test.label;
        // Every copy: a word is in more than one list.
        std::size_t at = bytes->find(test.stored);
        ASSERT_NE(at, std::string::npos) << test.label;
        for (; at != std::string::npos; at = bytes->find(test.stored, at + 1))
            bytes->replace(at, test.changed.size(), test.changed);
        WriteBytes(index, *bytes);
        for (int again = 0; again < 2; ++again) {
            for (std::size_t i = 0; i < searches.size(); ++i) {
                const RunResult got = RunToolOn(repo, searches[i]);
                EXPECT_EQ(got.exitCode, 0) << test.label << "\n" << Describe(got);
                EXPECT_EQ(got.out, expected[i].out) << test.label << " " << i;
            }
        }
    }
}

TEST_F(SearchIndexFileTest, DoesNotAnswerForAnotherRepositoryPutInPlace) {
    EXPECT_EQ(Found("lamp"), std::vector<std::string>{"TV2-E1"});
    // Written as often as this one, but other records.
    const std::string other = dir.File("other.db");
    const json errors = json::array({Record("TV9-E1", "Lamp dim", "Quokka."), Record("TV9-E2", "Clamp", "Open.")});
    ASSERT_EQ(RunToolOn(other, {"import", "-"}, Document(errors)).exitCode, 0);
    std::filesystem::rename(other, repo);
    EXPECT_EQ(Found("lamp"), std::vector<std::string>{"TV9-E1"});
    EXPECT_EQ(Found("quokka"), std::vector<std::string>{"TV9-E1"});
}

TEST_F(SearchIndexFileTest, IsNoMoreOpenThanTheRepository) {
#if !defined(_WIN32)
    for (const auto mode : {std::filesystem::perms(0600), std::filesystem::perms(0640)}) {
        std::filesystem::remove(index);
        std::filesystem::permissions(repo, mode);
        EXPECT_EQ(Found("clamp").size(), 1u);
        EXPECT_EQ(std::filesystem::status(index).permissions() & std::filesystem::perms::all, mode);
    }
#endif
    // An encrypted repository's index is encrypted under its key: no text
    // of it in the clear.
    const std::string key = dir.File("repo.key");
    WriteBytes(key, "a passphrase\n");
#if !defined(_WIN32)
    ::chmod(key.c_str(), 0600);
#endif
    const std::string secret = dir.File("secret.db");
    const json errors = json::array({Record("TV2-E7", "Clamp open", "The clamp is open.")});
    const RunResult made = RunToolOn(secret, {"--key-file", key, "import", "-"}, Document(errors));
    if (made.exitCode == 4 && made.err.find("unsupported") != std::string::npos) GTEST_SKIP() << made.err;
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const RunResult found = RunToolOn(secret, {"--key-file", key, "search", "--json", "clamp"});
    ASSERT_EQ(found.exitCode, 0) << Describe(found);
    EXPECT_EQ(json::parse(found.out).size(), 1u);
    const auto bytes = ReadBytes(secret + ".search");
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 0u);
    EXPECT_THAT(*bytes, Not(HasSubstr("clamp")));
    EXPECT_THAT(*bytes, Not(HasSubstr("SQLite format 3")));

    // A new key for the repository: the index in the clear goes with the
    // old file, and one under the old key goes when it is decrypted again.
    const RunResult rekeyed = RunToolOn(repo, {"rekey", "--new-key-file", key});
    if (rekeyed.err.find("rekey is not available") != std::string::npos) return;  // Windows
    ASSERT_EQ(rekeyed.exitCode, 0) << Describe(rekeyed);
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_EQ(Found("clamp", {"--key-file", key}), std::vector<std::string>{"TV2-E2"});
    ASSERT_TRUE(std::filesystem::exists(index));
    ASSERT_EQ(RunToolOn(repo, {"--key-file", key, "rekey", "--decrypt"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_EQ(Found("clamp"), std::vector<std::string>{"TV2-E2"});
}

}  // namespace
}  // namespace tevo::test
