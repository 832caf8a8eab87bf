// The tool's command line as people mistype it: unknown commands, options and
// codes are told with the nearest right one, in the tool's own message form,
// and `help` prints what --help does.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The codes are picked for the hints expected below: TV200-E101 and TV200-E102 differ only in
// their last character, so one slip can be near both, while S-300 is far from either. The titles
// matter too, since words such as "firmware" are looked up in them. A change to a code or title
// here must be matched in the expected messages.
const char* const kRecords = R"({
  "format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "TV200-E101", "title": "Lamp intensity low", "model": "TV-200",
     "description": "", "kind": 1, "model_type": 200, "steps": []},
    {"code": "TV200-E102", "title": "Detector signal out of range", "model": "TV-200",
     "description": "", "kind": 1, "model_type": 200, "steps": []},
    {"code": "S-300", "title": "Firmware checksum error", "model": "TV-300",
     "description": "", "kind": 2, "model_type": 300, "steps": []}
  ],
  "functions": [
    {"name": "SelfTest", "title": "Self-test", "description": "", "type": 1, "use_count": 0}
  ]
})";

// Without a newline, find gives npos and substr returns the whole text, so a message of one
// unfinished line, or none at all, can be compared too.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// GoogleTest builds a new fixture for each test, so each starts with its own folder and a freshly
// imported repository, and no test sees what another wrote.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunOptions options;
        options.input = kRecords;
        const RunResult imported = RunTool({"-r", repo, "import", "-"}, options);
        // A fatal failure in SetUp keeps the test body from running, so a broken import is
        // reported once here and not as a row of puzzling wrong hints.
        ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    }

    RunResult Tool(std::vector<std::string> args) { return RunToolOn(repo, std::move(args)); }

    TempDir dir;
    // Must stay below dir: members are initialized in the order of their declaration, and this
    // initializer already calls dir.File.
    std::string repo = dir.File("repo.db");
};

TEST_F(CommandLineTest, AMistypedCommandOrOptionIsToldWithTheNearestOne) {
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
        // The help named is that of the deepest command understood: "function lst" points to
        // "tevo-repo function --help", but "gte" only to "tevo-repo --help".
        std::string helpHint;
    } cases[] = {
        {{"gte", "TV200-E101"}, "tevo-repo: unknown command 'gte'; did you mean 'get'?", "tevo-repo --help"},
        {{"function", "lst"},
         "tevo-repo: unknown command 'function lst'; did you mean 'function list'?",
         "tevo-repo function --help"},
        {{"frobnicate"}, "tevo-repo: unknown command 'frobnicate'", "tevo-repo --help"},
        {{"list", "--kidn", "1"},
         "tevo-repo: list: unknown option '--kidn'; did you mean '--kind'?",
         "tevo-repo list --help"},
        {{"get", "--jsn", "S-300"},
         "tevo-repo: get: unknown option '--jsn'; did you mean '--json'?",
         "tevo-repo get --help"},
        // The arguments are told in the order they were typed.
        {{"get", "S-300", "extra"}, "tevo-repo: get: unexpected argument 'extra'", "tevo-repo get --help"},
        {{"get"}, "tevo-repo: get: CODE is required", "tevo-repo get --help"},
        {{"function"},
         "tevo-repo: function: give a command: list, get, add, modify, delete, use, unuse",
         "tevo-repo function --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        // The whole line is compared, not a part of it, so 'frobnicate', which is near no command,
        // also fails the test if a suggestion is added to it.
        EXPECT_EQ(FirstLine(result.err), c.firstLine);
        EXPECT_THAT(result.err, HasSubstr("Run '" + c.helpHint + "' for more information."));
        EXPECT_EQ(result.out, "");
    }
}

