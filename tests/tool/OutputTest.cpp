// End-to-end tests of how tevo-repo lays out its plain output for where it
// goes: tab-separated records into a pipe, text fitted to a terminal's width
// in display columns, empty listings, the pager, colour, and the manual page
// and shell completions made from the command line.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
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
using ::testing::StartsWith;

const std::string kLongModel(60, 'M');
const std::string kIdeographs = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\u6f22\u5b57";  // 漢字, 2 columns each
    return text;
}();
const std::string kCombining = [] {
    std::string text;
    for (int i = 0; i < 30; ++i) text += (i == 0 ? "" : " ") + std::string("Cafe\u0301");  // 4 columns
    return text;
}();

// Two error records: one with a long model and a title holding a tab, a
// newline and a backslash; one whose texts are wide and combining
// characters. One function with a tab in its title.
json Fixture() {
    return {{"format", "tevo-knowledge-base"},
            {"version", 1},
            {"errors",
             {{{"code", "E-1"},
               {"title", "Tab\there\nnext line \\ end"},
               {"model", kLongModel},
               {"description", "Short."},
               {"kind", 1}},
              {{"code", "W-2"},
               {"title", kIdeographs},
               {"model", "TV"},
               {"description", kIdeographs},
               {"kind", 2},
               {"steps", {kCombining}}}}},
            {"functions", {{{"name", "SelfTest"}, {"title", "Self\ttest"}, {"type", 1}}}}};
}

// The display columns of `text` by the rules the tool follows, for the
// characters these tests use: CJK ideographs and kana 2, combining
// diacritical marks 0, everything else 1.
std::size_t DisplayColumns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 0x300 && code <= 0x36F) continue;
        columns += (code >= 0x3040 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ? 2 : 1;
    }
    return columns;
}

std::string WithoutBlanks(std::string text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\n') out.push_back(c);
    return out;
}

// The lines of `get` output that belong to the field starting with `label`,
// up to the next label.
std::vector<std::string> FieldLines(const std::string& out, const std::string& label) {
    std::vector<std::string> field;
    bool inside = false;
    for (const std::string& line : Lines(out)) {
        if (line.rfind(label, 0) == 0) {
            inside = true;
        } else if (inside && !line.empty() && line[0] != ' ') {
            break;
        }
        if (inside) field.push_back(line);
    }
    return field;
}

// The shells and groff are tested where there is a POSIX shell to run them.
#ifdef _WIN32
constexpr bool kPosixShell = false;
#else
constexpr bool kPosixShell = true;
#endif

// True when a shell command succeeds (its output goes to `output`).
bool Shell(const std::string& command, const std::string& output) {
    return std::system((command + " >'" + output + "' 2>&1").c_str()) == 0;
}

