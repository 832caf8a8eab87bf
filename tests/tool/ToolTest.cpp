// End-to-end tests of tevo-repo: each runs the built binary on files in a
// fresh temporary directory and checks its output, messages and exit code.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ConfigFile.h"
#include "platform/FileSystem.h"
#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Three error records of two kinds and two functions.
const char* const kFixture = R"({
  "format": "tevo-knowledge-base",
  "version": 1,
  "errors": [
    {"code": "E-100", "title": "Lamp intensity low", "model": "TV-200",
     "description": "The lamp output is below its reference value.",
     "kind": 1, "model_type": 200,
     "steps": ["Let the unit warm up.", "Replace the lamp module."]},
    {"code": "E-200", "title": "Detector signal out of range", "model": "TV-200",
     "description": "Dark signal outside its window; check the lamp shutter and the firmware.",
     "kind": 1, "model_type": 200, "steps": []},
    {"code": "S-300", "title": "Firmware checksum error", "model": "TV-300",
     "description": "The firmware image is damaged.",
     "kind": 2, "model_type": 300, "steps": ["Reload the firmware."]}
  ],
  "functions": [
    {"name": "SelfTest", "title": "Self-test", "description": "Checks supply voltages.",
     "type": 1, "use_count": 5},
    {"name": "LampCheck", "title": "Lamp check", "description": "Measures the lamp.",
     "type": 2, "use_count": 0}
  ]
})";

// The fixture's records one by one, with every field present as --json prints them. The tests
// compare them as parsed JSON, so blanks and the order of fields do not matter, but a change to
// kFixture must be repeated here.
const char* const kE100 = R"({"code": "E-100", "title": "Lamp intensity low",
  "model": "TV-200", "description": "The lamp output is below its reference value.",
  "kind": 1, "model_type": 200,
  "steps": ["Let the unit warm up.", "Replace the lamp module."]})";
// Mentions both the lamp and the firmware in its description only, which the search test uses to
// rank it behind records that have the word in their title. Its empty list of steps must still be
// printed as an array.
const char* const kE200 = R"({"code": "E-200", "title": "Detector signal out of range",
  "model": "TV-200",
  "description": "Dark signal outside its window; check the lamp shutter and the firmware.",
  "kind": 1, "model_type": 200, "steps": []})";
const char* const kS300 = R"({"code": "S-300", "title": "Firmware checksum error",
  "model": "TV-300", "description": "The firmware image is damaged.",
  "kind": 2, "model_type": 300, "steps": ["Reload the firmware."]})";
// Its count of 5 is not the default, so a command that wrongly resets the count shows up in the
// comparison.
const char* const kSelfTest = R"({"name": "SelfTest", "title": "Self-test",
  "description": "Checks supply voltages.", "type": 1, "use_count": 5})";
// Its count of 0 is the starting point for the case in which unuse must stop at 0.
const char* const kLampCheck = R"({"name": "LampCheck", "title": "Lamp check",
  "description": "Measures the lamp.", "type": 2, "use_count": 0})";

