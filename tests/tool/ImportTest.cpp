// End-to-end tests of tevo-repo import and export beyond the basics of
// ToolTest.cpp: every fault reported in one pass with its place, existing
// records reported together, --dry-run, --skip-existing, kind names, the
// progress bar's last line, and the CSV form.
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Two error records and a function.
const char* const kBase = R"({"format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "E-1", "title": "Lamp low", "model": "TV-200", "description": "d1", "kind": 1,
     "model_type": 200, "steps": ["Warm up."]},
    {"code": "E-2", "title": "Detector", "model": "TV-200", "description": "d2", "kind": 2,
     "model_type": 200, "steps": []}],
  "functions": [{"name": "SelfTest", "title": "t", "description": "d", "type": 1, "use_count": 5}]})";

// Counts overlapping matches, because the search resumes one character after the start of the last
// hit: "aa" is found twice in "aaa". Counting "\n" gives the number of finished lines, and a count
// of 1 shows that a message was not repeated. An empty `part` would match at each position, so
// pass a text with at least one character.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A knowledge base of the records `errors` and `functions` (JSON texts
// without their brackets).
std::string KnowledgeBase(const std::string& errors, const std::string& functions = "") {
    return R"({"format": "tevo-knowledge-base", "version": 1, "errors": [)" + errors + R"(], "functions": [)" +
           functions + "]}";
}

// GoogleTest builds a new fixture object for each TEST_F, so tests share no repository through it.
// Within one test the repository stays from call to call, so a table-driven test has to remove it
// or show that each case left it unchanged.
class ImportTest : public ::testing::Test {
protected:
    // Runs the tool on this test's `repo` unless `repository` names another one. An empty
    // `repository` means the default, not a repository with an empty name. `input` is what a
    // command reads when its file argument is "-".
    RunResult Tool(std::vector<std::string> args, const std::string& input = "", const std::string& repository = "") {
        return RunToolOn(repository.empty() ? repo : repository, std::move(args), input);
    }