bool Installed(const std::string& program) {
    return kPosixShell && std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult result = RunTool({"-r", repo, "import", "-"}, Piped(Fixture().dump()));
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    // Options that leave the user's settings out of the test.
    static RunOptions Piped(const std::string& input = "") {
        RunOptions options;
        options.input = input;
        options.environment = {
            {"COLUMNS", std::nullopt}, {"NO_COLOR", std::nullopt}, {"PAGER", std::nullopt}, {"LESS", std::nullopt}};
        return options;
    }

    static RunOptions OnTerminal(int columns, int rows = 200) {
        RunOptions options = Piped();
        options.stdoutTerminalColumns = columns;
        options.stdoutTerminalRows = rows;
        return options;
    }

    RunResult Tool(std::vector<std::string> args, const RunOptions& options) {
        return RunToolOn(repo, std::move(args), options);
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
};

// ---------------------------------------------------------------------------
// Into a pipe: nothing wrapped or cut; listings one record per line.

TEST_F(OutputTest, PipedListingsAreTabSeparatedRecordsOnePerLine) {
    for (const char* columns : {"20", "200"}) {
        SCOPED_TRACE(std::string("COLUMNS=") + columns);
        RunOptions options = Piped();
        options.environment.push_back({"COLUMNS", columns});
        const RunResult list = Tool({"list"}, options);
        ASSERT_EQ(list.exitCode, 0) << Describe(list);
        EXPECT_EQ(Lines(list.out),
                  (std::vector<std::string>{"CODE\tKIND\tMODEL\tTITLE",
                                            "E-1\thardware\t" + kLongModel + "\tTab\\there\\nnext line \\\\ end",
                                            "W-2\tsoftware\tTV\t" + kIdeographs}));

        const RunResult functions = Tool({"function", "list"}, options);
        ASSERT_EQ(functions.exitCode, 0) << Describe(functions);
        EXPECT_EQ(functions.out, "NAME\tTYPE\tUSES\tTITLE\nSelfTest\t1\t0\tSelf\\ttest\n");

        // search lists as list does.
        EXPECT_EQ(Tool({"search", "tab"}, options).out,
                  "CODE\tKIND\tMODEL\tTITLE\nE-1\thardware\t" + kLongModel + "\tTab\\there\\nnext line \\\\ end\n");

        // get keeps every text on its lines, however long.
        const RunResult get = Tool({"get", "W-2"}, options);
        ASSERT_EQ(get.exitCode, 0) << Describe(get);
        EXPECT_THAT(get.out, HasSubstr("Description: " + kIdeographs + "\n"));
        EXPECT_THAT(get.out, HasSubstr("  1. " + kCombining + "\n"));
    }
}

// ---------------------------------------------------------------------------
// On a terminal: fitted to its width, counted in display columns.

TEST_F(OutputTest, TerminalListingsFitTheWidth) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    const struct {
        int columns;
        const char* variable;  // COLUMNS
        std::size_t width;     // what the output is fitted to
        bool cut;              // the long model cut with "…"
    } cases[] = {
        {40, nullptr, 40, true},    {80, nullptr, 80, true},
        {200, nullptr, 200, false}, {80, "200", 200, false},  // COLUMNS stands for the terminal's width
        {200, "0", 200, false},                               // but only as a positive number
        {200, "wide", 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, COLUMNS=" + (c.variable ? c.variable : "(unset)"));
        RunOptions options = OnTerminal(c.columns);
        if (c.variable) options.environment.push_back({"COLUMNS", c.variable});
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--color=never", "list"}, {"--color=never", "function", "list"}}) {
            const RunResult result = Tool(args, options);
            ASSERT_EQ(result.exitCode, 0) << Describe(result);
            for (const std::string& line : Lines(result.out)) {
                EXPECT_LE(DisplayColumns(line), c.width) << line;
                EXPECT_THAT(line, Not(HasSubstr("\t")));
            }
        }
        EXPECT_EQ(Tool({"--color=never", "function", "list"}, options).out,
                  "NAME      TYPE  USES  TITLE\nSelfTest     1     0  Self test\n");
        const std::string list = Tool({"--color=never", "list"}, options).out;
        EXPECT_EQ(list.find(kLongModel) == std::string::npos, c.cut) << list;
        if (c.cut) {
            EXPECT_THAT(list, HasSubstr("M\u2026"));
        }
        // The header, then one line per record; the newline in a title is a blank.
        const std::vector<std::string> lines = Lines(list);
        ASSERT_EQ(lines.size(), 3u) << list;
        EXPECT_THAT(lines[0], StartsWith("CODE  KIND"));
        EXPECT_THAT(lines[1], StartsWith("E-1   hardware"));
        if (!c.cut) {
            EXPECT_THAT(lines[1], EndsWith("Tab here next line \\ end"));
        }
    }
}

