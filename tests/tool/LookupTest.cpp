// How the tool forgives a code or function name as a technician types it:
// a lookup of one that is not stored shows the one stored record it stands
// for (other case, no punctuation, only the number at its end), with a note;
// several are listed; the commands that change records only suggest.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A knowledge base of error records with the codes `codes` and functions
// with the names `functions`, imported into `repository`.
void Store(const std::string& repository, const std::vector<std::string>& codes,
           const std::vector<std::string>& functions) {
    // The empty lists are spelled json::array() because a test may store no functions or codes,
    // and the document must then still hold an array under each key.
    nlohmann::json kb = {{"format", "tevo-knowledge-base"},
                         {"version", 1},
                         {"errors", nlohmann::json::array()},
                         {"functions", nlohmann::json::array()}};
    // Title and model are built from the code, so a test can tell which record came back:
    // TV200-E101 gets the model "Model of TV200-E101".
    for (const std::string& code : codes)
        kb["errors"].push_back({{"code", code},
                                {"title", "Title of " + code},
                                {"model", "Model of " + code},
                                {"description", ""},
                                {"kind", 1},
                                {"model_type", 0},
                                {"steps", nlohmann::json::array()}});
    for (const std::string& name : functions)
        kb["functions"].push_back(
            {{"name", name}, {"title", "Title of " + name}, {"description", ""}, {"type", 1}, {"use_count", 0}});
    // The "-" argument makes import read standard input, which is where the dumped JSON is passed,
    // so no temporary file is needed.
    const RunResult imported = RunToolOn(repository, {"import", "-"}, kb.dump());
    // A failed ASSERT_EQ returns from Store alone. The calling test carries on, already marked as
    // failed.
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
}

TEST(LookupTest, AMissedNameShowsTheOneStoredNameItStandsForElseListsThem) {
    // The two codes differ only in their last digit, so "101" fits just one of them, while "TV200"
    // begins both and must still find neither.
    const std::vector<std::string> lamps = {"TV200-E101", "TV200-E102"};
    const struct {
        const char* label;
        bool function;  // `function get` on functions, else `get` on codes
        std::vector<std::string> stored;
        std::string query;
        std::string shown;  // the name shown; empty: none
        int exitCode;
        std::string message;  // on stderr: the note, the candidates, or "" for none
    } cases[] = {
        {"exact", false, lamps, "TV200-E101", "TV200-E101", 0, ""},
        {"case", false, lamps, "tv200-e101", "TV200-E101", 0, "note: showing 'TV200-E101' for 'tv200-e101'"},
        {"no punctuation", false, lamps, "tv200e101", "TV200-E101", 0, "note: showing 'TV200-E101' for 'tv200e101'"},
        {"other punctuation", false, lamps, "TV200 E101", "TV200-E101", 0, "for 'TV200 E101'"},
        {"its number", false, lamps, "101", "TV200-E101", 0, "note: showing 'TV200-E101' for '101'"},
        {"its last part", false, lamps, "e101", "TV200-E101", 0, "note: showing 'TV200-E101' for 'e101'"},
        {"its last parts", false, lamps, "200-E102", "TV200-E102", 0, "for '200-E102'"},
        // The end must begin a part: 101 is no part of E1101.
        {"a part, not a digit run's tail", false, {"E1101", "E101"}, "101", "E101", 0, "showing 'E101'"},
        {"a digit run's tail alone", false, {"E1101"}, "101", "", 1, ""},
        {"the longer number", false, {"E1101", "E101"}, "1101", "E1101", 0, "showing 'E1101'"},
        {"several ends",
         false,
         {"TV200-E101", "TV300-E101"},
         "101",
         "",
         1,
         "did you mean 'TV200-E101' or 'TV300-E101'?"},
        {"several but for case", false, {"AB-1", "ab_1", "AB-2"}, "ab1", "", 1, "did you mean 'AB-1' or 'ab_1'?"},
        // The same but for case and punctuation comes before an end.
        {"equal before an end", false, {"TV200-E101", "E-101"}, "e101", "E-101", 0, "showing 'E-101'"},
        {"not at the end", false, lamps, "TV200", "", 1, "no error record 'TV200'"},
        {"only punctuation", false, lamps, "#/.", "", 1, "no error record '#/.'"},
        {"function case",
         true,
         {"SelfTest", "LampCheck"},
         "selftest",
         "SelfTest",
         0,
         "note: showing 'SelfTest' for 'selftest'"},
        {"function last word",
         true,
         {"SelfTest", "LampCheck"},
         "check",
         "LampCheck",
         0,
         "note: showing 'LampCheck' for 'check'"},
        {"function several", true, {"SelfTest", "LampTest"}, "test", "", 1, "did you mean 'SelfTest' or 'LampTest'?"},
        {"function first word", true, {"SelfTest"}, "self", "", 1, "no function 'self'"},
    };
    // Each row gets its own directory and repository, so the names in `stored` are the only
    // candidates of the kind being looked up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string repo = dir.File("repo.db");
        // The kind that is not queried gets one filler record, X-1 or Unused, so both kinds are
        // present in each run.
        if (c.function) {
            Store(repo, {"X-1"}, c.stored);
        } else {
            Store(repo, c.stored, {"Unused"});
        }
        std::vector<std::string> args = {"get", "--json", c.query};
        // Putting "function" in front turns the same arguments into the other command: `get --json
        // check` becomes `function get --json check`.
        if (c.function) args.insert(args.begin(), "function");
        const RunResult result = RunToolOn(repo, args);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        // A lookup that shows no record must leave standard output completely empty, even with
        // --json; suggestions belong on stderr.
        if (c.shown.empty()) {
            EXPECT_EQ(result.out, "");
        } else {
            // With the last argument false, malformed output gives a discarded value instead of an
            // exception. It is not an object, so null is compared with the expected name and the
            // row fails with its label.
            const nlohmann::json shown = nlohmann::json::parse(result.out, nullptr, false);
            EXPECT_EQ(shown.is_object() ? shown[c.function ? "name" : "code"] : nlohmann::json(), c.shown);
        }
        // An empty message means two things. With exit code 1 an error may be printed, but without
        // a suggestion; with exit code 0, an exact match, stderr must hold nothing at all.
        if (c.message.empty()) {
            EXPECT_THAT(result.err, Not(HasSubstr("did you mean")));
            if (c.exitCode == 0) {
                EXPECT_EQ(result.err, "");
            }
        } else {
            EXPECT_THAT(result.err, HasSubstr(c.message));
        }
    }
}