// What the parser finds wrong is said in the tool's words, never in the
// parser's ("At Most 1 required but received 2", "not in {...}").
TEST_F(CommandLineTest, TheParsersFaultsAreSaidInTheToolsWords) {
    const struct {
        std::vector<std::string> args;
        // The command is named even when the faulty option was typed before it: "--color sometimes
        // list" is told as "list: --color takes ...". With no command at all, as in "--generate
        // pdf", the message has no such prefix.
        std::string firstLine;  // after "tevo-repo: "
    } cases[] = {
        {{"--color", "sometimes", "list"}, "list: --color takes auto, always or never, not 'sometimes'"},
        {{"--color=sometimes", "list"}, "list: --color takes auto, always or never, not 'sometimes'"},
        {{"import", "--format", "xml", "x"}, "import: --format takes json or csv, not 'xml'"},
        {{"export", "--format", "pdf", "x"}, "export: --format takes json, csv or html, not 'pdf'"},
        {{"--key-file", "k", "--ask-key", "list"}, "list: give at most one of --key-file and --ask-key"},
        {{"copy", "--to-key-file", "k", "--ask-to-key", "a", "b"},
         "copy: give at most one of --to-key-file and --ask-to-key"},
        {{"list", "--kind", "1", "--kind", "2"}, "list: give --kind at most once, not twice"},
        {{"list", "--kind"}, "list: --kind needs KIND after it"},
        {{"add", "--step"}, "add: --step needs TEXT after it"},
        {{"list", "--json=maybe"}, "list: --json does not take 'maybe'"},
        {{"--generate", "pdf"}, "the option takes man, bash or zsh, not 'pdf'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_EQ(FirstLine(result.err), "tevo-repo: " + c.firstLine);
        EXPECT_EQ(result.out, "");
    }
}

// These command lines are well formed and only the record is missing, hence exit code 1 and not
// the 2 of a usage error. TV200-E10 lacks one character of both E101 and E102, so both are named;
// TV200-E1O2, with a letter O, is one character off E102 but two off E101, so only E102 is.
TEST_F(CommandLineTest, AMissedCodeOrFunctionNamesTheNearestStoredOnes) {
    const struct {
        std::vector<std::string> args;
        std::string hint;  // empty: no hint at all
    } cases[] = {
        // Case only: that one alone (a command that changes records never
        // acts on it; get shows it, LookupTest).
        {{"delete", "tv200-e101"}, "; did you mean 'TV200-E101'?"},
        {{"get", "TV200-E10"}, "; did you mean 'TV200-E101' or 'TV200-E102'?"},
        {{"model", "TV200-E1O2"}, "; did you mean 'TV200-E102'?"},
        {{"get", "S-30O"}, "; did you mean 'S-300'?"},
        {{"function", "use", "selftest"}, "; did you mean 'SelfTest'?"},
        {{"function", "get", "SelfTset"}, "; did you mean 'SelfTest'?"},
        {{"get", "ZZ-999999"}, ""},
        // No code near: the records a search for it finds.
        {{"get", "firmware"}, "; a search for it finds:\n  S-300  Firmware checksum error\n"},
        {{"get", "detector signal"}, "; a search for it finds:\n  TV200-E102  Detector signal out of range\n"},
    };
    for (const auto& c : cases) {
        // The last argument is the mistyped name, which differs in each case, whereas the commands
        // repeat.
        SCOPED_TRACE(c.args.back());
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(result.out, "");
        // Every text contains the empty string, so HasSubstr with an empty hint would pass
        // whatever was printed; the absence of a suggestion needs its own check.
        if (c.hint.empty()) {
            EXPECT_THAT(result.err, Not(HasSubstr("did you mean")));
        } else {
            EXPECT_THAT(result.err, HasSubstr(c.hint));
        }
        EXPECT_THAT(result.err, StartsWith("tevo-repo: no "));
    }
}

// Covers the tool itself (the empty command), a plain command and a nested one: "help function
// use" must print the same as "function use --help".
TEST_F(CommandLineTest, HelpPrintsWhatHelpOptionsPrint) {
    const std::vector<std::vector<std::string>> commands = {{}, {"get"}, {"function", "use"}};
    for (const auto& command : commands) {
        std::vector<std::string> viaHelp = {"help"};
        viaHelp.insert(viaHelp.end(), command.begin(), command.end());
        std::vector<std::string> viaOption = command;
        viaOption.push_back("--help");
        const RunResult help = RunTool(viaHelp);
        const RunResult option = RunTool(viaOption);
        EXPECT_EQ(help.exitCode, 0) << Describe(help);
        EXPECT_EQ(help.out, option.out);
        // Two empty outputs would be equal as well; this makes sure that help was really printed.
        EXPECT_THAT(help.out, HasSubstr("Usage: tevo-repo"));
    }
    // Both the mistake and the suggestion are given with their full path, "function use" and not
    // just "use". Of the function commands, 'uze' is one letter from "use" but three edits from
    // "unuse".
    const RunResult unknown = RunTool({"help", "function", "uze"});
    EXPECT_EQ(unknown.exitCode, 2) << Describe(unknown);
    EXPECT_EQ(FirstLine(unknown.err), "tevo-repo: help: unknown command 'function uze'; did you mean 'function use'?");
}

}  // namespace
}  // namespace tevo::test