TEST_F(OutputTest, WideAndCombiningCharactersAreWrappedAtDisplayColumns) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    for (const int width : {40, 80}) {
        SCOPED_TRACE(std::to_string(width) + " columns");
        const RunResult get = Tool({"--color=never", "get", "W-2"}, OnTerminal(width));
        ASSERT_EQ(get.exitCode, 0) << Describe(get);
        for (const std::string& line : Lines(get.out))
            EXPECT_LE(DisplayColumns(line), static_cast<std::size_t>(width)) << line;

        // Wrapped as full as the width allows: an ideograph takes 2 columns,
        // so a full line leaves at most one free.
        const std::vector<std::string> description = FieldLines(get.out, "Description:");
        ASSERT_GE(description.size(), 2u) << get.out;
        for (std::size_t i = 0; i + 1 < description.size(); ++i)
            EXPECT_GE(DisplayColumns(description[i]), static_cast<std::size_t>(width - 1)) << description[i];
        std::string joined;
        for (const std::string& line : description) joined += line;
        EXPECT_EQ(WithoutBlanks(joined), "Description:" + kIdeographs);

        // "Café" with a combining accent takes 4 columns: a full line has no
        // room for another word.
        const std::vector<std::string> step = FieldLines(get.out, "  1. ");
        ASSERT_GE(step.size(), 2u) << get.out;
        for (std::size_t i = 0; i + 1 < step.size(); ++i)
            EXPECT_GT(DisplayColumns(step[i]) + 1 + 4, static_cast<std::size_t>(width)) << step[i];

        // A listing cuts the wide title by display columns too.
        const RunResult list = Tool({"--color=never", "list"}, OnTerminal(width));
        for (const std::string& line : Lines(list.out))
            EXPECT_LE(DisplayColumns(line), static_cast<std::size_t>(width)) << line;
        EXPECT_THAT(list.out, HasSubstr("\u2026"));
    }
}

// ---------------------------------------------------------------------------
// Empty listings: the header, so that scripts see the columns.