    // Sets up records through the tool itself, so it needs a document that imports without a
    // clash. The ASSERT leaves only this helper: after a failure the calling test goes on, with
    // the failure recorded.
    void Import(const std::string& document) {
        const RunResult result = Tool({"import", "-"}, document);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    // Uses EXPECT because ASSERT can only be used in a function that returns void. A failed dump
    // therefore marks the test as failed and still returns whatever was printed.
    std::string Dump() {
        const RunResult result = Tool({"dump"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        return result.out;
    }

    // True when the repository file holds nothing: it is missing, or (an
    // import writes as it reads, so one rejected after good records has
    // made the file) it holds no section.
    bool HoldsNothing() { return !std::filesystem::exists(repo) || Dump().empty(); }

    // Writes `text` to the file `name` in this test's directory.
    std::string File(const std::string& name, const std::string& text) {
        // Returns the full path, since the messages under test repeat the path as it was given on
        // the command line and are compared with it.
        const std::string path = dir.File(name);
        WriteBytes(path, text);
        return path;
    }

    // `dir` must stay declared before `repo`: members are initialised in the order of declaration,
    // and the initialiser of `repo` calls `dir`. Only the path is made here; the first import
    // creates the file, which the dry-run test relies on.
    TempDir dir;
    std::string repo = dir.File("repo.db");
};

// ---------------------------------------------------------------------------
// Every fault at once.

struct FaultsCase {
    const char* label;
    std::string document;
    std::vector<std::string> errHas;  // each once, in this order
    std::size_t messageLines;         // lines of standard error
};

// Each case is imported from a file, must end with exit code 2, and must leave no record behind.
// The expected texts are checked for their order and for appearing once, and the line count then
// rules out any message that the case does not list.
TEST_F(ImportTest, EveryFaultIsReportedWithItsPlaceAndNothingIsWritten) {
    std::string many;
    // Makes 60 records with one bad kind each, M-0 to M-59. The first 50 faults get a line each,
    // one line counts the other 10, and one gives the total of 60, which makes the 52 lines
    // expected below.
    for (int i = 0; i < 60; ++i)
        many += (i > 0 ? "," : "") + std::string(R"({"code": "M-)") + std::to_string(i) + R"(", "kind": "x"})";
    // A place is the line and column of the name of the faulty field: in the third line of the
    // first document two blanks, a brace and `"code": "A", ` put "kind" at column 17. A record
    // without a code has no such name, so its opening brace is given instead, column 3. With two
    // or more faults a closing line gives the total, so six faults make 7 lines, while a single
    // fault makes just 1.
    const std::vector<FaultsCase> cases = {
        {"several bad records, each with its line and column, in the order of the file",
         "{\"format\": \"tevo-knowledge-base\", \"version\": 1,\n"
         " \"errors\": [\n"
         "  {\"code\": \"A\", \"kind\": \"hardwar\"},\n"
         "  {\"code\": \"B\", \"title\": {\"hex\": \"z\"}, \"model_type\": 1.5},\n"
         "  {\"title\": \"no code\"},\n"
         "  {\"code\": \"A\"}\n"
         " ],\n"
         " \"functions\": [{\"name\": \"F\", \"use_count\": -1}]}\n",
         {":3:17: errors[0] (\"A\"), field \"kind\": expected a kind name",
          ":4:17: errors[1] (\"B\"), field \"title\": a hex text", ":4:40: errors[1] (\"B\"), field \"model_type\"",
          ":5:3: errors[2]: the field \"code\" is missing", ":6:4: errors[3]: \"A\" is used already by errors[0]",
          ":8:30: functions[0] (\"F\"), field \"use_count\": -1 is out of range", "6 errors; nothing was imported"},
         7},
        {"faults of the document itself",
         "{\"format\": \"other\",\n\"version\": 2, \"extra\": 1}",
         {":1:2: the document, field \"format\"", ":2:1: the document, field \"version\"",
          ":2:15: the document, field \"extra\": unknown field"},
         4},
        {"a syntax error is one fault, with its line and column",
         "{\"format\": \"tevo-knowledge-base\",\n \"version\": 1\n \"errors\": [{\"code\": 7}]}",
         {":3:9: syntax error while parsing object"},
         1},
        {"a member of the document given twice",
         "{\"format\": \"tevo-knowledge-base\", \"version\": 1,\n \"errors\": [],\n"
         " \"errors\": [{\"code\": \"E-1\"}]}",
         {":3:2: the document: the field \"errors\" is repeated"},
         1},
        {"a field of an error record given twice",
         KnowledgeBase("\n{\"code\": \"E-1\", \"title\": \"t\",\n \"code\": \"E-2\"}"),
         {":3:2: errors[0]: the field \"code\" is repeated"},
         1},
        {"a field of a function given twice",
         KnowledgeBase("", "\n{\"name\": \"F\", \"use_count\": 1, \"use_count\": 2}"),
         {":2:31: functions[0]: the field \"use_count\" is repeated"},
         1},
        {"a name given twice inside a field, the second time written with an escape",
         KnowledgeBase(
             "{\"code\": \"E-1\"},\n{\"code\": \"E-2\", \"title\": {\"hex\": \"41\", \"\\u0068ex\": \"42\"}}"),
         {":2:40: errors[1], field \"title\": the field \"\\u0068ex\" is repeated"},
         1},
        {"a name given three times: each repeat is a fault",
         KnowledgeBase("\n{\"code\": \"A\", \"code\": \"A\", \"code\": \"B\"}"),
         {":2:15: errors[0]: the field \"code\" is repeated", ":2:28: errors[0]: the field \"code\" is repeated",
          "2 errors; nothing was imported"},
         3},
        {"past 50 faults the rest are counted",
         KnowledgeBase(many),
         {"errors[0] (\"M-0\")", "errors[49] (\"M-49\")", "and 10 more errors", "60 errors; nothing was imported"},
         52},
    };
    // The repository is not removed between cases, so HoldsNothing() also depends on the earlier
    // cases having left nothing behind.
    for (const FaultsCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = File("bad.json", c.document);
        const RunResult result = Tool({"import", file});
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        // `from` moves to the start of each match, so the next text has to be found at or after
        // it. This is how the order of the messages is checked. A text that is not found leaves
        // `from` as it was, and the remaining texts are still checked.
        std::size_t from = 0;
        for (const std::string& text : c.errHas) {
            const std::size_t at = result.err.find(text, from);
            EXPECT_NE(at, std::string::npos) << text << "\n" << result.err;
            EXPECT_EQ(Occurrences(result.err, text), 1u) << text;
            if (at != std::string::npos) from = at;
        }
        // Both counts must equal messageLines: the first counts line ends, the second counts
        // prefixes with the file's name. Together they catch an extra line as well as a line that
        // lacks the prefix.
        EXPECT_EQ(Occurrences(result.err, "\n"), c.messageLines) << result.err;
        EXPECT_EQ(Occurrences(result.err, "tevo-repo: " + file + ":"), c.messageLines) << "every line names the file";
        // Index 50 is the 51st record, the first one past the limit of 50 reported faults. Only
        // the last case has that many records, so the other cases pass this check trivially.
        EXPECT_THAT(result.err, Not(HasSubstr("errors[50]")));
        EXPECT_TRUE(HoldsNothing()) << "a rejected import wrote records";
    }
}

// The document mixes clashing records with the new record N-1, which stands between the two error
// records that clash. The import has to gather the clashes to the end and still leave N-1 out of
// the repository.
TEST_F(ImportTest, RecordsThatExistAreReportedTogetherBeforeAnythingIsWritten) {
    Import(kBase);
    const std::string before = Dump();
    const std::string document =
        "{\"format\": \"tevo-knowledge-base\", \"version\": 1, \"errors\": [\n"
        "  {\"code\": \"E-1\"},\n"
        "  {\"code\": \"N-1\"},\n"
        "  {\"code\": \"E-2\"}],\n"
        " \"functions\": [{\"name\": \"SelfTest\"}]}";
    const RunResult result = Tool({"import", "-"}, document);
    EXPECT_EQ(result.exitCode, 3) << Describe(result);
    EXPECT_EQ(result.err, "tevo-repo: <stdin>:2:3: 2 error records exist already in " + repo +
                              ": 'E-1' and 'E-2' (--replace replaces them, --skip-existing leaves them)\n"
                              "tevo-repo: <stdin>:5:16: a function exists already in " +
                              repo +
                              ": 'SelfTest' (--replace replaces them, --skip-existing leaves them)\n"
                              "tevo-repo: <stdin>: 3 records exist already; nothing was imported\n");
    EXPECT_THAT(result.err, Not(HasSubstr("N-1")));
    EXPECT_EQ(Dump(), before) << "N-1 must not have been written";

    // Bad input is told before any existing record: exit 2.
    const RunResult bad = Tool({"import", "-"}, KnowledgeBase(R"({"code": "E-1"}, {"code": "N-2", "kind": []})"));
    // E-1 clashes with the repository and N-2 has a kind that is a list, so both sorts of failure
    // are present. The fault in the input wins: the exit code is 2, not the 3 of a clash, and the
    // clash is not mentioned.
    EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
    EXPECT_THAT(bad.err, Not(HasSubstr("exists already")));
}

// ---------------------------------------------------------------------------
// --dry-run, --skip-existing, --replace.

TEST_F(ImportTest, DryRunWritesNothingAndTellsWhatTheImportWouldDo) {
    // The repository file does not exist yet, and a dry run has to cope with that without creating
    // it. This must come before the Import() below, which makes the file.
    const RunResult missing = Tool({"import", "--dry-run", "-"}, kBase);
    EXPECT_EQ(missing.exitCode, 0) << Describe(missing);
    EXPECT_THAT(missing.out, HasSubstr("would import 2 error records and 1 function into"));
    EXPECT_FALSE(std::filesystem::exists(repo)) << "a dry run created the repository file";

    Import(kBase);
    // The raw bytes are kept beside the dump, so a dry run that rewrote the file with the same
    // records would be noticed too.
    const std::optional<std::string> bytes = ReadBytes(repo);
    const std::string before = Dump();
    const std::string update = KnowledgeBase(R"({"code": "E-1", "title": "New"}, {"code": "N-1"}, {"code": "N-2"})");
    // The update has one record that exists, E-1, and two that are new. With --replace all 3 count
    // as imported and 1 of them as replaced; with --skip-existing 2 are imported and 1 is skipped.
    // With neither option the dry run ends with exit code 3, as the real import would, and giving
    // both is an error of the command line, exit code 2.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string outHas;
        std::string errHas;
    } cases[] = {
        {{"import", "--dry-run", "-"}, 3, "", "an error record exists already in " + repo + ": 'E-1'"},
        {{"import", "--dry-run", "--replace", "-"},
         0,
         "would import 3 error records and 0 functions into " + repo + ", replacing 1 existing",
         ""},
        {{"import", "--dry-run", "--skip-existing", "-"},
         0,
         "would import 2 error records and 0 functions into " + repo + "; would skip 1 existing",
         ""},
        {{"import", "--dry-run", "--replace", "--skip-existing", "-"}, 2, "", "cannot be given together"},
    };
    for (const auto& c : cases) {
        // The last argument is "-", so the one before it is the last option of the case and serves
        // as its label.
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        const RunResult result = Tool(c.args, update);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        // An empty expected text is contained in any output, so a case with an empty outHas or
        // errHas checks nothing about that stream.
        EXPECT_THAT(result.out, HasSubstr(c.outHas));
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(ReadBytes(repo), bytes);
    }
}

// Runs the same update under each option and reads the records back, so the summary line is
// checked against what the repository really holds. The update has one existing and one new error
// record, and one existing function.
TEST_F(ImportTest, SkipExistingLeavesRecordsAndReplaceReplacesThem) {
    const std::string update =
        KnowledgeBase(R"({"code": "E-1", "title": "New"}, {"code": "N-1"})", R"({"name": "SelfTest", "use_count": 9})");
    // The counts follow from the update: --skip-existing imports only N-1 and skips E-1 and
    // SelfTest, while --replace imports all three and replaces two. Giving both options is refused
    // with exit code 2, so the old title "Lamp low" and use count 5 stay and N-1 is absent.
    const struct {
        const char* label;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string e1Title;  // E-1's title afterwards
        int useCount;         // SelfTest's afterwards
        bool n1;              // N-1 there afterwards
    } cases[] = {
        {"--skip-existing",
         {"--skip-existing"},
         0,
         "imported 1 error record and 0 functions into " + repo + "; skipped 2 existing\n",
         "Lamp low",
         5,
         true},
        {"--replace",
         {"--replace"},
         0,
         "imported 2 error records and 1 function into " + repo + ", replacing 2 existing\n",
         "New",
         9,
         true},
        {"both", {"--replace", "--skip-existing"}, 2, "", "Lamp low", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts again from kBase. Without the removal the Import() below would find its
        // own records from the case before and end with exit code 3.
        std::filesystem::remove(repo);
        Import(kBase);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-");
        const RunResult result = Tool(args, update);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(result.out, c.out);
        // json::parse throws when the tool printed no JSON, so a record that is gone fails the
        // test here instead of comparing as empty.
        const json e1 = json::parse(Tool({"get", "--json", "E-1"}).out);
        EXPECT_EQ(e1["title"], c.e1Title);
        const json selfTest = json::parse(Tool({"function", "get", "--json", "SelfTest"}).out);
        EXPECT_EQ(selfTest["use_count"], c.useCount);
        // `get` ends with exit code 1 for a record that is not there, which tells it apart from
        // bad input (2) and a clash (3).
        EXPECT_EQ(Tool({"get", "N-1"}).exitCode, c.n1 ? 0 : 1);
    }
    // A name taken by the other kind of record is no record to skip.
    const RunResult other = Tool({"import", "--skip-existing", "-"}, KnowledgeBase(R"({"code": "SelfTest"})"));
    // The last case above was refused, so the repository still holds kBase with SelfTest as a
    // function. --skip-existing passes over records of the same kind only; an error record that
    // takes a function's name is a clash and ends with exit code 3.
    EXPECT_EQ(other.exitCode, 3) << Describe(other);
    EXPECT_THAT(other.err, HasSubstr("an error record has the name of a function in " + repo + ": 'SelfTest'"));
}

// Re-importing many records that exist gives one line for each kind of
// clash, in the order of its first record, with the count and the first
// names, instead of a line for each record.
TEST_F(ImportTest, RecordsThatExistAreToldOneLineForEachKindWithTheirCount) {
    std::string errors;
    for (int i = 0; i < 50; ++i) errors += std::string(i ? ",\n" : "") + "{\"code\": \"E-" + std::to_string(i) + "\"}";
    Import(KnowledgeBase(errors, R"({"name": "F-1"}, {"name": "F-2"})"));
    const std::string hint = " (--replace replaces them, --skip-existing leaves them)";
    // Up to three names are written out; past that the first three are followed by a count, so 50
    // records give 47 more. The total line appears only when more than one record clashes. In the
    // last case F-9 is new, so the total is 2 + 2 = 4, and its second message starts at column
    // 126, where the functions' first record E-5 begins.
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::string errors;
        std::string functions;
        std::vector<std::string> lines;  // after "tevo-repo: <stdin>"
    } cases[] = {
        {"one", {}, R"({"code": "E-7"})", "", {":1:60: an error record exists already in " + repo + ": 'E-7'" + hint}},
        {"three, all named",
         {},
         R"({"code": "N-1"}, {"code": "E-1"}, {"code": "E-2"}, {"code": "E-3"})",
         "",
         {":1:77: 3 error records exist already in " + repo + ": 'E-1', 'E-2' and 'E-3'" + hint,
          ": 3 records exist already; nothing was imported"}},
        {"fifty, the first three named",
         {},
         errors,
         "",
         {":1:60: 50 error records exist already in " + repo + ": 'E-0', 'E-1', 'E-2' and 47 more" + hint,
          ": 50 records exist already; nothing was imported"}},
        {"kinds in the order of their first record",
         {"--skip-existing"},
         R"({"code": "F-2"}, {"code": "E-1"}, {"code": "F-1"})",
         R"({"name": "E-5"}, {"name": "F-9"}, {"name": "E-6"})",
         {":1:60: 2 error records have the names of functions in " + repo +
              ": 'F-2' and 'F-1' (a name is an error record's or a function's, never both)",
          ":1:126: 2 functions have the names of error records in " + repo +
              ": 'E-5' and 'E-6' (a name is an error record's or a function's, never both)",
          ": 4 records exist already; nothing was imported"}},
    };
    const std::string before = Dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("-");
        const RunResult result = Tool(args, KnowledgeBase(c.errors, c.functions));
        EXPECT_EQ(result.exitCode, 3) << Describe(result);
        // The whole of standard error is compared, not parts of it, so an additional line or
        // another order of the groups fails the case.
        std::string expected;
        for (const std::string& line : c.lines) expected += "tevo-repo: <stdin>" + line + "\n";
        EXPECT_EQ(result.err, expected);
        // `before` can be taken once ahead of the loop because each case is rejected. A case that
        // imports something would need its own state to compare with.
        EXPECT_EQ(Dump(), before) << "a rejected import wrote records";
    }
}

// ---------------------------------------------------------------------------
// Kinds by name.

TEST_F(ImportTest, KindsMayBeNamesInAnyCaseAndExportWritesNumbers) {
    // Names are matched without regard to case, and a number is accepted beside them. The export
    // is read back to see which number each name became.
    Import(KnowledgeBase(R"({"code": "K-1", "kind": "Hardware"}, {"code": "K-2", "kind": "MAINTENANCE"},
                            {"code": "K-3", "kind": 3}, {"code": "K-4", "kind": "unspecified"})"));
    const json exported = json::parse(Tool({"export"}).out);
    std::vector<int> kinds;
    // get<int>() throws on a JSON text, so an export that wrote kinds as names would fail here,
    // not just one with wrong numbers. The values come in the order of the export, which has to be
    // K-1 to K-4.
    for (const json& record : exported["errors"]) kinds.push_back(record["kind"].get<int>());
    EXPECT_EQ(kinds, (std::vector<int>{1, 5, 3, 0}));

    const std::string record = dir.File("record.json");
    WriteBytes(record, R"({"code": "K-5", "kind": "software"})");
    // `add` and `modify` read a single record instead of a knowledge base, and have to accept the
    // same kind names: "software" is stored as 2.
    const RunResult added = Tool({"add", "--json", record});
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    EXPECT_EQ(json::parse(Tool({"get", "--json", "K-5"}).out)["kind"], 2);
    // Two fields are wrong at once, a misspelt kind and a text as the model type. Both checks
    // below must hold, so `modify` may not stop at the first fault either.
    WriteBytes(record, R"({"code": "K-5", "kind": "sofware", "model_type": "x"})");
    const RunResult bad = Tool({"modify", "--json", record});
    EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
    EXPECT_THAT(bad.err, HasSubstr("\"kind\": expected a kind name"));
    EXPECT_THAT(bad.err, HasSubstr("\"model_type\""));
}

// ---------------------------------------------------------------------------
// The progress bar.

TEST_F(ImportTest, ProgressBarEndsItsLineBeforeTheSummary) {
    // The bar is tested with standard error attached to a terminal, so a machine that has no
    // pseudo-terminal skips the test instead of failing it.
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    std::string errors;
    for (int i = 0; i < 1500; ++i)
        errors += (i > 0 ? "," : "") + std::string(R"({"code": "P-)") + std::to_string(i) + "\"}";
    const std::string file = File("large.json", KnowledgeBase(errors));
    RunOptions options;
    // Tool() has no parameter for run options, so this test calls RunTool() and has to name the
    // repository itself with -r.
    options.stderrTerminal = true;
    const RunResult result = RunTool({"-r", repo, "import", file}, options);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(result.out, "imported 1500 error records and 0 functions into " + repo + "\n");
    // The last drawing of the bar is the full one, and its line is ended
    // (the terminal writes the line end as CR LF).
    ASSERT_THAT(result.err, EndsWith("\n"));
    // Redrawings of the bar go back to the start of the line with a CR and add no line end. A
    // single "\n" therefore means that all drawings shared one line and that this line was ended
    // once.
    EXPECT_EQ(Occurrences(result.err, "\n"), 1u) << result.err;
    // The line end is taken off first, then the CR that the terminal put before it. Otherwise
    // rfind('\r') would find that CR and leave nothing to look at. What follows the last remaining
    // CR is the final drawing; if there is none, npos + 1 is 0 and the whole text is taken. The
    // ASSERT above ensures that there is a character to remove.
    std::string bar = result.err.substr(0, result.err.size() - 1);
    if (!bar.empty() && bar.back() == '\r') bar.pop_back();
    EXPECT_THAT(bar.substr(bar.rfind('\r') + 1), HasSubstr("100% (1500 records)"));

    // A failing import ends the bar's line before its message too.
    const RunResult failed = RunTool({"-r", repo, "import", file}, options);
    // The same file is imported again without --replace, so its 1500 records exist already and the
    // import ends with exit code 3.
    EXPECT_EQ(failed.exitCode, 3) << Describe(failed);
    // The bar is drawn while the input is read, before the check of the
    // last record is done; the message starts on a line of its own.
    const std::size_t message = failed.err.find("tevo-repo: ");
    ASSERT_NE(message, std::string::npos) << failed.err;
    // The test for 0 comes first because there is no character before the start of the text. It
    // also allows a run in which no bar was drawn ahead of the message.
    EXPECT_TRUE(message == 0 || failed.err[message - 1] == '\n') << failed.err;
    // The search starts at the message, so drawings of the bar before it are allowed and only one
    // that comes after it fails.
    EXPECT_EQ(failed.err.find("importing [", message), std::string::npos) << "the bar drawn over the message";
}

// ---------------------------------------------------------------------------
// CSV.

// Texts that need quoting, non-ASCII, varying step counts, an empty step in
// the middle, kinds with and without names.
const char* const kCsvFixture = R"({"format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "C-1", "title": "Comma, and \"quotes\"", "model": "TV-200",
     "description": "Line one\nline two\r\nline three", "kind": 1, "model_type": -7,
     "steps": ["First, check", "", "Then \"reset\""]},
    {"code": "C-2", "title": "Größe überschritten — 温度", "model": "", "description": "",
     "kind": 42, "model_type": 0, "steps": []},
    {"code": "C-3", "title": " leading and trailing blanks ", "model": "M", "description": "x",
     "kind": 5, "model_type": 2147483647, "steps": ["only one"]}],
  "functions": [{"name": "SelfTest", "title": "t", "description": "d", "type": 1, "use_count": 5}]})";