// Columns of a line on a terminal: one per code point.
std::size_t Columns(const std::string& line) {
    // Counts the bytes that do not continue a UTF-8 sequence, that is, those not of the form
    // 10xxxxxx. For "é", the bytes c3 a9, c3 counts and a9 does not, which gives 1.
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Takes out what wrapping and indenting add, so that text spread over several lines can be
// compared with the text that was put in. The order of the other characters still counts.
std::string WithoutBlanks(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    return text;
}

// Gives each test a directory of its own and the path of a repository file in it. The file does
// not exist until a command creates it, which the tests of a missing repository rely on.
class ToolTest : public ::testing::Test {
protected:
    // Runs the tool on this test's repository file.
    RunResult Tool(std::vector<std::string> args, const std::string& input = "") {
        return RunToolOn(repo, std::move(args), input);
    }

    // Feeds the document through standard input. A failed ASSERT_EQ leaves only this helper: the
    // calling test is marked as failed but goes on.
    void Import(const std::string& document) {
        const RunResult result = Tool({"import", "-"}, document);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    // Uses EXPECT_EQ because the ASSERT forms cannot be used in a function that returns a value;
    // on failure the caller still gets whatever was printed.
    std::string Export() {
        const RunResult result = Tool({"export"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        return result.out;
    }

    // The JSON that a command prints, which must succeed.
    json JsonOf(const std::vector<std::string>& args) {
        const RunResult result = Tool(args);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        // With exceptions turned off, output that is not JSON gives a discarded value, so the
        // caller's comparison fails with a message instead of the test ending in an exception.
        return json::parse(result.out, nullptr, false);
    }

    // Must stay declared before `repo`, whose initializer asks it for the path.
    TempDir dir;
    std::string repo = dir.File("repo.db");
};

// ---------------------------------------------------------------------------
// Lookups and listings on a repository that they do not change.

struct QueryCase {
    // Shown with each failure through SCOPED_TRACE; without it a failure in the loop would not
    // tell which row it came from.
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    // The three lists hold pieces of text, not whole outputs, and an empty list checks nothing.
    // Keys such as "E-100\thardware" carry their tabs and line ends so that the layout is checked
    // as well.
    std::vector<std::string> outHas;
    std::vector<std::string> outLacks;
    std::vector<std::string> errHas;
};

// Runs every row against one repository that is imported once. That works only because the rows
// look things up or are refused; the exports taken before and after the loop would show a row that
// broke this rule.
TEST_F(ToolTest, QueriesPrintTheirRecordsAndExitCodes) {
    Import(kFixture);
    // In these rows exit code 0 also covers a list that matches nothing, 1 stands for a record or
    // function that is not there, and 2 for a command line that is refused. Looking up a name of
    // the wrong sort, such as an error record called SelfTest, counts as not found. The model type
    // 2147483648 is one more than a signed 32-bit integer can hold.
    const std::vector<QueryCase> cases = {
        {"get prints every field and numbers the steps",
         {"get", "E-100"},
         0,
         {"Code:        E-100\n", "Title:       Lamp intensity low\n", "Model:       TV-200\n",
          "Kind:        hardware (1)\n", "Model type:  200\n",
          "Description: The lamp output is below its reference value.\n", "Resolution:\n",
          "  1. Let the unit warm up.\n", "  2. Replace the lamp module.\n"},
         {},
         {}},
        {"get of a record without steps says so", {"get", "E-200"}, 0, {"Resolution:  none\n"}, {}, {}},
        {"get of a missing code", {"get", "E-999"}, 1, {}, {"E-999"}, {"no error record 'E-999' in " + repo}},
        {"get of a function's name", {"get", "SelfTest"}, 1, {}, {}, {"no error record 'SelfTest'"}},
        {"get of an index section", {"get", "REPOSITORY"}, 1, {}, {}, {"no error record"}},
        {"model", {"model", "S-300"}, 0, {"TV-300\n"}, {"S-300"}, {}},
        {"model of a missing code", {"model", "E-999"}, 1, {}, {}, {"no error record 'E-999'"}},
        {"list shows every record with a header",
         {"list"},
         0,
         {"CODE\tKIND\tMODEL\tTITLE\n", "E-100\thardware\tTV-200\tLamp intensity low\n",
          "E-200\thardware\tTV-200\tDetector signal out of range\n",
          "S-300\tsoftware\tTV-300\tFirmware checksum error\n"},
         {"SelfTest", "REPOSITORY"},
         {}},
        {"list --kind by number", {"list", "--kind", "2"}, 0, {"S-300"}, {"E-100", "E-200"}, {}},
        {"list --kind by name", {"list", "--kind", "HARDWARE"}, 0, {"E-100", "E-200"}, {"S-300"}, {}},
        {"list --kind 0 lists no index or function section",
         {"list", "--kind", "0"},
         0,
         {},
         {"REPOSITORY", "FUNCTION", "SelfTest", "LampCheck", "E-100"},
         {}},
        {"list --kind of an unknown name", {"list", "--kind", "weather"}, 2, {}, {}, {"weather"}},
        {"list --model by the words of the model, any case",
         {"list", "--model", "tv 300"},
         0,
         {"S-300"},
         {"E-100", "E-200"},
         {}},
        {"list --model takes whole words", {"list", "--model", "TV-30"}, 0, {"CODE\tKIND"}, {"S-300", "E-100"}, {}},
        {"list --model with --kind",
         {"list", "--model", "TV-200", "--kind", "software"},
         0,
         {},
         {"S-300", "E-100", "E-200"},
         {}},
        {"function list",
         {"function", "list"},
         0,
         {"NAME\tTYPE\tUSES\tTITLE\n", "SelfTest\t1\t5\tSelf-test\n", "LampCheck\t2\t0\tLamp check\n"},
         {"E-100"},
         {}},
        {"function get",
         {"function", "get", "SelfTest"},
         0,
         {"Name:        SelfTest\n", "Title:       Self-test\n", "Type:        1\n", "Use count:   5\n",
          "Description: Checks supply voltages.\n"},
         {},
         {}},
        {"function get of a missing name", {"function", "get", "Nope"}, 1, {}, {}, {"no function 'Nope' in " + repo}},
        {"function get of an error code", {"function", "get", "E-100"}, 1, {}, {}, {"no function"}},
        {"dump shows sections and keys",
         {"dump"},
         0,
         {"[REPOSITORY]\nE-100 = \n", "[E-100]\nTITLE = Lamp intensity low\n", "[FUNCTION]\n", "SelfTest = 5\n"},
         {},
         {}},
        {"export", {"export"}, 0, {"\"format\": \"tevo-knowledge-base\""}, {}, {}},
        {"version", {"--version"}, 0, {std::string("tevo-repo ") + TEVO_PROJECT_VERSION}, {}, {}},
        {"no command", {}, 2, {}, {}, {}},
        {"an unknown command", {"frobnicate"}, 2, {}, {}, {"frobnicate"}},
        {"get without a code", {"get"}, 2, {}, {}, {}},
        {"function without its command", {"function"}, 2, {}, {}, {}},
        {"an unknown option", {"list", "--colour"}, 2, {}, {}, {"--colour"}},
        {"add with --json and a field option", {"add", "--json", "x.json", "--code", "X"}, 2, {}, {}, {}},
        {"add without a code", {"add", "--title", "T"}, 2, {}, {}, {"--code"}},
        {"a model type beyond 32 bits",
         {"add", "--code", "X", "--model-type", "2147483648"},
         2,
         {},
         {},
         {"2147483648"}},
    };
    // Taken after the import and before the first row, as the state that the rows must leave.
    const std::string before = Export();
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        for (const std::string& text : c.outHas) EXPECT_THAT(result.out, HasSubstr(text));
        for (const std::string& text : c.outLacks) EXPECT_THAT(result.out, Not(HasSubstr(text)));
        for (const std::string& text : c.errHas) EXPECT_THAT(result.err, HasSubstr(text));
        // Holds for each failing row, also for those that expect no particular text, such as the
        // one without a command.
        if (c.exitCode != 0) {
            EXPECT_FALSE(result.err.empty()) << "a failure must say why";
        }
    }
    // Compares the exported text, so it notices a changed record but not a change in the file that
    // leaves the export the same.
    EXPECT_EQ(Export(), before) << "a query changed the repository";
}

// Checks that --json gives whole records, not the few columns of the plain listings. A lookup
// prints one object and a listing prints an array, whose order must be that of the import.
TEST_F(ToolTest, JsonOutputCarriesWholeRecords) {
    Import(kFixture);
    // The expected values are parsed, so only content and the order of arrays are compared.
    // `model` is the exception to whole records: it prints just the code and the model.
    const struct {
        const char* label;
        std::vector<std::string> args;
        json expected;
    } cases[] = {
        {"get", {"get", "--json", "E-100"}, json::parse(kE100)},
        {"model", {"model", "--json", "S-300"}, json::parse(R"({"code": "S-300", "model": "TV-300"})")},
        {"list", {"list", "--json"}, json::array({json::parse(kE100), json::parse(kE200), json::parse(kS300)})},
        {"list of one kind", {"list", "--kind", "software", "--json"}, json::array({json::parse(kS300)})},
        {"function list",
         {"function", "list", "--json"},
         json::array({json::parse(kSelfTest), json::parse(kLampCheck)})},
        {"function get", {"function", "get", "--json", "LampCheck"}, json::parse(kLampCheck)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(JsonOf(c.args), c.expected);
    }
}

// Pins down two rules: each word must occur somewhere in the record, not necessarily in the same
// field, and a match in the code or title goes before a match elsewhere.
TEST_F(ToolTest, SearchMatchesEveryWordAndRanksCodeAndTitleFirst) {
    Import(kFixture);
    // "lamp module" finds E-100 because "lamp" is in its title and "module" in a step. "firmware"
    // puts S-300 first for its title, although E-200, which has the word in its description, comes
    // earlier in the list. "e" occurs in the code or title of all three, so they keep the order of
    // the list.
    const struct {
        const char* label;
        std::vector<std::string> words;
        std::vector<std::string> codes;  // in the order printed; none: exit 1
    } cases[] = {
        {"title before description", {"lamp"}, {"E-100", "E-200"}},
        {"ignores case", {"LaMp"}, {"E-100", "E-200"}},
        {"every word, across fields", {"lamp", "module"}, {"E-100"}},
        {"words in one argument", {"lamp module"}, {"E-100"}},
        {"steps are searched", {"reload"}, {"S-300"}},
        {"model is searched", {"tv-300"}, {"S-300"}},
        {"code and title rank first, in listing order", {"e"}, {"E-100", "E-200", "S-300"}},
        {"a title match before an earlier description match", {"firmware"}, {"S-300", "E-200"}},
        {"nothing matches", {"lamp", "checksum"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The JSON form lets the test read the codes in the order printed, without searching the
        // plain text for them.
        std::vector<std::string> args = {"search", "--json"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const RunResult result = Tool(args);
        // Finding nothing is exit code 1, yet the output must still be JSON: the parse below
        // throws on anything else, and an empty array gives the empty list of codes that is
        // expected.
        ASSERT_EQ(result.exitCode, c.codes.empty() ? 1 : 0) << Describe(result);
        std::vector<std::string> codes;
        for (const json& record : json::parse(result.out)) codes.push_back(record["code"]);
        EXPECT_EQ(codes, c.codes);
        if (c.codes.empty()) {
            EXPECT_THAT(result.err, HasSubstr("matches"));
        }
    }
    // Plain output keeps the same order.
    const RunResult plain = Tool({"search", "firmware"});
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    // Needed for the comparison that follows: a missing E-200 would give npos, the largest value,
    // and S-300 would seem to come before it.
    ASSERT_NE(plain.out.find("E-200"), std::string::npos);
    EXPECT_LT(plain.out.find("S-300"), plain.out.find("E-200"));
}

// ---------------------------------------------------------------------------
// Editing: each case starts from the fixture, runs its steps and checks the
// records that result.

struct Step {
    // A row may leave out the last two values: {{"delete", "E-200"}, 0} runs with empty input and
    // has only its exit code checked. A step with a code other than 0 must also write something to
    // standard error.
    Step(std::vector<std::string> args_, int exitCode_, std::string input_ = "",
         std::optional<std::string> out_ = std::nullopt)
        : args(std::move(args_)), exitCode(exitCode_), input(std::move(input_)), out(std::move(out_)) {}
    std::vector<std::string> args;
    int exitCode;
    std::string input;
    std::optional<std::string> out;  // the exact standard output, when given
};

// Run after the last step of its case. The command has to succeed, since it goes through JsonOf,
// so a record that should be gone is checked through a listing or by a step that expects exit code
// 1.
struct Check {
    std::vector<std::string> args;  // prints JSON
    json expected;
};

// The steps run in order on a freshly imported fixture, each seeing what the earlier ones did.
// Where a step is meant to fail, the checks show that the records are as before.
struct EditCase {
    const char* label;
    std::vector<Step> steps;
    std::vector<Check> checks;
};

// Throws on malformed text, so a mistyped expectation does not pass unnoticed as an odd value.
json Record(const char* text) { return json::parse(text); }

// Works on its own copy, so the shared expected records stay as they are. Calls can be nested to
// change several fields, as in With(With(e100, "title", "New title"), "kind", 3).
json With(json record, const std::string& field, json value) {
    record[field] = std::move(value);
    return record;
}

// Covers the commands that write. Exit code 3 means that the name is taken, 1 that the record to
// change is missing, and 2 that the request is refused. Error codes and function names share one
// set of names: adding an error called SelfTest gives 3, while changing or deleting an error of
// that name gives 1 and leaves the function alone.
TEST_F(ToolTest, EditingCommandsChangeRecordsAndReportTheirOutcome) {
    const json e100 = Record(kE100);
    const json selfTest = Record(kSelfTest);
    // The two untouched listings, expected after steps that must change nothing. They are in
    // import order, which the array comparison checks too.
    const json allErrors = json::array({Record(kE100), Record(kE200), Record(kS300)});
    const json allFunctions = json::array({Record(kSelfTest), Record(kLampCheck)});
    // Options change only the fields they name, whereas a JSON record replaces the whole and sets
    // absent fields to "" or 0. The use count goes its own way: `function add` stores 0 even when
    // given 9, `function modify` keeps the 5, use, use and unuse lead from 5 over 6 and 7 back to
    // 6, and only `import --replace` sets it, here to 42.
    const std::vector<EditCase> cases = {
        {"add from options",
         {{{"add", "--code", "N-1", "--title", "T", "--model", "M", "--description", "D", "--kind", "maintenance",
            "--model-type", "-5", "--step", "one", "--step", "two words"},
           0}},
         {{{"get", "--json", "N-1"}, Record(R"({"code": "N-1", "title": "T", "model": "M", "description": "D",
                      "kind": 5, "model_type": -5, "steps": ["one", "two words"]})")}}},
        {"add from JSON on standard input, missing fields defaulted",
         {{{"add", "--json", "-"}, 0, R"({"code": "N-2", "title": "From stdin", "steps": ["s"]})"}},
         {{{"get", "--json", "N-2"}, Record(R"({"code": "N-2", "title": "From stdin", "model": "", "description": "",
                      "kind": 0, "model_type": 0, "steps": ["s"]})")}}},
        {"add of an existing code exits 3 and keeps the record",
         {{{"add", "--code", "E-100", "--title", "Other"}, 3}},
         {{{"get", "--json", "E-100"}, e100}}},
        {"add of a function's name exits 3",
         {{{"add", "--code", "SelfTest"}, 3}},
         {{{"function", "get", "--json", "SelfTest"}, selfTest}, {{"list", "--json"}, allErrors}}},
        {"add of an index section's name is refused",
         {{{"add", "--code", "FUNCTION"}, 2}},
         {{{"list", "--json"}, allErrors}, {{"function", "list", "--json"}, allFunctions}}},
        {"add from JSON with an unknown field is refused",
         {{{"add", "--json", "-"}, 2, R"({"code": "N-3", "titel": "typo"})"}},
         {{{"list", "--json"}, allErrors}}},
        {"modify keeps the fields not given",
         {{{"modify", "--code", "E-100", "--title", "New title", "--kind", "3"}, 0}},
         {{{"get", "--json", "E-100"}, With(With(e100, "title", "New title"), "kind", 3)}}},
        {"modify --step replaces all steps",
         {{{"modify", "--code", "E-100", "--step", "only"}, 0}},
         {{{"get", "--json", "E-100"}, With(e100, "steps", json::array({"only"}))}}},
        {"modify from JSON replaces the whole record",
         {{{"modify", "--json", "-"}, 0, R"({"code": "E-100", "title": "Only title"})"}},
         {{{"get", "--json", "E-100"},
           Record(R"({"code": "E-100", "title": "Only title", "model": "", "description": "",
                      "kind": 0, "model_type": 0, "steps": []})")}}},
        {"modify of a missing code exits 1 and adds nothing",
         {{{"modify", "--code", "E-999", "--title", "x"}, 1}},
         {{{"list", "--json"}, allErrors}}},
        {"modify of a function's name exits 1 and keeps the function",
         {{{"modify", "--code", "SelfTest", "--title", "x"}, 1}},
         {{{"function", "get", "--json", "SelfTest"}, selfTest}}},
        {"delete removes the record",
         {{{"delete", "E-200"}, 0}, {{"get", "E-200"}, 1}},
         {{{"list", "--json"}, json::array({Record(kE100), Record(kS300)})}}},
        {"delete of a missing code or of a function exits 1",
         {{{"delete", "E-999"}, 1}, {{"delete", "SelfTest"}, 1}, {{"delete", "FUNCTION"}, 1}},
         {{{"list", "--json"}, allErrors}, {{"function", "list", "--json"}, allFunctions}}},
        {"function add from options",
         {{{"function", "add", "--name", "Calib", "--title", "Calibration", "--description", "d", "--type", "7"}, 0}},
         {{{"function", "get", "--json", "Calib"},
           Record(R"({"name": "Calib", "title": "Calibration", "description": "d", "type": 7,
                      "use_count": 0})")}}},
        {"function add from JSON stores the count 0",
         {{{"function", "add", "--json", "-"}, 0, R"({"name": "Calib", "use_count": 9})"}},
         {{{"function", "get", "--json", "Calib"},
           Record(R"({"name": "Calib", "title": "", "description": "", "type": 0,
                      "use_count": 0})")}}},
        {"function add of an existing name exits 3",
         {{{"function", "add", "--name", "SelfTest", "--title", "x"}, 3}, {{"function", "add", "--name", "E-100"}, 3}},
         {{{"function", "get", "--json", "SelfTest"}, selfTest}, {{"get", "--json", "E-100"}, e100}}},
        {"function modify keeps the count and the fields not given",
         {{{"function", "modify", "--name", "SelfTest", "--title", "Self test"}, 0}},
         {{{"function", "get", "--json", "SelfTest"}, With(selfTest, "title", "Self test")}}},
        {"function modify from JSON replaces the texts and type, not the count",
         {{{"function", "modify", "--json", "-"}, 0, R"({"name": "SelfTest", "type": 9})"}},
         {{{"function", "get", "--json", "SelfTest"},
           Record(R"({"name": "SelfTest", "title": "", "description": "", "type": 9,
                      "use_count": 5})")}}},
        {"function modify of a missing name exits 1",
         {{{"function", "modify", "--name", "Nope", "--title", "x"}, 1}},
         {{{"function", "list", "--json"}, allFunctions}}},
        {"function delete removes the function",
         {{{"function", "delete", "LampCheck"}, 0}, {{"function", "get", "LampCheck"}, 1}},
         {{{"function", "list", "--json"}, json::array({Record(kSelfTest)})}}},
        {"function delete of a missing name or of an error code exits 1",
         {{{"function", "delete", "Nope"}, 1}, {{"function", "delete", "E-100"}, 1}},
         {{{"function", "list", "--json"}, allFunctions}, {{"get", "--json", "E-100"}, e100}}},
        {"function use and unuse count and print the count",
         {{{"function", "use", "SelfTest"}, 0, "", "6\n"},
          {{"function", "use", "SelfTest"}, 0, "", "7\n"},
          {{"function", "unuse", "SelfTest"}, 0, "", "6\n"}},
         {{{"function", "get", "--json", "SelfTest"}, With(selfTest, "use_count", 6)}}},
        {"function unuse stops at 0",
         {{{"function", "unuse", "LampCheck"}, 0, "", "0\n"}},
         {{{"function", "list", "--json"}, allFunctions}}},
        {"function use of a missing name exits 1 and counts nothing",
         {{{"function", "use", "Nope"}, 1}},
         {{{"function", "list", "--json"}, allFunctions}}},
        {"import --replace replaces records and use counts",
         {{{"import", "--replace", "-"},
           0,
           R"({"format": "tevo-knowledge-base", "version": 1,
               "errors": [{"code": "E-100", "title": "Replaced"}, {"code": "N-9"}],
               "functions": [{"name": "SelfTest", "title": "Again", "use_count": 42}]})"}},
         {{{"get", "--json", "E-100"}, Record(R"({"code": "E-100", "title": "Replaced", "model": "", "description": "",
                      "kind": 0, "model_type": 0, "steps": []})")},
          {{"get", "--json", "N-9"}, Record(R"({"code": "N-9", "title": "", "model": "", "description": "",
                      "kind": 0, "model_type": 0, "steps": []})")},
          {{"function", "get", "--json", "SelfTest"},
           Record(R"({"name": "SelfTest", "title": "Again", "description": "", "type": 0,
                      "use_count": 42})")}}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a new file. Without this the import would be refused from the
        // second case on, because its codes exist already. On the first pass there is no file,
        // which `remove` accepts.
        std::filesystem::remove(repo);
        Import(kFixture);
        for (const Step& step : c.steps) {
            const RunResult result = Tool(step.args, step.input);
            EXPECT_EQ(result.exitCode, step.exitCode) << Describe(result);
            // Only the steps of `function use` and `function unuse` give an output; it is compared
            // whole, with its line end, because it is the new count.
            if (step.out) {
                EXPECT_EQ(result.out, *step.out);
            }
            if (step.exitCode != 0) {
                EXPECT_FALSE(result.err.empty()) << "a failure must say why";
            }
        }
        // Runs even when a step above has failed its expectation, so one run shows both the wrong
        // exit code and its effect on the records.
        for (const Check& check : c.checks) EXPECT_EQ(JsonOf(check.args), check.expected);
    }
}

// ---------------------------------------------------------------------------
// Import and export.

// A replacing write that was killed leaves its temporary file beside the
// file: the next export into the file removes it and says so, but leaves
// one that a running export holds, and files that are not of that name.
TEST_F(ToolTest, AnExportRemovesTheTemporaryFileThatAKilledExportLeft) {
    // The repository only needs something to export; the sample serves for that.
    const RunResult imported = Tool({"import", SampleKnowledgeBase()});
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    const std::string out = dir.File("out.json");
    // The first two names have the same form, a number and eight hex digits after the name of the
    // export file, so only the hold on one of them can make the difference. The third begins alike
    // but lacks that form and must be left alone.
    const std::string abandoned = out + ".tmp-4242-0badcafe";
    const std::string held = out + ".tmp-4343-deadbeef";
    const std::string other = out + ".tmp-notours";
    // Each file is closed at the end of its round, so none of the three is in use until one is
    // opened again below.
    for (const std::string& path : {abandoned, held, other}) {
        tevo::tool::File made = tevo::tool::OpenFile(path, "wb");
        ASSERT_TRUE(made) << path;
        ASSERT_GE(std::fputs("part of an export", made.get()), 0);
    }
    // Held as a running export holds its temporary file.
    tevo::tool::File holding = tevo::tool::OpenFile(held, "rb+");
    // The first half guards the second, which gets an open file only. `holding` lives until the
    // end of the test, so the hold lasts through both exports.
    ASSERT_TRUE(holding && tevo::tool::HoldOpenFile(holding.get()));

    // Both rounds write to the same path. The first has the abandoned file to remove; the second,
    // in the other format, shows that the held file and the oddly named one are left alone there
    // too.
    for (const char* format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        const RunResult result = Tool({"export", "--force", "--format", format, out});
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        // Only the first round can report the removal, as the file is gone by the second.
        if (std::string(format) == "json") {
            EXPECT_THAT(result.err, testing::HasSubstr("tevo-repo: removed an unfinished export left by an "
                                                       "earlier run: '" +
                                                       abandoned + "'\n"));
        }
        EXPECT_FALSE(std::filesystem::exists(abandoned));
        // The file in use must not even be mentioned, or the message would claim a removal that
        // did not happen.
        EXPECT_THAT(result.err, testing::Not(testing::HasSubstr(held)));
        EXPECT_TRUE(std::filesystem::exists(held));
        EXPECT_TRUE(std::filesystem::exists(other));
    }
}

// Checks the round trip twice: first by content, sample against export, then byte for byte, export
// against the export of a second repository made from it. The first finds lost data, the second an
// export that depends on more than the records.
TEST_F(ToolTest, ExportOfAnImportedExportGivesTheSameBytes) {
    const RunResult first = Tool({"import", SampleKnowledgeBase()});
    ASSERT_EQ(first.exitCode, 0) << Describe(first);
    const std::string exported = Export();
    ASSERT_FALSE(exported.empty());
    // The export holds exactly what the sample holds, with the fields that
    // the sample leaves out at their defaults.
    json sample = json::parse(*ReadBytes(SampleKnowledgeBase()));
    // The defaults leave out the code, and those for functions leave out the name, because an
    // entry cannot do without it.
    const json errorDefaults = json::parse(R"({"title": "", "model": "", "description": "",
                                               "kind": 0, "model_type": 0, "steps": []})");
    const json functionDefaults = json::parse(R"({"title": "", "description": "", "type": 0, "use_count": 0})");
    for (json& record : sample["errors"])
        for (const auto& [field, value] : errorDefaults.items())
            if (!record.contains(field)) record[field] = value;
    for (json& function : sample["functions"])
        for (const auto& [field, value] : functionDefaults.items())
            if (!function.contains(field)) function[field] = value;
    // Both sides are parsed, so layout is ignored, but the records and functions must come in the
    // order of the sample.
    EXPECT_EQ(json::parse(exported), sample);

    const std::string exportFile = dir.File("export.json");
    WriteBytes(exportFile, exported);
    // A separate repository, so that what it exports can come only from the file imported into it.
    const std::string second = dir.File("second.db");
    const RunResult again = RunTool({"-r", second, "import", exportFile});
    ASSERT_EQ(again.exitCode, 0) << Describe(again);
    const std::string secondExport = dir.File("second-export.json");
    const RunResult written = RunTool({"-r", second, "export", secondExport});
    ASSERT_EQ(written.exitCode, 0) << Describe(written);
    // With a file name given, the records go to that file and standard output stays empty.
    EXPECT_TRUE(written.out.empty());
    // Compared as bytes, not as parsed JSON: a changed order of fields or another way of escaping
    // would fail here.
    EXPECT_EQ(ReadBytes(secondExport), exported);
}

TEST_F(ToolTest, EveryByteStringRoundTrips) {
    // Empty code, NUL, control characters, text that is not UTF-8, the
    // extremes of every integer.
    const std::string document = R"({
  "format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "", "title": "empty code"},
    {"code": "X\u0000Y", "title": "nul \u0000 and\ncontrol \u001f\u007f",
     "model": {"hex": "ff00fe80"},
     "description": "h\u00e9llo \u2713 \ud834\udd1e [sec] key=value \\ back",
     "kind": -2147483648, "model_type": 2147483647,
     "steps": ["", {"HEX": "ignored"}]}
  ],
  "functions": [
    {"name": {"hex": "E29C"}, "title": "cut UTF-8", "type": -1, "use_count": 2147483647}
  ]
})";
    // {"HEX": ...} is no text form: the import must refuse it.
    const RunResult refused = Tool({"import", "-"}, document);
    // The faulty step is in the second record, and the message counts from 0, hence errors[1].
    // That the good first record was not stored either shows in the next import, which would
    // otherwise be refused because its empty code exists.
    EXPECT_EQ(refused.exitCode, 2) << Describe(refused);
    EXPECT_THAT(refused.err, HasSubstr("errors[1]"));

    std::string accepted = document;
    const std::string refusedText = R"({"HEX": "ignored"})";
    // Swaps the refused step for a valid one and keeps the rest of the document. The bytes c0 af
    // are not UTF-8, so they have to come back in the hex form.
    accepted.replace(accepted.find(refusedText), refusedText.size(), R"({"hex": "c0af"})");
    Import(accepted);
    const std::string exported = Export();
    // Differs from the input in two ways: absent fields appear with their defaults, and the name
    // given as "E29C" comes back in lower case. The integers are the ends of the signed 32-bit
    // range, and they must return unchanged.
    const json expected = json::parse(R"({
  "format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "", "title": "empty code", "model": "", "description": "", "kind": 0,
     "model_type": 0, "steps": []},
    {"code": "X\u0000Y", "title": "nul \u0000 and\ncontrol \u001f\u007f",
     "model": {"hex": "ff00fe80"},
     "description": "h\u00e9llo \u2713 \ud834\udd1e [sec] key=value \\ back",
     "kind": -2147483648, "model_type": 2147483647, "steps": ["", {"hex": "c0af"}]}
  ],
  "functions": [
    {"name": {"hex": "e29c"}, "title": "cut UTF-8", "description": "", "type": -1,
     "use_count": 2147483647}
  ]
})");
    EXPECT_EQ(json::parse(exported), expected);
    // Looks at the raw text, because the parsed comparison cannot tell how the NUL was written; it
    // must be the escape, with the text after it intact.
    EXPECT_THAT(exported, HasSubstr(R"("code": "X\u0000Y")"));

    const std::string second = dir.File("second.db");
    WriteBytes(dir.File("export.json"), exported);
    ASSERT_EQ(RunTool({"-r", second, "import", dir.File("export.json")}).exitCode, 0);
    // The odd values must survive a second import as well, with the hex forms read back from the
    // tool's own export.
    EXPECT_EQ(RunTool({"-r", second, "export"}).out, exported);
}

// Compares the whole output, so it fixes the order of sections and keys. REPOSITORY lists the
// error codes as keys with empty values, FUNCTION lists the names with their use counts, and each
// record has a section of its own. A change in how records are stored will show up here.
TEST_F(ToolTest, DumpShowsEverySectionAndKeyEscaped) {
    // The code is A\B, since JSON turns the doubled backslash into one. The dump doubles it again
    // and writes bytes outside printable ASCII as \x and two hex digits: U+0001 becomes \x01, and
    // "é" becomes \xc3\xa9.
    Import(R"({"format": "tevo-knowledge-base", "version": 1,
      "errors": [{"code": "A\\B", "title": "t\u0001", "model": "\u00e9", "steps": ["s1"]}],
      "functions": [{"name": "F", "title": "f", "type": 3, "use_count": 2}]})");
    const RunResult result = Tool({"dump"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // One step gives RESOLVE1, numbered from 1, and RESOLVENUM holds how many there are. The
    // sections are separated by an empty line, with none after the last.
    EXPECT_EQ(result.out,
              "[REPOSITORY]\n"
              "A\\\\B = \n"
              "\n"
              "[A\\\\B]\n"
              "TITLE = t\\x01\n"
              "MODELNAME = \\xc3\\xa9\n"
              "DESCRIPTION = \n"
              "ERRORKIND = 0\n"
              "MODELTYPE = 0\n"
              "RESOLVE1 = s1\n"
              "RESOLVENUM = 1\n"
              "\n"
              "[FUNCTION]\n"
              "F = 2\n"
              "\n"
              "[F]\n"
              "TITLE = f\n"
              "DESCRIPTION = \n"
              "FUNCTIONTYPE = 3\n");
}

// One import that must fail. `document` is written to a file as it stands, so it may be text that
// is not JSON; `replace` comes last so that rows without it import plainly.
struct FaultCase {
    const char* label;
    std::string document;
    int exitCode;
    std::vector<std::string> errHas;
    bool replace = false;  // import with --replace
};

// An import is all or nothing: whatever is wrong, and however late in the document it stands, the
// repository keeps its bytes. The rows can share one repository for that reason.
TEST_F(ToolTest, BadImportChangesNothingAndSaysWhere) {
    // Puts the document on one line, which fixes the columns in the expected messages. The text
    // before the first error is 59 characters long, so that record starts at column 60. Changing
    // this frame moves the positions in the table.
    const auto kb = [](const std::string& errors, const std::string& functions = "") {
        return R"({"format": "tevo-knowledge-base", "version": 1, "errors": [)" + errors + R"(], "functions": [)" +
               functions + "]}";
    };
    // Exit code 2 is for a faulty document, 3 for a clash with what is stored. In the row with
    // 1:77 the first record takes columns 60 to 74, and a comma and a blank follow, so E-100
    // starts at 77. N-1 stands before it and is new, which shows that records before the clash are
    // not kept.
    const std::vector<FaultCase> cases = {
        {"a JSON syntax error names its line",
         "{\n  \"format\": \"tevo-knowledge-base\",\n  \"version\": 1\n  \"errors\": []\n}\n",
         2,
         {"bad.json:4:10: syntax error"}},
        {"text that is not UTF-8 is a syntax error",
         "{\"format\": \"tevo-knowledge-base\", \"version\": 1,\n\"errors\": [{\"code\": \"\xff\"}]}",
         2,
         {"bad.json:2:22: syntax error"}},
        {"empty input", "", 2, {"bad.json:1:1: syntax error"}},
        {"a wrong field type names the record and the field",
         kb(R"({"code": "N-1"}, {"code": "N-2", "kind": true})"),
         2,
         {"errors[1]", "\"kind\"", "expected an integer"}},
        {"a number too large for any type", kb(R"({"code": "N-1", "model_type": 2e666666})"), 2, {"number overflow"}},
        {"a fraction is no integer", kb(R"({"code": "N-1", "model_type": 1.5})"), 2, {"errors[0]", "\"model_type\""}},
        {"an integer beyond 32 bits",
         kb(R"({"code": "N-1", "model_type": 2147483648})"),
         2,
         {"errors[0]", "\"model_type\"", "out of range"}},
        {"a step of the wrong type", kb(R"({"code": "N-1", "steps": ["a", 7]})"), 2, {"errors[0]", "\"steps\"[1]"}},
        {"steps that are no array", kb(R"({"code": "N-1", "steps": "a"})"), 2, {"\"steps\""}},
        {"a misspelt field", kb(R"({"code": "N-1", "titel": "x"})"), 2, {"errors[0]", "\"titel\"", "unknown field"}},
        {"a missing code", kb(R"({"title": "x"})"), 2, {"errors[0]", "\"code\"", "missing"}},
        {"a hex text of odd length",
         kb(R"({"code": "N-1", "title": {"hex": "abc"}})"),
         2,
         {"errors[0]", "\"title\"", "even"}},
        {"a hex text with other digits", kb(R"({"code": "N-1", "title": {"hex": "zz"}})"), 2, {"\"title\""}},
        {"a wrong type in a function",
         kb("", R"({"name": "F", "use_count": "5"})"),
         2,
         {"functions[0]", "\"use_count\""}},
        {"a negative use count",
         kb("", R"({"name": "F", "use_count": -1})"),
         2,
         {"functions[0]", "\"use_count\"", "out of range"}},
        {"a code twice in the file", kb(R"({"code": "N-1"}, {"code": "N-1"})"), 2, {"errors[1]", "errors[0]"}},
        {"a function named like an error in the file",
         kb(R"({"code": "N-1"})", R"({"name": "N-1"})"),
         2,
         {"functions[0]", "errors[0]"}},
        {"an index section's name", kb(R"({"code": "REPOSITORY"})"), 2, {"errors[0]", "index"}},
        {"another format", R"({"format": "other", "version": 1})", 2, {"\"format\""}},
        {"another version", R"({"format": "tevo-knowledge-base", "version": 2})", 2, {"\"version\""}},
        {"no object", "[]", 2, {"expected an object"}},
        {"a code that exists is refused",
         kb(R"({"code": "N-1"}, {"code": "E-100"})"),
         3,
         {"bad.json:1:77: ", "'E-100'", "exists already", "--replace"}},
        {"a function that exists is refused",
         kb(R"({"code": "N-1"})", R"({"name": "SelfTest"})"),
         3,
         {"bad.json:1:92: ", "'SelfTest'", "exists already"}},
        {"an error code that is a function's name even with --replace",
         kb(R"({"code": "SelfTest"})"),
         3,
         {"bad.json:1:60: ", "'SelfTest'"},
         true},
    };
    Import(kFixture);
    const std::string exported = Export();
    // The raw bytes are kept next to the export, because a write that changed the file but not its
    // records would go unseen in the export alone.
    const std::optional<std::string> bytes = ReadBytes(repo);
    // Without this, a repository that could not be read before or after would give two empty
    // values, and the comparison in the loop would pass.
    ASSERT_TRUE(bytes.has_value());
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir.File("bad.json");
        // Each row overwrites the same file. Its name is part of the expected messages, which
        // begin with "bad.json:" and a line and column.
        WriteBytes(file, c.document);
        const RunResult result = c.replace ? Tool({"import", "--replace", file}) : Tool({"import", file});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        // Checked for each row, also where no position is expected: the user must learn which file
        // was at fault.
        EXPECT_THAT(result.err, HasSubstr(file));
        for (const std::string& text : c.errHas) EXPECT_THAT(result.err, HasSubstr(text));
        EXPECT_EQ(ReadBytes(repo), bytes) << "the repository file changed";
        EXPECT_EQ(Export(), exported) << "the repository's data changed";
    }
}

// Expects exit code 4, which here stands for a file that cannot be read, apart from the 2 for a
// faulty document.
TEST_F(ToolTest, ImportOfAMissingFileFailsAndCreatesNoRepository) {
    const std::string missing = dir.File("missing.json");
    const RunResult result = Tool({"import", missing});
    EXPECT_EQ(result.exitCode, 4) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr(missing));
    // No earlier command ran in this test, so a file here could only come from the failed import.
    EXPECT_FALSE(std::filesystem::exists(repo));
}

// ---------------------------------------------------------------------------
// The repository file: where it is, a missing one, one that is not ours.

TEST_F(ToolTest, RepositoryComesFromOptionThenEnvironmentThenDefault) {
    const std::string optionFile = dir.File("option.db");
    const std::string envFile = dir.File("env.db");
    // The name that the tool takes in its current directory when nothing else names a file. The
    // runs below make the temporary directory the current one, so the file appears beside the
    // other two.
    const std::string defaultFile = dir.File("tevo-repository.db");
    // Each row adds a record, which creates the repository, so the file that appears shows which
    // source won. The rows with an option set the variable too, to show that the option goes
    // first. Note the last two: nullopt leaves the variable unset, while "" sets it to nothing,
    // and both lead to the default.
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::optional<std::string> environment;
        std::string expectedFile;
    } cases[] = {
        {"option before the command", {"-r", optionFile, "add", "--code", "X"}, envFile, optionFile},
        {"option after the command", {"add", "--code", "X", "--repository", optionFile}, envFile, optionFile},
        {"environment", {"add", "--code", "X"}, envFile, envFile},
        {"default in the current directory", {"add", "--code", "X"}, std::nullopt, defaultFile},
        {"default when the environment names no file", {"add", "--code", "X"}, "", defaultFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the files of the row before, since the test judges by which of the three exists.
        for (const auto& file : {optionFile, envFile, defaultFile}) std::filesystem::remove(file);
        RunOptions options;
        // Uses RunTool directly here, as RunToolOn would put a -r of its own before the arguments
        // and settle the question.
        options.repository = c.environment;
        options.workingDirectory = dir.Path();
        const RunResult result = RunTool(c.args, options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        for (const auto& file : {optionFile, envFile, defaultFile})
            EXPECT_EQ(std::filesystem::exists(file), file == c.expectedFile) << file;
        // Existing is not enough: the record must also be found in the file when it is named
        // outright.
        EXPECT_EQ(RunTool({"-r", c.expectedFile, "get", "X"}).exitCode, 0);
    }
    // An empty -r is an error, unlike an empty variable, which falls back to the default.
    const RunResult empty = RunTool({"-r", "", "list"});
    EXPECT_EQ(empty.exitCode, 2) << Describe(empty);
    EXPECT_THAT(empty.err, HasSubstr("empty"));
}

TEST_F(ToolTest, MissingRepositoryIsNamedByReadersAndIsNotCreatedByThem) {
    // A command that only reads says that the file is not there (a mistyped
    // -r or TEVO_REPOSITORY), exit 2; one that changes an existing record
    // finds none, exit 1. Neither leaves a file behind.
    const struct {
        // Sorted by what the command is for: those that read give 2 and name the file, those that
        // change a record give 1, as if the record were missing. A new command belongs in one of
        // these groups.
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"list"}, 2},
        {{"list", "--json"}, 2},
        {{"function", "list"}, 2},
        {{"function", "get", "F"}, 2},
        {{"get", "E-1"}, 2},
        {{"model", "E-1"}, 2},
        {{"dump"}, 2},
        {{"export"}, 2},
        {{"delete", "E-1"}, 1},
        {{"modify", "--code", "E-1", "--title", "t"}, 1},
        {{"function", "modify", "--name", "F", "--title", "t"}, 1},
        {{"function", "delete", "F"}, 1},
        {{"function", "use", "F"}, 1},
        {{"function", "unuse", "F"}, 1},
    };
    for (const auto& c : cases) {
        // Labels the row with its first two words. The remainder keeps the index valid for
        // commands of one word: for {"dump"} 1 % 1 is 0, so the word is repeated.
        SCOPED_TRACE(c.args.front() + " " + c.args.at(1 % c.args.size()));
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        // Holds for `list --json` too: no empty array is printed that a script could take for an
        // empty repository.
        EXPECT_EQ(result.out, "");
        if (c.exitCode == 2) {
            EXPECT_THAT(result.err, HasSubstr("repository file " + repo + " does not exist"));
        }
        // Checked after each row, which also makes sure that the next one starts without a file.
        EXPECT_FALSE(std::filesystem::exists(repo));
    }
    // In a folder that does not exist, the same.
    const RunResult nowhere = RunTool({"-r", dir.File("no/such/dir/x.db"), "get", "A"});
    EXPECT_EQ(nowhere.exitCode, 2) << Describe(nowhere);
    EXPECT_THAT(nowhere.err, HasSubstr("does not exist"));
}

TEST_F(ToolTest, FileThatIsNotARepositoryIsReportedAndLeftAlone) {
    const std::string foreign = dir.File("notes.txt");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "These are notes, not a repository file.\n";
    WriteBytes(foreign, text);
    std::filesystem::create_directory(dir.File("folder"));
    const struct {
        const char* label;
        std::string file;
        std::vector<std::string> args;
        // The result code whose text must be in the message. Taking the text from ConfigResultText
        // keeps the table free of its wording.
        long reason;
    } cases[] = {
        {"get on a text file", foreign, {"get", "E-1"}, CONFIG_FORMAT},
        {"add to a text file", foreign, {"add", "--code", "E-1"}, CONFIG_FORMAT},
        {"import into a text file", foreign, {"import", SampleKnowledgeBase()}, CONFIG_FORMAT},
        {"list of a directory", dir.File("folder"), {"list"}, CONFIG_IO_ERROR},
    };
    // Rows that only read and rows that write are treated alike: exit code 4, with the file and
    // the reason named.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"-r", c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 4) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.file));
        EXPECT_THAT(result.err, HasSubstr(ConfigResultText(c.reason)));
    }
    // Checked once at the end, after the lookup, the add and the import have all been tried on the
    // file.
    EXPECT_EQ(ReadBytes(foreign), text);
}

// ---------------------------------------------------------------------------
// Plain output on an 80-column terminal; help; the progress bar.

TEST_F(ToolTest, PlainOutputFitsEightyColumnsAndLosesNoText) {
    // Sixty short words can be wrapped at blanks, while the run of 130 x is longer than a line and
    // has to be broken inside. The accented words at the end have more bytes than columns, so a
    // width counted in bytes would show.
    std::string description;
    for (int i = 0; i < 60; ++i) description += "word" + std::to_string(i) + " ";
    description += std::string(130, 'x') + " end \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9";
    const std::string longStep = "Step " + std::string(200, 's');
    // Wider than the whole terminal, not just than its column, so no layout can keep it on one
    // line.
    const std::string longCode = std::string(90, 'C');
    ASSERT_EQ(Tool({"add", "--code", "W-1", "--title", std::string(120, 'T'), "--model", std::string(40, 'M'),
                    "--description", description, "--step", longStep})
                  .exitCode,
              0);
    ASSERT_EQ(Tool({"add", "--code", longCode, "--title", "long code"}).exitCode, 0);

    // Only a terminal's output is fitted to its width.
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // Runs a command with standard output on an 80-column terminal. COLUMNS is removed so that a
    // value in the tester's environment cannot take the place of the terminal's width, and the
    // pager and colours are off so that `out` holds the plain text.
    const auto onTerminal = [&](const std::vector<std::string>& args) {
        std::vector<std::string> full = {"-r", repo, "--no-pager", "--color=never"};
        full.insert(full.end(), args.begin(), args.end());
        RunOptions options;
        options.stdoutTerminalColumns = 80;
        options.environment = {{"COLUMNS", std::nullopt}};
        return RunTool(full, options);
    };
    // The search finds the record with the 90-character code through its title "long code", so it
    // has to fit that code as well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get", "W-1"}, {"list"}, {"search", "long"}}) {
        SCOPED_TRACE(args.front());
        const RunResult result = onTerminal(args);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        // Measured in code points, so a line with "é" is not counted as longer than it looks.
        for (const std::string& line : Lines(result.out)) EXPECT_LE(Columns(line), 80u) << line;
    }
    // Every character of the description and the step is printed, in order.
    const std::string get = onTerminal({"get", "W-1"}).out;
    // Cuts out what stands between the label and "Resolution:"; 12 is the length of
    // "Description:". The test text contains neither label, so the first match is the right one.
    const std::string descriptionPart =
        get.substr(get.find("Description:") + 12, get.find("Resolution:") - get.find("Description:") - 12);
    EXPECT_EQ(WithoutBlanks(descriptionPart), WithoutBlanks(description));
    // Takes all that follows "1. ", which works because the single step is the last thing printed.
    EXPECT_EQ(WithoutBlanks(get.substr(get.find("1. ") + 3)), WithoutBlanks(longStep));
    // A code too long for its column is printed whole, never cut.
    EXPECT_THAT(WithoutBlanks(onTerminal({"list"}).out), HasSubstr(longCode));
}

// Runs without naming a repository, so help must not need one. A new command has to be added to
// this list by hand.
TEST_F(ToolTest, HelpWorksOnEveryCommand) {
    // The empty entry is the tool's own help. Each other entry is the full path of a command, so
    // {"function", "get"} must show "tevo-repo function get" in its usage.
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"get"},
        {"model"},
        {"list"},
        {"search"},
        {"add"},
        {"modify"},
        {"delete"},
        {"function"},
        {"function", "list"},
        {"function", "get"},
        {"function", "add"},
        {"function", "modify"},
        {"function", "delete"},
        {"function", "use"},
        {"function", "unuse"},
        {"import"},
        {"export"},
        {"dump"},
        {"rekey"},
        {"copy"},
    };
    for (const auto& command : commands) {
        std::vector<std::string> args = command;
        args.push_back("--help");
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        std::string usage = "tevo-repo";
        for (const auto& word : command) usage += " " + word;
        EXPECT_THAT(result.out, HasSubstr(usage));
        // The 80-column limit holds here without a terminal, as the output of these runs goes to a
        // pipe.
        for (const std::string& line : Lines(result.out)) EXPECT_LE(Columns(line), 80u) << line;
    }
    const RunResult top = RunTool({"--help"});
    // Things that the general help must mention: the default file, the variables, the key options
    // and the exit codes.
    for (const char* text : {"tevo-repository.db", "TEVO_REPOSITORY", "Exit codes", "--key-file", "--ask-key",
                             "TEVO_REPOSITORY_KEY_FILE", "5 the key does not open"})
        EXPECT_THAT(top.out, HasSubstr(text));
}

TEST_F(ToolTest, ProgressBarOnlyOnATerminalForLargeImports) {
    // Builds a document of records that hold nothing but a code, P-0, P-1 and so on. The codes
    // must differ, because an import refuses one that occurs twice.
    const auto knowledgeBase = [](int records) {
        json errors = json::array();
        for (int i = 0; i < records; ++i) errors.push_back({{"code", "P-" + std::to_string(i)}});
        return json{{"format", "tevo-knowledge-base"}, {"version", 1}, {"errors", errors}}.dump();
    };
    // Each of the last two rows drops one of the two conditions, the terminal or the size, so a
    // bar that ignored either would be caught.
    const struct {
        const char* label;
        int records;
        bool terminal;
        bool bar;
    } cases[] = {
        {"large import on a terminal", 1200, true, true},
        {"large import into a pipe", 1200, false, false},
        {"small import on a terminal", 20, true, false},
    };
    // Skips the whole test, including the row that needs no terminal.
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir.File("large.json");
        WriteBytes(file, knowledgeBase(c.records));
        // The rows use the same codes, so an import into the file left by the row before would be
        // refused.
        std::filesystem::remove(repo);
        RunOptions options;
        options.stderrTerminal = c.terminal;
        const RunResult result = RunTool({"-r", repo, "import", file}, options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        // Compares in both directions: "100%" must be there when a bar is expected and absent when
        // it is not.
        EXPECT_EQ(result.err.find("100%") != std::string::npos, c.bar) << result.err;
        // The count goes to standard output with or without a bar, which has standard error to
        // itself.
        EXPECT_THAT(result.out, HasSubstr("imported " + std::to_string(c.records)));
    }
}

}  // namespace
}  // namespace tevo::test