TEST_F(OutputTest, EmptyListingsPrintTheHeader) {
    // A repository file that holds nothing any more.
    const std::string empty = dir.File("empty.db");
    ASSERT_EQ(RunTool({"-r", empty, "add", "--code", "X"}).exitCode, 0);
    ASSERT_EQ(RunTool({"-r", empty, "delete", "X"}).exitCode, 0);
    const struct {
        std::vector<std::string> args;
        std::string piped;
        std::string note;
    } cases[] = {
        {{"-r", repo, "list", "--kind", "9"}, "CODE\tKIND\tMODEL\tTITLE\n", "no records"},
        {{"-r", empty, "list"}, "CODE\tKIND\tMODEL\tTITLE\n", "no records"},
        {{"-r", empty, "function", "list"}, "NAME\tTYPE\tUSES\tTITLE\n", "no functions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult piped = RunTool(c.args, Piped());
        EXPECT_EQ(piped.exitCode, 0) << Describe(piped);
        EXPECT_EQ(piped.out, c.piped);
        if (!PseudoTerminalAvailable()) continue;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--color=never");
        const RunResult terminal = RunTool(args, OnTerminal(80));
        EXPECT_EQ(terminal.exitCode, 0) << Describe(terminal);
        const std::vector<std::string> lines = Lines(terminal.out);
        ASSERT_EQ(lines.size(), 2u) << terminal.out;
        EXPECT_THAT(lines[0], StartsWith(c.piped.substr(0, 4) + "  "));
        EXPECT_EQ(lines[1], c.note);
    }
}

// ---------------------------------------------------------------------------
// The pager: for output longer than the terminal, and only there.

TEST_F(OutputTest, PagerShowsOutputLongerThanTheTerminal) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The test's pager notes that it ran and what LESS it was given, and
    // marks what it passes on.
    const std::string marker = dir.File("pager-ran");
    const std::string script = dir.File("pager.sh");
    WriteBytes(script, "echo \"LESS=$LESS\" > '" + marker + "'\nprintf 'PAGED>'\ncat\n");
    const std::string pager = "sh '" + script + "'";
    json many = Fixture();
    for (int i = 0; i < 30; ++i) many["errors"].push_back({{"code", "L-" + std::to_string(i)}});
    ASSERT_EQ(Tool({"import", "--replace", "-"}, Piped(many.dump())).exitCode, 0);

    const struct {
        const char* label;
        std::vector<std::string> args;
        bool terminal;
        std::optional<std::string> pagerVariable;
        std::optional<std::string> less;
        bool paged;
        std::string lessSeen;
    } cases[] = {
        {"a long listing", {"list"}, true, pager, std::nullopt, true, "LESS=FRX"},
        {"LESS of the user's own", {"list"}, true, pager, std::string("R"), true, "LESS=R"},
        {"--no-pager", {"--no-pager", "list"}, true, pager, std::nullopt, false, ""},
        {"--no-pager after the command", {"list", "--no-pager"}, true, pager, std::nullopt, false, ""},
        {"output that fits", {"get", "E-1"}, true, pager, std::nullopt, false, ""},
        {"into a pipe", {"list"}, false, pager, std::nullopt, false, ""},
        {"an empty PAGER", {"list"}, true, std::string(""), std::nullopt, false, ""},
        {"PAGER=cat", {"list"}, true, std::string("cat"), std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(marker);
        RunOptions options = c.terminal ? OnTerminal(80, 10) : Piped();
        options.environment.push_back({"PAGER", c.pagerVariable});
        options.environment.push_back({"LESS", c.less});
        const RunResult result = Tool(c.args, options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(std::filesystem::exists(marker), c.paged);
        if (c.paged) {
            EXPECT_EQ(ReadBytes(marker), c.lessSeen + "\n");
        }
        EXPECT_EQ(result.out.rfind("PAGED>", 0) == 0, c.paged) << result.out;
        EXPECT_THAT(result.out, HasSubstr("E-1"));
        if (c.args.back() == "list") {
            EXPECT_THAT(result.out, HasSubstr("L-29"));
        }
    }
}

// A pager that fails (PAGER=false) has shown nothing: the output is printed
// directly, after a line that says so. The pager never sees the variables
// that may hold the repository's secrets.
TEST_F(OutputTest, AFailingPagerLosesNothingAndNoPagerSeesTheSecrets) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    json many = Fixture();
    for (int i = 0; i < 30; ++i) many["errors"].push_back({{"code", "L-" + std::to_string(i)}});
    ASSERT_EQ(Tool({"import", "--replace", "-"}, Piped(many.dump())).exitCode, 0);

    RunOptions options = OnTerminal(80, 10);
    options.environment.push_back({"PAGER", "false"});
    const RunResult failed = Tool({"--color=never", "list"}, options);
    EXPECT_EQ(failed.exitCode, 0) << Describe(failed);
    EXPECT_THAT(failed.out, HasSubstr("L-29"));
    EXPECT_THAT(failed.err, HasSubstr("pager 'false' failed"));

    const std::string seen = dir.File("pager-environment");
    options.environment.back() = {"PAGER", "env > '" + seen + "'; cat"};
    options.environment.push_back({"TEVO_REPOSITORY", "postgresql://u:hunter2@h/db"});
    options.environment.push_back({"PGPASSWORD", "hunter3"});
    options.environment.push_back({"TEVO_PAGER_CHECK", "kept"});
    const RunResult paged = Tool({"--color=never", "list"}, options);
    EXPECT_EQ(paged.exitCode, 0) << Describe(paged);
    const std::string environment = ReadBytes(seen).value_or("");
    EXPECT_THAT(environment, HasSubstr("TEVO_PAGER_CHECK=kept"));
    EXPECT_THAT(environment, Not(HasSubstr("hunter")));
    EXPECT_THAT(environment, Not(HasSubstr("TEVO_REPOSITORY=")));
}

TEST_F(OutputTest, PagerThatFailsOrQuitsEarlyIsNoFault) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // More than a pipe holds, so that a pager that quits leaves the tool
    // writing into a closed pipe.
    json many = Fixture();
    for (int i = 0; i < 3000; ++i)
        many["errors"].push_back({{"code", "L-" + std::to_string(i)}, {"title", std::string(60, 't')}});
    ASSERT_EQ(Tool({"import", "--replace", "-"}, Piped(many.dump())).exitCode, 0);
    const std::string missing = dir.File("no-such-pager");

    // A pager that cannot be run: the output is printed directly.
    RunOptions options = OnTerminal(120, 10);
    options.environment.push_back({"PAGER", "'" + missing + "'"});
    const RunResult direct = Tool({"--color=never", "list"}, options);
    EXPECT_EQ(direct.exitCode, 0) << Describe(direct);
    EXPECT_THAT(direct.out, StartsWith("CODE  "));
    EXPECT_THAT(direct.out, HasSubstr("L-2999"));

    // A pager that reads one line and quits.
    options.environment.back() = {"PAGER", "head -n 1"};
    const RunResult quit = Tool({"--color=never", "list"}, options);
    EXPECT_EQ(quit.exitCode, 0) << Describe(quit);
    EXPECT_EQ(quit.err, "");
    EXPECT_THAT(quit.out, StartsWith("CODE  "));
    EXPECT_THAT(quit.out, Not(HasSubstr("L-2999")));
}