// Takes records through CSV into a second repository and exports them again. The bytes are
// compared first with a written-out text and then between the two exports, so a mistake that the
// reader and the writer share would still show in the first comparison.
TEST_F(ImportTest, CsvExportImportExportGivesTheSameBytes) {
    Import(kCsvFixture);
    const std::string first = dir.File("first.csv");
    const RunResult exported = Tool({"export", first});
    ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
    // CSV has no place for functions. The export says so on standard error but still succeeds, so
    // a script that looks only at the exit code is not told.
    EXPECT_EQ(exported.err, "tevo-repo: 1 function is not part of a CSV export; use JSON to keep them\n");
    const std::optional<std::string> csv = ReadBytes(first);
    ASSERT_TRUE(csv.has_value());
    // The record with the most steps, C-1 with three, decides the number of step columns, and
    // shorter records are filled up with empty cells. Kinds 1 and 5 are written as names, but 42
    // has none and stays a number. Rows end in CR LF, while line breaks inside a quoted cell keep
    // the form they had. Blanks at the ends of a cell need no quotes and must survive.
    EXPECT_EQ(*csv,
              "code,title,model,description,kind,model_type,step1,step2,step3\r\n"
              "C-1,\"Comma, and \"\"quotes\"\"\",TV-200,\"Line one\nline two\r\nline three\","
              "hardware,-7,\"First, check\",,\"Then \"\"reset\"\"\"\r\n"
              "C-2,Größe überschritten — 温度,,,42,0,,,\r\n"
              "C-3, leading and trailing blanks ,M,x,maintenance,2147483647,only one,,\r\n");

    const std::string second = dir.File("second.db");
    const RunResult imported = Tool({"import", first}, "", second);
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    EXPECT_EQ(imported.out, "imported 3 error records and 0 functions into " + second + "\n");
    const RunResult again = Tool({"export", "--format", "csv"}, "", second);
    ASSERT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_EQ(again.out, *csv);

    // The records themselves came through, not just their CSV.
    json original = json::parse(Tool({"export"}).out);
    // The second repository was filled from CSV and so has no functions. They are emptied in the
    // original, which leaves the error records to be compared field by field.
    original["functions"] = json::array();
    EXPECT_EQ(json::parse(Tool({"export"}, "", second).out), original);
}