// The typed "e101" is the last part of the only stored code. The JSON must carry the full stored
// code, not the text typed.
TEST(LookupTest, ModelShowsTheStoredCode) {
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    Store(repo, {"TV200-E101"}, {});
    const RunResult result = RunToolOn(repo, {"model", "--json", "e101"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    // The whole object is compared, so an extra field in the output fails the test as surely as a
    // wrong value.
    EXPECT_EQ(nlohmann::json::parse(result.out, nullptr, false),
              nlohmann::json({{"code", "TV200-E101"}, {"model", "Model of TV200-E101"}}));
    EXPECT_THAT(result.err, HasSubstr("note: showing 'TV200-E101' for 'e101'"));
}

// All rows share one repository, because no command may alter it. The export taken at the start is
// compared again after each command.
TEST(LookupTest, CommandsThatChangeRecordsOnlySuggest) {
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    Store(repo, {"TV200-E101"}, {"SelfTest"});
    const std::string before = RunToolOn(repo, {"export"}).out;
    // Without this check, an export that failed both times would give two equal empty texts, and
    // the comparisons below would prove nothing.
    ASSERT_THAT(before, HasSubstr("TV200-E101"));
    // With `sh -c`, the first argument after the script becomes $0, so a file name appended to
    // EDITOR is overwritten with {}. VISUAL is unset to keep the developer's own setting out of
    // the test.
    RunOptions editor;
    // An editor that would save any record it is handed.
    editor.environment = {{"VISUAL", std::nullopt}, {"EDITOR", "sh -c 'echo {} > \"$0\"'"}};
    const struct {
        std::vector<std::string> args;
        std::string hint;
    } cases[] = {
        {{"modify", "--code", "tv200-e101", "--title", "Changed"}, "did you mean 'TV200-E101'?"},
        {{"delete", "e101"}, "did you mean 'TV200-E101'?"},
        {{"edit", "101"}, "did you mean 'TV200-E101'?"},
        {{"function", "modify", "--name", "selftest", "--title", "Changed"}, "did you mean 'SelfTest'?"},
        {{"function", "delete", "test"}, "did you mean 'SelfTest'?"},
        {{"function", "use", "selftest"}, "did you mean 'SelfTest'?"},
        {{"function", "unuse", "selftest"}, "did you mean 'SelfTest'?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The editor options go to every command, though they are there for the `edit` row.
        const RunResult result = RunToolOn(repo, c.args, editor);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr("tevo-repo: no "));
        EXPECT_THAT(result.err, HasSubstr(c.hint));
        // "note:" announces a record shown in place of the one typed. Here it would mean the
        // command had accepted the near match.
        EXPECT_THAT(result.err, Not(HasSubstr("note:")));
        EXPECT_EQ(RunToolOn(repo, {"export"}).out, before);
    }
}

// The NOT-STORED row expects the same message as the stored code, so the missing field must be
// reported ahead of the missing record.
TEST(LookupTest, ModifyWithNoFieldToChangeIsAUsageError) {
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    Store(repo, {"TV200-E101"}, {"SelfTest"});
    const std::string before = RunToolOn(repo, {"export"}).out;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"modify", "--code", "TV200-E101"}, "tevo-repo: modify: nothing to change; give a field"},
        {{"modify", "--code", "NOT-STORED"}, "tevo-repo: modify: nothing to change; give a field"},
        {{"function", "modify", "--name", "SelfTest"}, "tevo-repo: function modify: nothing to change; give a field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = RunToolOn(repo, c.args);
        // Exit code 2 marks a wrong command line, as distinct from the 1 given for a name that is
        // not stored.
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(RunToolOn(repo, {"export"}).out, before);
    }
    // One field is enough.
    EXPECT_EQ(RunToolOn(repo, {"modify", "--code", "TV200-E101", "--no-steps"}).exitCode, 0);
    // Store gives functions type 1, so this is a real change. The record modified above has no
    // steps to drop and must still succeed: giving the option is what counts.
    EXPECT_EQ(RunToolOn(repo, {"function", "modify", "--name", "SelfTest", "--type", "2"}).exitCode, 0);
}

}  // namespace
}  // namespace tevo::test