// ---------------------------------------------------------------------------
// Colour: bold labels and headers, on a terminal unless told otherwise.

TEST_F(OutputTest, ColourFollowsTheChoiceAndTheTerminal) {
    const struct {
        const char* label;
        std::vector<std::string> options;
        bool terminal;
        bool noColor;
        bool coloured;
        const char* term = "xterm";  // TERM
    } cases[] = {
        {"a terminal", {}, true, false, true},
        {"a terminal with NO_COLOR", {}, true, true, false},
        {"a terminal with --color=never", {"--color=never"}, true, false, false},
        {"--color=always beats NO_COLOR", {"--color=always"}, true, true, true},
        {"a pipe", {}, false, false, false},
        {"a pipe with --color=auto", {"--color=auto"}, false, false, false},
        {"a pipe with --color=always", {"--color=always"}, false, false, true},
        {"a dumb terminal", {}, true, false, false, "dumb"},
        {"--color=always beats TERM=dumb", {"--color=always"}, true, false, true, "dumb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.terminal && !PseudoTerminalAvailable()) continue;
        RunOptions options = c.terminal ? OnTerminal(80) : Piped();
        if (c.noColor) options.environment.push_back({"NO_COLOR", "1"});
        options.environment.push_back({"TERM", c.term});
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"get", "E-1"}, {"list"}, {"function", "list"}}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), command.begin(), command.end());
            const RunResult result = Tool(args, options);
            ASSERT_EQ(result.exitCode, 0) << Describe(result);
            EXPECT_EQ(result.out.find("\x1b[") != std::string::npos, c.coloured) << result.out;
            if (c.coloured) {
                EXPECT_THAT(result.out, StartsWith(command[0] == "get" ? "\x1b[1mCode:\x1b[0m" : "\x1b[1m"));
            }
        }
    }
    const RunResult bad = Tool({"--color=sometimes", "list"}, Piped());
    EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
    EXPECT_THAT(bad.err, HasSubstr("sometimes"));
    // The JSON forms are never coloured.
    EXPECT_EQ(Tool({"--color=always", "list", "--json"}, Piped()).out.find('\x1b'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Help fitted to the terminal.

TEST_F(OutputTest, HelpFitsTheTerminalItIsShownOn) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here";
    const struct {
        const char* label;
        int columns;
        std::optional<std::string> columnsVariable;
        std::size_t widest;  // no line wider
        std::size_t wide;    // and some line at least this wide
    } cases[] = {
        {"40 columns", 40, std::nullopt, 40, 35},
        {"COLUMNS stands for the terminal's width", 200, std::string("50"), 50, 45},
        {"a wide terminal is filled up to 100 columns", 200, std::nullopt, 100, 90},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"list", "--help"}, {"import", "--help"}, {"function", "modify", "--help"}, {"help", "export"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& command : commands) {
            SCOPED_TRACE(::testing::PrintToString(command));
            RunOptions options = OnTerminal(c.columns);
            options.environment.push_back({"COLUMNS", c.columnsVariable});
            options.environment.push_back({"PAGER", "cat"});
            const RunResult result = RunTool(command, options);
            EXPECT_EQ(result.exitCode, 0) << Describe(result);
            std::size_t widest = 0;
            for (const std::string& line : Lines(result.out)) {
                EXPECT_LE(DisplayColumns(line), c.widest) << line;
                widest = std::max(widest, DisplayColumns(line));
            }
            EXPECT_GE(widest, c.wide);
            // Nothing of the help is lost to the filling.
            std::string words;
            for (const std::string& line : Lines(result.out)) words += line + " ";
            EXPECT_THAT(words, HasSubstr("tevo-repository.db in the current directory"));
        }
    }
}