// The texts in errHas begin right after the file's name, with ":" and a line number. They are
// looked for together with the name, so a message with the wrong place does not match.
struct CsvCase {
    const char* label;
    std::string input;
    int exitCode;
    std::vector<std::string> errHas;
};

// CSV faults are given by line and by field or cell number, without a column. The loop looks for
// each expected text on its own and, unlike the JSON test, checks neither their order nor the
// number of lines.
TEST_F(ImportTest, BadCsvIsReportedLineByLineAndNothingIsWritten) {
    const std::string header = "code,title,model,description,kind,model_type,step1\r\n";
    const std::vector<CsvCase> cases = {
        {"a quote that never closes ends the reading, after the rows before it",
         header + "A,t,m,d,bad,0,s\r\nB,\"open\nstill open,1,0\n",
         2,
         {":2: field \"kind\"", ":3: cell 2: the quote that opens here is never closed",
          ": 2 errors; nothing was imported"}},
        {"a quote that never closes in the first cell",
         header + "\"A,t\n",
         2,
         {":2: cell 1: the quote that opens here is never closed"}},
        {"more cells than the header",
         header + "A,t,m,d,1,0,s,extra\r\n",
         2,
         {":2: 8 cells, more than the header's 7"}},
        {"missing columns",
         "code,title,description\nA,t,d\n",
         2,
         {":1: the header lacks the column(s) model, kind, model_type"}},
        {"an unknown column",
         "code,title,model,description,kind,model_type,stepx\n",
         2,
         {":1: the header: unknown column \"stepx\""}},
        {"a bad kind", header + "A,t,m,d,hardwar,0\r\n", 2, {":2: field \"kind\": \"hardwar\" is neither a kind name"}},
        {"a bad model type", header + "A,t,m,d,1,12x\r\n", 2, {":2: field \"model_type\": \"12x\" is not an integer"}},
        {"an empty code", header + ",t,m,d,1,0\r\n", 2, {":2: field \"code\": the code is empty"}},
        {"a code twice",
         header + "A,t,m,d,1,0\r\nB\r\nA,t2\r\n",
         2,
         {":4: field \"code\": \"A\" is used already on line 2"}},
        {"text that is not UTF-8", header + "A,\xff\r\n", 2, {":2: field \"title\": the text is not UTF-8"}},
        {"a quote inside an unquoted cell", header + "A,say \"hi\"\r\n", 2, {":2: cell 2: a quote"}},
        {"every fault, the line of each (a quoted line break counts)",
         header + "A,\"two\nlines\",m,d,bad,0\nB,t,m,d,1,x\n,t\n",
         2,
         {":3: field \"kind\"", ":4: field \"model_type\"", ":5: field \"code\"", ": 3 errors; nothing was imported"}},
        {"an empty file", "", 2, {":1: no header row"}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = File("bad.csv", c.input);
        const RunResult result = Tool({"import", file});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        for (const std::string& text : c.errHas) EXPECT_THAT(result.err, HasSubstr("tevo-repo: " + file + text));
        EXPECT_TRUE(HoldsNothing());
    }
}

// In the literal below, "T" may follow \xBF because it is no hexadecimal digit. A header beginning
// with "CODE" would not do there: the C would be read as part of the escape, so the literal would
// have to be split.
TEST_F(ImportTest, CsvReadsWhatSpreadsheetsWrite) {
    // A byte order mark, LF line ends, columns in another order and case,
    // short rows, empty lines, kinds by name and number, empty kind and
    // model type, empty cells at the end of the steps.
    const std::string file = File("sheet.CSV",
                                  "\xEF\xBB\xBFTitle,CODE,Kind,model_type,model,description,step2,step1\n"
                                  "Lamp,S-1,Hardware,3,M,d,second,first\n"
                                  "\n"
                                  "Short,S-2\n"
                                  "Empty step,S-3,4,,M,d,,\n");
    const RunResult result = Tool({"import", file});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const json exported = json::parse(Tool({"export"}).out);
    // Steps follow the numbers in their column names, not the position of the columns: step2
    // stands before step1, yet "first" comes first. The short row S-2 gets empty texts, zeros and
    // no steps. In S-3 both step cells are empty, which gives no steps at all, not two empty ones.
    // The byte order mark must not become part of the name "Title".
    EXPECT_EQ(exported["errors"], json::parse(R"([
      {"code": "S-1", "title": "Lamp", "model": "M", "description": "d", "kind": 1,
       "model_type": 3, "steps": ["first", "second"]},
      {"code": "S-2", "title": "Short", "model": "", "description": "", "kind": 0,
       "model_type": 0, "steps": []},
      {"code": "S-3", "title": "Empty step", "model": "M", "description": "d", "kind": 4,
       "model_type": 0, "steps": []}])"));
}

// A step list that ends with an empty step cannot be told from one filled up with empty cells,
// since the import drops empty cells at the end. The export therefore refuses it, as it does a
// title whose bytes are not UTF-8, instead of writing a file that would read back differently.
TEST_F(ImportTest, CsvExportRefusesWhatCsvCannotHold) {
    Import(KnowledgeBase(R"({"code": "H-1", "title": {"hex": "ff00"}},
                            {"code": "H-2", "steps": ["a", ""]})"));
    const std::string out = dir.File("out.csv");
    const RunResult result = Tool({"export", out});
    // Both records must be named in one run, and no file may remain at the target, not even one
    // with just the header.
    EXPECT_EQ(result.exitCode, 2) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr("'" + out + "': errors[0] (\"H-1\"), field \"title\": the text is not UTF-8"));
    EXPECT_THAT(result.err,
                HasSubstr("'" + out + "': errors[1] (\"H-2\"), field \"steps\"[1]: the last step is empty"));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// ---------------------------------------------------------------------------
// Cells that a spreadsheet runs as formulas: those that begin with = + - @.

TEST_F(ImportTest, CsvExportNamesTheRecordsWithCellsThatASpreadsheetRunsAsFormulas) {
    // The raw string uses the delimiter x because texts such as =HYPERLINK(1) put a closing
    // parenthesis right before a quote, which would end a plain R"(...)" literal early.
    Import(KnowledgeBase(R"x({"code": "=HYPERLINK(1)", "title": "t"},
                            {"code": "F-title", "title": "+1+1"},
                            {"code": "F-model", "model": "-2"},
                            {"code": "F-description", "description": "@SUM(A1)"},
                            {"code": "F-step", "steps": ["ok", "=cmd"]},
                            {"code": "N-quoted", "title": "'=not a formula", "model_type": -5, "kind": -3},
                            {"code": "N-inside", "title": "a=b", "description": "x-y +z @w"})x"));
    const RunResult result = Tool({"export", "--format", "csv"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // Five records are named, one for each text field that can hold such a cell: code, title,
    // model, description and step. N-quoted begins with a quote, and its negative kind and model
    // type are numbers, so it is not counted. N-inside has the characters only further on in its
    // texts. The message is a warning; the export still succeeds.
    EXPECT_EQ(result.err,
              "tevo-repo: standard output: 5 records have a cell beginning with = + - or @, which a "
              "spreadsheet may run as a formula: '=HYPERLINK(1)', 'F-title', 'F-model', "
              "'F-description', 'F-step'; --escape-formulas writes such cells with a ' before them\n");
    // Without the option the cells are written as they are.
    EXPECT_THAT(result.out, HasSubstr("\r\n=HYPERLINK(1),t,"));
    // The empty cells between are title, model and description. The kind was not given and is
    // written as "unspecified", and the model type as 0.
    EXPECT_THAT(result.out, HasSubstr("\r\nF-step,,,,unspecified,0,ok,=cmd\r\n"));

    const RunResult escaped = Tool({"export", "--format", "csv", "--escape-formulas"});
    ASSERT_EQ(escaped.exitCode, 0) << Describe(escaped);
    EXPECT_EQ(escaped.err, "") << "nothing left to warn about";
}

TEST_F(ImportTest, EscapedFormulasComeBackByteForByteAlsoCellsThatBeganWithAQuote) {
    // Each text (the title of its record) and how export --escape-formulas
    // writes it: a quote before every text that begins, after any quotes,
    // with = + - or @.
    const struct {
        const char* title;
        const char* written;
    } cells[] = {
        {"=1+1", "'=1+1"},
        {"+49 30 1234", "'+49 30 1234"},
        {"-check the lamp", "'-check the lamp"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"=", "'="},
        {"'=already quoted", "''=already quoted"},
        {"''+two quotes", "'''+two quotes"},
        {"'plain after a quote", "'plain after a quote"},
        {"'", "'"},
        {"it's fine", "it's fine"},
        {"a=b", "a=b"},
    };
    std::string records;
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        if (i > 0) records += ",";
        // The record is built with the JSON library, not by joining texts, so quotes or
        // backslashes in a title added to the table later are escaped properly.
        records += json{{"code", "E-" + std::to_string(i)}, {"title", cells[i].title}}.dump();
    }
    // The other text cells too, and numbers, which are not escaped.
    records += R"(,{"code": "=code", "model": "+m", "description": "'-d", "steps": ["@s", "'@t"],
                   "model_type": -5, "kind": -2})";
    Import(KnowledgeBase(records));
    const std::string original = Tool({"export"}).out;

    const std::string csv = dir.File("escaped.csv");
    const RunResult exported = Tool({"export", "--escape-formulas", csv});
    ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
    // A file that cannot be read becomes an empty text, and the searches below then fail with the
    // title of each cell.
    const std::string text = ReadBytes(csv).value_or("");
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        SCOPED_TRACE(cells[i].title);
        // The "\r\n" before the code and the ",,," after the title tie the match to whole cells,
        // so a quote too many or too few on either side is noticed. The three commas enclose the
        // empty model and description.
        EXPECT_THAT(text, HasSubstr("\r\nE-" + std::to_string(i) + "," + cells[i].written + ",,,"));
    }
    // The kind -2 and the model type -5 stay without a quote although they begin with a minus, as
    // the escape is for texts only. The description '-d and the step '@t had one quote and now
    // have two.
    EXPECT_THAT(text, HasSubstr("\r\n'=code,,'+m,''-d,-2,-5,'@s,''@t\r\n"));

    const std::string second = dir.File("second.db");
    const RunResult imported = Tool({"import", "--escape-formulas", csv}, "", second);
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    // The JSON exports are compared, as they show the texts themselves. Comparing only the CSV
    // would miss a change that the escaping hides on both sides.
    EXPECT_EQ(Tool({"export"}, "", second).out, original) << "a text changed on the way through";
    const RunResult again = Tool({"export", "--format", "csv", "--escape-formulas"}, "", second);
    EXPECT_EQ(again.out, text);

    // Read without the option, the quotes are part of the texts.
    const std::string third = dir.File("third.db");
    // The same file is read into a third repository without --escape-formulas. The option has to
    // be given on both sides: the import does not notice by itself that a file was escaped, and
    // "'=1+1" keeps its quote.
    ASSERT_EQ(Tool({"import", csv}, "", third).exitCode, 0);
    EXPECT_EQ(json::parse(Tool({"get", "--json", "E-0"}, "", third).out)["title"], "'=1+1");
}

// The option is refused wherever the format is not CSV, be it chosen by --format, by the extension
// or by default. An export to standard output without --format counts as JSON.
TEST_F(ImportTest, EscapeFormulasIsForCsvOnly) {
    Import(kBase);
    const std::string jsonFile = File("in.json", kBase);
    // The case with --format json and a .csv name shows that the format in force decides, not the
    // extension. The import case uses records that exist already, which would otherwise end with
    // exit code 3, so exit code 2 also shows that the option is checked before the records.
    const struct {
        const char* label;
        std::vector<std::string> args;
    } cases[] = {
        {"export to standard output", {"export", "--escape-formulas"}},
        {"export to a JSON file", {"export", "--escape-formulas", dir.File("out.json")}},
        {"export --format json", {"export", "--escape-formulas", "--format", "json", dir.File("out.csv")}},
        {"export --format html", {"export", "--escape-formulas", "--format", "html", dir.File("site")}},
        {"import of JSON", {"import", "--escape-formulas", "--dry-run", jsonFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr("--escape-formulas is for CSV"));
        EXPECT_EQ(result.out, "");
    }
    // A refused export must stop before it opens or creates its target, so none of the three paths
    // given above may exist.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("site")));
}

TEST_F(ImportTest, FormatComesFromTheOptionElseTheExtension) {
    Import(kBase);
    // The longest step list in kBase has one step, so the export has just the column step1. Adding
    // steps to kBase would change this header.
    const std::string csvHeader = "code,title,model,description,kind,model_type,step1\r\n";
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string file;  // written by the export; empty: standard output
        bool csv;
    } cases[] = {
        {".csv in any case", {"export", dir.File("a.Csv")}, dir.File("a.Csv"), true},
        {"another name is JSON", {"export", dir.File("a.txt")}, dir.File("a.txt"), false},
        {"--format csv beats .json", {"export", "--format", "CSV", dir.File("b.json")}, dir.File("b.json"), true},
        {"--format json beats .csv", {"export", "--format", "json", dir.File("b.csv")}, dir.File("b.csv"), false},
        {"standard output is JSON", {"export", "-"}, "", false},
        {"standard output with --format csv", {"export", "--format", "csv"}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = Tool(c.args);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const std::string text = c.file.empty() ? result.out : ReadBytes(c.file).value_or("");
        // rfind with position 0 tries only the start of the text, so a result of 0 means that the
        // text begins with the header. The two checks together require one format and rule out the
        // other. A missing file reads as empty and then fails at least one of them.
        EXPECT_EQ(text.rfind(csvHeader, 0) == 0, c.csv) << text;
        EXPECT_EQ(text.rfind("{", 0) == 0, !c.csv) << text;
    }
    const std::string csvAsJson = File("records.json", csvHeader + "N-1,t,m,d,1,0,s\r\n");
    // The content is CSV under a .json name. The import goes by the name and fails to read it as
    // JSON; it does not look at the content to pick a format. With --format csv the same file is
    // accepted.
    EXPECT_EQ(Tool({"import", "--dry-run", csvAsJson}).exitCode, 2) << "read as JSON";
    const RunResult forced = Tool({"import", "--format", "csv", csvAsJson});
    EXPECT_EQ(forced.exitCode, 0) << Describe(forced);
    EXPECT_EQ(Tool({"get", "N-1"}).exitCode, 0);
    EXPECT_EQ(Tool({"import", "--format", "xml", csvAsJson}).exitCode, 2);
}

// ---------------------------------------------------------------------------
// A large input, read as a stream.

// `count` error records, one to a line from line 3 on ("E-0" on line 3),
// then `functions` (a JSON text without its brackets) on the line after.
std::string LargeJson(int count, const std::string& last = "", const std::string& ending = "]}\n") {
    // Record E-i stands on line i + 3. `last` is put straight after the last record, so it has to
    // bring its own comma and newline. `ending` closes the list of functions and the document; a
    // caller replaces it to add a function or to break the syntax at the very end.
    std::string text = "{\"format\": \"tevo-knowledge-base\", \"version\": 1,\n \"errors\": [\n";
    for (int i = 0; i < count; ++i)
        text += std::string(i > 0 ? ",\n" : "") + R"(  {"code": "E-)" + std::to_string(i) + R"(", "title": "Record )" +
                std::to_string(i) + R"(", "kind": 2, "steps": ["Check.", "Reset."]})";
    text += last + "\n ], \"functions\": [{\"name\": \"F\", \"use_count\": 3}" + ending;
    return text;
}