// ---------------------------------------------------------------------------
// The manual page and the shell completions.

class DocumentTest : public ::testing::Test {
protected:
    // The document that the tool makes, written to a file of the test's.
    std::string Generate(const std::string& document, const std::string& name) {
        const RunResult result = RunTool({"--generate=" + document});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_EQ(result.err, "");
        WriteBytes(dir.File(name), result.out);
        return dir.File(name);
    }

    TempDir dir;
};

TEST_F(DocumentTest, ManPageHasEverySectionAndCommandAndRendersCleanly) {
    const std::string page = Generate("man", "tevo-repo.1");
    const std::string text = *ReadBytes(page);
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH COMMANDS\n",
                                ".SH ENVIRONMENT\n", ".SH EXIT STATUS\n", ".SH FILES\n"})
        EXPECT_THAT(text, HasSubstr(section));
    for (const char* command : {"get", "model", "list", "search", "add", "modify", "delete", "function list",
                                "function unuse", "import", "export", "dump", "rekey"})
        EXPECT_THAT(text, HasSubstr(".SS \"" + std::string(command) + "\"\n"));
    for (const char* word : {"TEVO_REPOSITORY_KEY_FILE", "PAGER", "NO_COLOR", "COLUMNS",
                             "\\fB\\-\\-kind\\fR \\fIKIND\\fR", "\\-\\-no\\-pager", "\\-\\-color"})
        EXPECT_THAT(text, HasSubstr(word));
    // The hidden option stays out of it.
    EXPECT_THAT(text, Not(HasSubstr("\\-\\-generate")));

    if (!Installed("groff")) GTEST_SKIP() << "no groff here";
    const std::string warnings = dir.File("groff.txt");
    EXPECT_TRUE(Shell("groff -man -ww -z '" + page + "'", warnings));
    EXPECT_EQ(ReadBytes(warnings), "");
}

TEST_F(DocumentTest, BashCompletionOffersCommandsOptionsValuesAndFiles) {
    if (!Installed("bash")) GTEST_SKIP() << "no bash here";
    const std::string script = Generate("bash", "tevo-repo.bash");
    const std::string output = dir.File("bash.txt");
    ASSERT_TRUE(Shell("bash -n '" + script + "'", output)) << *ReadBytes(output);
    WriteBytes(dir.File("input.json"), "{}");
    WriteBytes(dir.File("notes.txt"), "");

    const struct {
        std::vector<std::string> words;  // the last is the word being completed
        std::string offered;             // COMPREPLY, sorted, one a line
    } cases[] = {
        {{"g"}, "get\n"},
        {{"-r", "x.db", "mo"}, "model\nmodify\n"},
        {{"function", "u"}, "unuse\nuse\n"},
        {{"function", "list", "--j"}, "--json\n"},
        {{"list", "--"},
         "--ask-key\n--color\n--help\n--json\n--key-file\n--kind\n--model\n--no-pager\n"
         "--repository\n"},
        {{"--color", ""}, "always\nauto\nnever\n"},
        {{"--color", "=", "n"}, "never\n"},
        {{"import", "in"}, "input.json\n"},
        {{"--key-file", "no"}, "notes.txt\n"},
        {{"get", "--json", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::string words = "tevo-repo";
        for (const std::string& word : c.words) words += " '" + word + "'";
        const std::string command = "cd '" + dir.Path().string() + "' && bash -c 'source \"$0\"; COMP_WORDS=(" +
                                    "\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tevo_repo; "
                                    "printf \"%s\\n\" \"${COMPREPLY[@]}\" | LC_ALL=C sort | grep -v \"^$\"; true' '" +
                                    script + "' " + words;
        ASSERT_TRUE(Shell(command, output)) << *ReadBytes(output);
        EXPECT_EQ(ReadBytes(output), c.offered);
    }
}

// The arguments and values that name stored things are completed by asking
// the tool itself (its hidden __complete command), with the repository given
// on the line or in TEVO_REPOSITORY; a tool that fails offers nothing.
TEST_F(DocumentTest, BashCompletionAsksTheToolForCodesFunctionsModelsAndKinds) {
    if (!Installed("bash")) GTEST_SKIP() << "no bash here (the bash completion is tested where it runs)";
    const std::string script = Generate("bash", "tevo-repo.bash");
    const std::string repo = dir.File("kb.db");
    const RunResult imported = RunToolOn(repo, {"import", SampleKnowledgeBase()});
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    // The models come from the search index, which a search makes.
    ASSERT_EQ(RunToolOn(repo, {"search", "lamp"}).exitCode, 0);
    const std::string output = dir.File("bash.txt");
    const struct {
        std::vector<std::string> words;  // after the program; the last is the word being completed
        std::string offered;             // COMPREPLY, sorted, one a line
        bool environment;                // the repository from TEVO_REPOSITORY instead
    } cases[] = {
        {{"-r", repo, "get", "TV200-E1"}, "TV200-E101\nTV200-E102\nTV200-E103\nTV200-E104\n", false},
        {{"--repository", "=", repo, "delete", "TV200-E10"}, "TV200-E101\nTV200-E102\nTV200-E103\nTV200-E104\n", false},
        {{"-r" + repo, "model", "TV350-E2"}, "TV350-E201\nTV350-E202\n", false},
        {{"get", "--json", "TV350-E20"}, "TV350-E201\nTV350-E202\n", true},
        {{"-r", repo, "modify", "--code", "TV350-E2"}, "TV350-E201\nTV350-E202\n", false},
        {{"-r", repo, "function", "use", "Se"}, "SelfTest\n", false},
        {{"-r", repo, "function", "modify", "--name", "Lamp"}, "LampCheck\n", false},
        {{"-r", repo, "add", "--model", "TV-2"}, "TV-200\\ Benchtop\\ Analyzer\n", false},
        {{"-r", repo, "list", "--kind", "h"}, "hardware\n", false},
        {{"-r", repo, "get", "NOTHING"}, "", false},
        {{"-r", dir.File("missing.db"), "get", ""}, "", false},
        {{"-r", script, "get", ""}, "", false},  // no repository file at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::string words = "'" + ToolBinary() + "'";
        for (const std::string& word : c.words) words += " '" + word + "'";
        const std::string environment = c.environment ? "TEVO_REPOSITORY='" + repo + "' " : "";
        const std::string command = "cd '" + dir.Path().string() + "' && " + environment +
                                    "bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
                                    "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tevo_repo; "
                                    "printf \"%s\\n\" \"${COMPREPLY[@]}\" | LC_ALL=C sort | grep -v \"^$\"; true' '" +
                                    script + "' " + words;
        ASSERT_TRUE(Shell(command, output)) << *ReadBytes(output);
        EXPECT_EQ(ReadBytes(output), c.offered);
    }
}

TEST_F(DocumentTest, ZshCompletionIsValidZsh) {
    const std::string script = Generate("zsh", "_tevo-repo");
    const std::string text = *ReadBytes(script);
    EXPECT_THAT(text, StartsWith("#compdef tevo-repo\n"));
    for (const char* part : {"'get:Print the whole error record of CODE'", "_tevo-repo_function_use",
                             "--color=", "(auto always never)", ":FILE:_files", "'1:CODE:_tevo-repo_ask codes'",
                             "'1:NAME:_tevo-repo_ask functions'", ":KIND:_tevo-repo_ask kinds", "__complete $1 --"})
        EXPECT_THAT(text, HasSubstr(part));
    if (!Installed("zsh")) GTEST_SKIP() << "no zsh here";
    const std::string output = dir.File("zsh.txt");
    EXPECT_TRUE(Shell("zsh -n '" + script + "'", output)) << *ReadBytes(output);
}

}  // namespace
}  // namespace tevo::test