// The same records as CSV, "E-0" on line 2, and `last` as the last row.
std::string LargeCsv(int count, const std::string& last = "") {
    std::string text = "code,title,model,description,kind,model_type,step1,step2\r\n";
    for (int i = 0; i < count; ++i)
        text += "E-" + std::to_string(i) + ",Record " + std::to_string(i) + ",M,d,software,0,Check.,Reset.\r\n";
    return text + last;
}

// errHas leaves out the name of the input, so one text serves for the run on a file and for the
// run on standard input.
struct LargeCase {
    const char* label;
    std::string input;
    bool csv;
    int exitCode;
    std::string errHas;
};

// Each fault comes after 3000 good records, by which time an import that writes as it reads may
// have written many of them. The test shows that these are taken back, and that a repeated code is
// found even when its first use lies at the start of the input.
TEST_F(ImportTest, AFaultAtTheEndOfALargeInputIsToldWithItsPlaceAndNothingIsImported) {
    constexpr int kCount = 3000;
    const std::string lastLine = std::to_string(kCount + 3);  // of a last JSON record
    const std::vector<LargeCase> cases = {
        {"a bad field in the last record", LargeJson(kCount, ",\n  {\"code\": \"Z\", \"kind\": \"hardwar\"}"), false, 2,
         ":" + lastLine + ":17: errors[3000] (\"Z\"), field \"kind\": expected a kind name"},
        {"the last record gives the first one's code", LargeJson(kCount, ",\n  {\"code\": \"E-0\"}"), false, 2,
         ":" + lastLine + ":4: errors[3000]: \"E-0\" is used already by errors[0]"},
        {"a function takes the name of the first record", LargeJson(kCount, "", ", {\"name\": \"E-1\"}]}"), false, 2,
         ":" + std::to_string(kCount + 3) + ":51: functions[1]: \"E-1\" is used already by errors[1]"},
        {"a syntax error at the very end", LargeJson(kCount, "", "]"), false, 2,
         ":" + std::to_string(kCount + 3) + ":49: syntax error"},
        {"a name repeated in the last record", LargeJson(kCount, ",\n  {\"code\": \"Z\", \"code\": \"Y\"}"), false, 2,
         ":" + lastLine + ":17: errors[3000]: the field \"code\" is repeated"},
        {"CSV: a bad kind in the last row", LargeCsv(kCount, "Z,t,m,d,hardwar,0\r\n"), true, 2,
         ":" + std::to_string(kCount + 2) + ": field \"kind\": \"hardwar\" is neither a kind name"},
        {"CSV: the last row gives the first one's code", LargeCsv(kCount, "E-0,t\r\n"), true, 2,
         ":" + std::to_string(kCount + 2) + ": field \"code\": \"E-0\" is used already on line 2"},
        {"CSV: a quote that never closes in the last row", LargeCsv(kCount, "Z,\"open\r\n"), true, 2,
         ":" + std::to_string(kCount + 2) + ": cell 2: the quote that opens here is never closed"},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A rejected import may leave a file without records. Removing it lets each case start
        // with no repository at all.
        std::filesystem::remove(repo);
        const std::string file = File(c.csv ? "large.csv" : "large.json", c.input);
        const RunResult result = Tool({"import", file});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr("tevo-repo: " + file + c.errHas));
        EXPECT_EQ(Occurrences(result.err, "\n"), 1u) << "one fault only: " << result.err;
        EXPECT_TRUE(HoldsNothing()) << "records of a rejected import were kept";
        // The same from standard input, read once.
        const RunResult piped = Tool({"import", "--format", c.csv ? "csv" : "json", "-"}, c.input);
        EXPECT_EQ(piped.exitCode, c.exitCode) << Describe(piped);
        EXPECT_THAT(piped.err, HasSubstr("tevo-repo: <stdin>" + c.errHas));
        EXPECT_TRUE(HoldsNothing());
    }
}

// Unlike the test before, the repository holds records already, so taking back the 3000 good ones
// must not touch OLD and G. The dump has to stay the same after each case.
TEST_F(ImportTest, ALargeInputThatClashesWithTheRepositoryAtItsEndImportsNothing) {
    constexpr int kCount = 3000;
    Import(KnowledgeBase(R"({"code": "OLD", "title": "Old"})", R"({"name": "G", "use_count": 1})"));
    const std::string before = Dump();
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::string last;
        int exitCode;
        std::string errHas;
    } cases[] = {
        {"a record that exists already",
         {},
         ",\n  {\"code\": \"OLD\"}",
         3,
         ":" + std::to_string(kCount + 3) + ":3: an error record exists already in " + repo + ": 'OLD'"},
        {"--replace: given twice, the second time after replacing",
         {"--replace"},
         ",\n  {\"code\": \"OLD\"},\n  {\"code\": \"OLD\", \"title\": \"twice\"}",
         2,
         ":" + std::to_string(kCount + 4) + ":4: errors[3001]: \"OLD\" is used already by errors[3000]"},
        {"--skip-existing: given twice, the second time after skipping",
         {"--skip-existing"},
         ",\n  {\"code\": \"OLD\"},\n  {\"code\": \"OLD\"}",
         2,
         "errors[3001]: \"OLD\" is used already by errors[3000]"},
        {"--skip-existing: a function's name for a record",
         {"--skip-existing"},
         ",\n  {\"code\": \"G\"}",
         3,
         ":3003:3: an error record has the name of a function in " + repo + ": 'G'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("-");
        const RunResult result = Tool(args, LargeJson(kCount, c.last));
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_EQ(Dump(), before) << "the repository changed";
    }
    // Without a clash the same input goes in whole, replacing the old record.
    const RunResult replaced = Tool({"import", "--replace", "-"}, LargeJson(kCount, ",\n  {\"code\": \"OLD\"}"));
    ASSERT_EQ(replaced.exitCode, 0) << Describe(replaced);
    // The 3000 generated records and OLD make 3001, and the one function is the F that LargeJson()
    // adds. Only OLD was there before, so one is replaced.
    EXPECT_EQ(replaced.out, "imported 3001 error records and 1 function into " + repo + ", replacing 1 existing\n");
    // The new record gives no title, and the result is an empty one, not "Old": replacing
    // exchanges the whole record and does not merge its fields.
    EXPECT_EQ(json::parse(Tool({"get", "--json", "OLD"}).out)["title"], "");
}

// The records may come before the format and version that say whether they can be read at all. The
// import has to accept them and still reject the document if those members turn out wrong or
// missing.
TEST_F(ImportTest, TheDocumentsMembersMayComeInAnyOrder) {
    const std::string inOrder =
        KnowledgeBase(R"({"code": "E-1", "title": "t"}, {"code": "E-2"})", R"({"name": "F", "use_count": 4})");
    const std::string reordered = R"({"functions": [{"use_count": 4, "name": "F"}],
        "errors": [{"title": "t", "code": "E-1"}, {"code": "E-2"}],
        "version": 1, "format": "tevo-knowledge-base"})";
    Import(inOrder);
    const std::string expected = Tool({"export"}).out;
    const std::string second = dir.File("second.db");
    const RunResult result = Tool({"import", "-"}, reordered, second);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The two repositories were filled from differently ordered inputs, and their exports must be
    // equal to the byte, so the order of members in the input leaves no trace.
    EXPECT_EQ(Tool({"export"}, "", second).out, expected);

    // A member missing or wrong is told also when it comes last.
    const RunResult late = Tool({"import", "-"}, R"({"errors": [{"code": "L"}], "version": 2})", dir.File("third.db"));
    EXPECT_EQ(late.exitCode, 2) << Describe(late);
    EXPECT_THAT(late.err, HasSubstr(":1:29: the document, field \"version\": expected 1, found 2"));
    EXPECT_THAT(late.err, HasSubstr("the document: the field \"format\" is missing"));
    // The third repository may exist, but then it must hold no section: the record L was read
    // before the fault. The dump runs only if the file is there.
    EXPECT_FALSE(std::filesystem::exists(dir.File("third.db")) &&
                 !Tool({"dump"}, "", dir.File("third.db")).out.empty());
}

// The JSON part covers functions too. The CSV export leaves out the function F that LargeJson()
// adds, yet both CSV files lack it alike, so the bytes can still be compared.
TEST_F(ImportTest, ExportImportExportOfALargeKnowledgeBaseGivesTheSameBytes) {
    Import(LargeJson(2500));
    for (const char* name : {"first.json", "first.csv"}) {
        SCOPED_TRACE(name);
        const std::string first = dir.File(name);
        ASSERT_EQ(Tool({"export", first}).exitCode, 0);
        // Each format gets a repository of its own, since importing the second file into the same
        // one would clash with the records of the first.
        const std::string copy = dir.File(std::string(name) + ".db");
        const RunResult imported = Tool({"import", first}, "", copy);
        ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
        const std::string again = dir.File(std::string("again-") + name);
        ASSERT_EQ(Tool({"export", again}, "", copy).exitCode, 0);
        const std::optional<std::string> a = ReadBytes(first);
        const std::optional<std::string> b = ReadBytes(again);
        ASSERT_TRUE(a && b);
        // Guards the purpose of the test: 2500 records must come to more than 100000 bytes, about
        // 40 each, so a shortened LargeJson() cannot quietly turn this into a test of a small
        // file.
        EXPECT_GT(a->size(), 100000u);
        // Compares inside EXPECT_TRUE, so a difference prints the short message and not two texts
        // of more than 100000 bytes.
        EXPECT_TRUE(*a == *b) << "the second export differs";
    }
}

}  // namespace
}  // namespace tevo::test
