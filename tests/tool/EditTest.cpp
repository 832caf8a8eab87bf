// End-to-end tests of the tevo-repo commands that change files in place:
// export into a file that may exist, edit in the user's editor (driven by a
// scripted editor), modify --no-steps, and the messages of an add whose name
// is taken.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Two error records, one with steps, and a function.
const char* const kFixture = R"({"format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "E-100", "title": "Lamp intensity low", "model": "TV-200",
     "description": "The lamp output is below its reference value.", "kind": 1, "model_type": 200,
     "steps": ["Let the unit warm up.", "Replace the lamp module."]},
    {"code": "S-300", "title": "Firmware checksum error", "model": "TV-300",
     "description": "The firmware image is damaged.", "kind": 2, "model_type": 300,
     "steps": ["Reload the firmware."]}],
  "functions": [{"name": "SelfTest", "title": "Self-test", "description": "Checks supply voltages.",
                 "type": 1, "use_count": 5}]})";

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    // Every entry counts, whatever its kind or name, so a stray temporary file makes the result
    // longer than a test expects.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().u8string());
    // directory_iterator gives entries in no set order; sorted names can be compared with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// The common ground of the tests below: each test gets a folder and a repository of its own,
// filled from kFixture, so a test may change or delete records without regard to the others. Tests
// run the real tool against `repo` and judge it by its exit code, its output and the files it
// leaves.
class EditTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so the tests may take the three
    // imported records and `exportText` for granted.
    void SetUp() override {
        RunOptions options;
        options.input = kFixture;
        const RunResult imported = RunTool({"-r", repo, "import", "-"}, options);
        ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
        const RunResult exported = RunTool({"-r", repo, "export"});
        ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
        // The reference is what the tool itself writes to standard output, not kFixture. The tests
        // of export FILE therefore check that both ways give the same bytes, and say nothing about
        // the layout.
        exportText = exported.out;
    }

    RunResult Tool(std::vector<std::string> args, const RunOptions& options = {}) {
        return RunToolOn(repo, std::move(args), options);
    }

    // Output that is no JSON gives a discarded value here instead of an exception from the parser,
    // and a failed `get` is reported without ending the test.
    json RecordJson(const std::string& code) {
        const RunResult result = Tool({"get", "--json", code});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        return json::parse(result.out, nullptr, false);
    }

    // `dir` has to stay the first member: members are made in the order of their declaration, and
    // the initializer of `repo` calls it.
    TempDir dir;
    std::string repo = dir.File("repo.db");
    std::string exportText;
};

// ---------------------------------------------------------------------------
// export FILE: never replaces a file without --force, never leaves half a
// file or a temporary one.

TEST_F(EditTest, ExportReplacesAFileOnlyWithForceAndLeavesNoTemporaryFile) {
    // Each case starts in a new folder with at most one file, out.json, and checks the exit code,
    // the bytes of that file and the list of names. The list is what shows a leftover temporary
    // file, whatever its name is.
    const std::string old = "old content\n";
    const struct {
        const char* label;
        std::vector<std::string> args;  // after "export"
        bool existing;                  // out.json is there before
        int exitCode;
        // nullopt means that out.json must not exist afterwards, which is different from an empty
        // file.
        std::optional<std::string> content;  // of out.json afterwards
        std::vector<std::string> errHas;
    } cases[] = {
        {"a new file", {"out.json"}, false, 0, exportText, {}},
        {"an existing file without --force", {"out.json"}, true, 3, old, {"'out.json'", "exists already", "--force"}},
        {"an existing file with --force", {"--force", "out.json"}, true, 0, exportText, {}},
        {"--force with no file there", {"out.json", "--force"}, false, 0, exportText, {}},
        {"standard output beside an existing file", {"-"}, true, 0, old, {}},
        {"a folder that is a file", {"out.json/inner.json"}, true, 4, old, {"'out.json/inner.json'"}},
        {"a folder that does not exist", {"missing/out.json"}, false, 4, std::nullopt, {"'missing/out.json'"}},
    };
    // A folder named out.json stands where the file should go. Without --force it is refused like
    // an existing file (3); with --force the export gets further and fails as a write does (4).
    // Either way the folder must still be there, and alone.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "a folder in the way, with --force" : "a folder in the way");
        TempDir folder;
        std::filesystem::create_directory(folder.Path() / "out.json");
        std::vector<std::string> args{"-r", repo, "export", folder.File("out.json")};
        if (force) args.push_back("--force");
        const RunResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, force ? 4 : 3) << Describe(result);
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "out.json"));
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"out.json"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir folder;
        if (c.existing) WriteBytes(folder.File("out.json"), old);
        RunOptions options;
        // The cases give relative names, so the export has to run inside the case's folder. The
        // messages are expected to quote the name as it was typed, such as 'missing/out.json', not
        // a full path.
        options.workingDirectory = folder.Path();
        std::vector<std::string> args{"-r", repo, "export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = RunTool(args, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(ReadBytes(folder.File("out.json")), c.content);
        // Only the case with "-" may print the export; an export into a file, done or refused,
        // leaves standard output empty.
        EXPECT_EQ(result.out, c.args == std::vector<std::string>{"-"} ? exportText : "");
        for (const std::string& part : c.errHas) EXPECT_THAT(result.err, HasSubstr(part));
        if (c.exitCode != 0) {
            EXPECT_THAT(result.err, HasSubstr("tevo-repo: "));
        }
        // Only what the case put there, or the export itself.
        const std::vector<std::string> expected =
            c.existing || c.content ? std::vector<std::string>{"out.json"} : std::vector<std::string>{};
        // In the case missing/out.json there was no file before and none is expected after, so the
        // list must be empty: the export may not create the missing folder either.
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

TEST_F(EditTest, ExportWithForceKeepsThePermissionsOfTheFileItReplaces) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have access lists, not permission bits";
#endif
    namespace fs = std::filesystem;
    // The test turns on a file that is written anew: with a common umask of 022 a new file would
    // get 0644, and a private export would become readable by others after --force.
    const std::string file = dir.File("private.json");
    WriteBytes(file, "old\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const RunResult result = Tool({"export", "--force", file});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(ReadBytes(file), exportText);
    // The mask perms::all keeps the nine permission bits and drops the set-id and sticky bits from
    // the comparison.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The replaced file's owner and group are kept too; a user who cannot give
// the new file to them (only the superuser may give a file to another user)
// is refused and the old file is left as it was.
TEST_F(EditTest, ExportWithForceKeepsTheOwnerOfTheFileItReplacesOrLeavesItAlone) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have access lists, not owners and groups";
#else
    // Giving a file to another owner is the setup of both cases, so without the superuser not even
    // the second one can be prepared.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user's";
    const struct {
        const char* label;
        std::optional<unsigned> user;  // who runs the export; nullopt: the superuser
        int exitCode;
        bool replaced;
    } cases[] = {
        {"the superuser gives it to its owner", std::nullopt, 0, true},
        {"another user who may write it", 65534u, 4, false},
    };
    TempDir folder;
    // These two modes rule out other reasons for a refusal: the second user may create files in
    // the folder and has read permission on the repository file. What remains is that this user
    // cannot give the new file to its owner.
    ASSERT_EQ(0, ::chmod(folder.Path().c_str(), 0777));
    ASSERT_EQ(0, ::chmod(repo.c_str(), 0644));
    const std::string file = folder.File("shared.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Contents, owner and mode are set again in each round, since the export of the round
        // before may have replaced the file.
        WriteBytes(file, "old\n");
        // The two ids belong neither to the superuser nor to user 65534, so a file that merely
        // took its owner from the process that wrote it would be noticed below.
        ASSERT_EQ(0, ::chown(file.c_str(), 12345, 23456));
        // With 0666 the second user could even overwrite the file in place. The export must still
        // refuse, as it puts a new file there and would change the owner.
        ASSERT_EQ(0, ::chmod(file.c_str(), 0666));
        RunOptions options;
        options.user = c.user;
        const RunResult result = Tool({"export", "--force", file}, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(ReadBytes(file), c.replaced ? exportText : std::string("old\n"));
        // The word `struct` is needed, because `stat` is also the name of the function called in
        // the next line.
        struct stat info {};
        ASSERT_EQ(0, ::stat(file.c_str(), &info));
        EXPECT_EQ(12345u, info.st_uid);
        EXPECT_EQ(23456u, info.st_gid);
        // st_mode also holds the file type; the mask 07777 leaves the permission, set-id and
        // sticky bits.
        EXPECT_EQ(0666u, info.st_mode & 07777);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"shared.json"});
        if (!c.replaced) {
            EXPECT_THAT(result.err, HasSubstr("owner"));
        }
    }
#endif
}

TEST_F(EditTest, ExportIntoAReadOnlyFolderFailsWithoutLeavingAFile) {
    const std::filesystem::path folder = dir.Path() / "read-only";
    std::filesystem::create_directory(folder);
    // Read and search without write (0500): the folder can still be listed and its entries looked
    // up, but no file can be made in it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The superuser, and Windows, may write there all the same.
    const bool writable = std::ofstream(folder / "probe").good();
    // The overload with an error code does not throw, which matters because the probe is missing
    // just when the folder is read-only as wanted. The probe's stream was a temporary and is
    // closed by now, so Windows can remove the file too.
    std::error_code ignored;
    std::filesystem::remove(folder / "probe", ignored);
    if (writable) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "the folder can be written all the same";
    }
    // The export has to fail at its first file in the folder, whether that is a temporary one or
    // out.json itself.
    const RunResult result = Tool({"export", (folder / "out.json").u8string()});
    // The write permission comes back before the checks, so that a file wrongly left in the folder
    // can be removed with it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.exitCode, 4) << Describe(result);
    EXPECT_THAT(result.err, HasSubstr("out.json"));
    EXPECT_THAT(Names(folder), IsEmpty());
}

// ---------------------------------------------------------------------------
// edit CODE with a scripted editor: a shell script that the tool runs as
// "sh SCRIPT" (an editor command with an argument) on the file.

class EditCommandTest : public EditTest {
protected:
    // The skip comes first and returns, so on Windows neither the repository nor the oddly named
    // folder is made; a name with a double quote would not be allowed there.
    void SetUp() override {
#if defined(_WIN32)
        GTEST_SKIP() << "the scripted editor is a shell script";
#endif
        EditTest::SetUp();
        // The editor's file is made here: a folder whose name the shell
        // would read as code, were it spliced into the command.
        std::filesystem::create_directory(temporary);
    }

    // Runs `edit CODE` with `script` as the editor's body ("$1" is the file).
    RunResult Edit(const std::string& code, const std::string& script, RunOptions options = {}) {
        // The script is written anew for each call, so a test can run several editors one after
        // the other. `options` is a copy, and the additions below do not reach the caller.
        WriteBytes(dir.File("editor.sh"), script);
        options.environment.push_back({"TMPDIR", temporary.u8string()});
        // VISUAL wins over EDITOR, so a value from the environment of whoever runs the tests would
        // start a real editor in place of the script.
        options.environment.push_back({"VISUAL", std::nullopt});
        options.environment.push_back({"EDITOR", "sh " + dir.File("editor.sh")});
        // Were the folder's name run as code, its `touch INJECTED` would make the file in the
        // working directory. Setting that to `dir` puts it where the test looks for it.
        options.workingDirectory = dir.Path();
        return Tool({"edit", code}, options);
    }

    // Each kind of quoting would be broken by some part of this name: blanks split an unquoted
    // word, $(...) runs inside double quotes, and the single quote ends a single-quoted string.
    std::filesystem::path temporary = dir.Path() / "tmp $(touch INJECTED) 'q\" x";
};

// The editor writes out its whole environment and leaves the record alone, so the edit ends with
// 0. The harmless variable is the control: it shows that the environment is passed on and that
// only certain names are taken out, not everything.
TEST_F(EditCommandTest, TheEditorNeverSeesTheRepositorysSecrets) {
    RunOptions options;
    options.repository = repo;
    options.environment.push_back({"PGPASSWORD", "hunter3"});
    options.environment.push_back({"TEVO_EDITOR_CHECK", "kept"});
    const RunResult result = Edit("E-100", "env > '" + dir.File("environment") + "'\n", options);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // If the editor never ran, the text is empty and the check for the harmless variable fails, so
    // the two checks for missing names cannot pass unnoticed.
    const std::string environment = ReadBytes(dir.File("environment")).value_or("");
    EXPECT_THAT(environment, ::testing::HasSubstr("TEVO_EDITOR_CHECK=kept"));
    // The equals sign makes this a check for the variable itself, whatever its value.
    EXPECT_THAT(environment, ::testing::Not(::testing::HasSubstr("PGPASSWORD=")));
    EXPECT_THAT(environment, ::testing::Not(::testing::HasSubstr("TEVO_REPOSITORY=")));
}

#if defined(_WIN32)
// The Windows editor is started without a shell: here cmd.exe runs a batch
// file that writes its environment out, and the record stays as it was.
TEST_F(EditTest, OnWindowsTheEditorNeverSeesTheRepositorysSecrets) {
    const std::string environmentFile = dir.File("environment");
    // The @ keeps cmd.exe from echoing the command. The batch file ignores the name of the
    // record's file that it gets as its argument.
    WriteBytes(dir.File("editor.cmd"), "@set > \"" + environmentFile + "\"\r\n");
    RunOptions options;
    options.repository = repo;
    options.environment.push_back({"PGPASSWORD", "hunter3"});
    options.environment.push_back({"TEVO_EDITOR_CHECK", "kept"});
    options.environment.push_back({"VISUAL", std::nullopt});
    options.environment.push_back({"EDITOR", "cmd /c " + dir.File("editor.cmd")});
    const RunResult result = Tool({"edit", "E-100"}, options);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const std::string environment = ReadBytes(environmentFile).value_or("");
    EXPECT_THAT(environment, HasSubstr("TEVO_EDITOR_CHECK=kept"));
    EXPECT_THAT(environment, Not(HasSubstr("PGPASSWORD=")));
    EXPECT_THAT(environment, Not(HasSubstr("TEVO_REPOSITORY=")));
}
#endif

TEST_F(EditCommandTest, ShowsTheRecordAsJsonInAPrivateFileAndSavesTheChange) {
    const std::string shown = Tool({"get", "--json", "E-100"}).out;
    const json before = json::parse(shown);
    // The order of the script matters: copy, mode and name are taken before sed runs, as `sed -i`
    // puts a new file in place of the old one, and the text and mode checked below must be those
    // that the tool gave it.
    const RunResult result =
        Edit("E-100", "cp \"$1\" '" + dir.File("seen.json") + "'\n" + "ls -l \"$1\" > '" + dir.File("mode") + "'\n" +
                          "printf '%s' \"$1\" > '" + dir.File("name") + "'\n" +
                          "sed -i 's/Lamp intensity low/Lamp intensity very low/' \"$1\"\n");
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The user edits exactly the bytes that `get --json` prints, layout included.
    EXPECT_EQ(ReadBytes(dir.File("seen.json")), shown);
    EXPECT_THAT(*ReadBytes(dir.File("mode")), ::testing::StartsWith("-rw-------"));
    const std::string name = *ReadBytes(dir.File("name"));
    // Equal paths show that the folder from TMPDIR was taken as it is, with its blanks and quotes,
    // all the way to the editor's "$1".
    EXPECT_EQ(std::filesystem::u8path(name).parent_path(), temporary);
    EXPECT_EQ(std::filesystem::u8path(name).extension(), ".json");

    json expected = before;
    expected["title"] = "Lamp intensity very low";
    // Comparing the whole record shows that the other fields came through the edit unchanged,
    // which a check of the title alone would not.
    EXPECT_EQ(RecordJson("E-100"), expected);
    EXPECT_EQ(RecordJson("S-300")["title"], "Firmware checksum error");
    EXPECT_THAT(Names(temporary), IsEmpty()) << "the editor's file stays behind";
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "INJECTED"));
}

TEST_F(EditCommandTest, VisualComesBeforeEditor) {
    WriteBytes(dir.File("visual.sh"), "sed -i 's/\"model_type\": 200/\"model_type\": 201/' \"$1\"\n");
    RunOptions options;
    // `false` ends with 1 and would fail the edit, so an exit code of 0 together with 201 in the
    // record can only come from the script in VISUAL.
    options.environment = {
        {"TMPDIR", temporary.u8string()}, {"VISUAL", "sh " + dir.File("visual.sh")}, {"EDITOR", "false"}};
    const RunResult result = Tool({"edit", "E-100"}, options);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(RecordJson("E-100")["model_type"], 201);
}

// Each script leaves the file in a state that must not be saved. Three outcomes are told apart:
// nothing to do (0), a text or an editor that is refused (2) and a record that does not exist (1).
// In the layout case sed strips the indentation, yet the answer is "no change", so the records are
// compared and not the texts.
TEST_F(EditCommandTest, SavesNothingUnlessTheEditorLeavesAChangedValidRecord) {
    const struct {
        const char* label;
        std::string code;
        std::string script;
        int exitCode;
        std::vector<std::string> errHas;
        // False only for the unknown code: the record is looked up before an editor is started, so
        // nobody types a text that has nowhere to go.
        bool editorRuns;
        bool textKept;  // without a terminal to ask on, a bad text is kept for the user
    } cases[] = {
        {"no change", "E-100", "true\n", 0, {"no change", "'E-100'"}, true, false},
        {"only the layout changed", "E-100", "sed -i 's/^ *//' \"$1\"\n", 0, {"no change"}, true, false},
        {"invalid JSON",
         "E-100",
         "printf '{\"code\": \"E-100\",' > \"$1\"\n",
         2,
         {"'E-100'", "line 1", "nothing saved"},
         true,
         true},
        {"an unknown field",
         "E-100",
         "sed -i 's/\"title\"/\"heading\"/' \"$1\"\n",
         2,
         {"\"heading\"", "unknown field", "nothing saved"},
         true,
         true},
        {"a kind that is no integer",
         "E-100",
         "sed -i 's/\"kind\": 1/\"kind\": \"x\"/' \"$1\"\n",
         2,
         {"\"kind\"", "integer"},
         true,
         true},
        {"the code changed",
         "E-100",
         "sed -i 's/\"E-100\"/\"E-999\"/' \"$1\"\n",
         2,
         {"'E-100'", "'E-999'", "rename"},
         true,
         true},
        {"the editor failed",
         "E-100",
         "sed -i 's/Lamp/Bulb/' \"$1\"; exit 1\n",
         2,
         {"the editor exited with 1; nothing saved"},
         true,
         false},
        {"no such record", "E-404", "true\n", 1, {"no error record 'E-404'"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The bytes of the whole repository file are compared, so even a write that stores the
        // same record again would count as a change.
        const std::optional<std::string> before = ReadBytes(repo);
        // The marker of the case before would otherwise pass for a run of this case's editor.
        std::filesystem::remove(dir.File("ran"));
        // `touch` stands in front of the case's script, so the marker is made even when the script
        // ends with `exit 1`.
        const RunResult result = Edit(c.code, "touch '" + dir.File("ran") + "'\n" + c.script);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        for (const std::string& part : c.errHas) EXPECT_THAT(result.err, HasSubstr(part));
        EXPECT_EQ(ReadBytes(repo), before) << "the repository file changed";
        EXPECT_EQ(std::filesystem::exists(dir.File("ran")), c.editorRuns);
        if (c.textKept) {
            EXPECT_THAT(result.err, HasSubstr("your text is kept in '"));
            EXPECT_EQ(Names(temporary).size(), 1u) << "the edited text is not kept";
            // The kept text has to go before the next round, which counts the files in this
            // folder: a leftover would make one file into two, or an empty folder into one that is
            // not.
            for (const auto& entry : std::filesystem::directory_iterator(temporary))
                std::filesystem::remove(entry.path());
        } else {
            EXPECT_THAT(Names(temporary), IsEmpty()) << "the editor's file stays behind";
        }
    }
}

TEST_F(EditCommandTest, KeepsTheUserTextWhenAnotherProcessChangedTheRecordMeanwhile) {
    // Single quotes around both paths, as this command line is run by the shell of the editor
    // script.
    const std::string tool = "'" + ToolBinary() + "' -r '" + repo + "' ";
    const struct {
        const char* label;
        // The editor script itself runs the competing command, so the change falls between the
        // tool's reading of the record and its saving every time, with no waiting or timing. It
        // also shows that the repository can be written while an editor is open.
        std::string meanwhile;
        int exitCode;
        const char* errHas;
    } cases[] = {
        {"changed", tool + "modify --code E-100 --title 'Changed elsewhere'", 3, "changed by another process"},
        {"deleted", tool + "delete E-100", 1, "deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The user's own edit is valid and would be saved but for the other process, so a refusal
        // can only come from the conflict.
        const RunResult result = Edit("E-100", c.meanwhile + "\nsed -i 's/Lamp intensity low/Mine/' \"$1\"\n");
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        EXPECT_THAT(result.err, HasSubstr("your text is kept in '"));
        // The other process's change stands; the user's text is in the file
        // that the message names.
        const RunResult stored = Tool({"get", "--json", "E-100"});
        if (c.exitCode == 3) {
            EXPECT_EQ(json::parse(stored.out)["title"], "Changed elsewhere");
        } else {
            // The record stays deleted: saving the edit must not bring it back.
            EXPECT_EQ(stored.exitCode, 1);
        }
        const std::vector<std::string> left = Names(temporary);
        ASSERT_EQ(left.size(), 1u);
        // Only the file's name is looked for, as the message puts it after the folder's path.
        EXPECT_THAT(result.err, HasSubstr(left[0]));
        EXPECT_THAT(*ReadBytes((temporary / std::filesystem::u8path(left[0])).u8string()),
                    HasSubstr("\"title\": \"Mine\""));
        std::filesystem::remove(temporary / std::filesystem::u8path(left[0]));
        // Back to the fixture for the next case.
        Tool({"delete", "E-100"});
        // --replace is needed because S-300 and SelfTest are still there; the delete before it may
        // find nothing, as in the second case, and its result is not looked at.
        RunOptions input;
        input.input = kFixture;
        Tool({"import", "--replace", "-"}, input);
        // The next script searches for this title with sed; without it that edit would change
        // nothing and no conflict would arise.
        ASSERT_EQ(RecordJson("E-100")["title"], "Lamp intensity low");
    }
}

TEST_F(EditCommandTest, AsksOnTheTerminalToEditAgainAfterABadEdit) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The first round writes a broken text, the next one fixes the title.
    const std::string marker = dir.File("first-round-done");
    const std::string script = "if [ -e '" + marker +
                               "' ]; then\n"
                               "  sed -i 's/\"title: [^,]*/\"title\": \"Fixed\"/' \"$1\"\n"
                               "else\n"
                               "  touch '" +
                               marker +
                               "'\n"
                               "  sed -i 's/\"title\"/\"title/' \"$1\"\n"
                               "fi\n";
    const struct {
        const char* label;
        const char* answer;
        int exitCode;
        const char* title;
    } cases[] = {
        {"yes", "y\n", 0, "Fixed"},
        {"the default", "\n", 0, "Fixed"},
        {"no", "n\n", 2, "Lamp intensity low"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without the marker the script starts with its breaking round again, which each case
        // needs to reach the question.
        std::filesystem::remove(marker);
        RunOptions options;
        options.stderrTerminal = true;
        options.terminalInput = c.answer;
        const RunResult result = Edit("E-100", script, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result) << "\n--- terminal:\n" << result.terminal;
        EXPECT_THAT(result.terminal, HasSubstr("edit again? [Y/n]"));
        EXPECT_THAT(result.err, HasSubstr("your edit of 'E-100': parse error at line 3"));
        if (c.exitCode != 0) {
            EXPECT_THAT(result.err, HasSubstr("nothing saved to "));
        }
        EXPECT_EQ(RecordJson("E-100")["title"], c.title);
        // Once the question has been asked, the text is gone after "no" as well; it is kept only
        // when there is no terminal to ask on.
        EXPECT_THAT(Names(temporary), IsEmpty());
        if (c.exitCode == 0) {
            // A title that is "Fixed" already would make the next case's edit no change at all,
            // and its check of the title would prove nothing.
            ASSERT_EQ(Tool({"modify", "--code", "E-100", "--title", "Lamp intensity low"}).exitCode, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// The editor's file of an encrypted repository, and signals while the editor
// runs.

class EditSecretTest : public EditCommandTest {
protected:
    void SetUp() override {
        EditCommandTest::SetUp();
        // GTEST_SKIP returns only from the function it stands in, here the base class's SetUp, so
        // this one has to stop by itself.
        if (IsSkipped()) return;
        WriteBytes(key, "secret key\n");
        std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        RunOptions options;
        options.input = kFixture;
        const RunResult imported = RunToolOn(secret, {"--key-file", key, "import", "-"}, options);
        // Only exit code 4 together with this word counts as a build without encryption; any other
        // failure goes on to the assertion and fails the test. The skip also covers the halves of
        // the tests that use the plain repository.
        if (imported.exitCode == 4 && imported.err.find("unsupported") != std::string::npos)
            GTEST_SKIP() << "a build without encryption";
        ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    }

    // `edit E-100` on the encrypted repository (`encrypted`) or the plain
    // one, with `script` as the editor, which finds the file's name in "$1".
    RunResult EditOn(bool encrypted, const std::string& script, RunOptions options) {
        WriteBytes(dir.File("editor.sh"), script);
        options.environment.push_back({"TMPDIR", temporary.u8string()});
        options.environment.push_back({"VISUAL", std::nullopt});
        options.environment.push_back({"EDITOR", "sh " + dir.File("editor.sh")});
        options.workingDirectory = dir.Path();
        // Both repositories hold the same fixture, so one script and one set of expectations serve
        // for the two.
        if (encrypted) return RunToolOn(secret, {"--key-file", key, "edit", "E-100"}, options);
        return Tool({"edit", "E-100"}, options);
    }

    // The editor's lines that write the file's name, and its folder's and
    // its own mode, into files of this test's folder.
    std::string Record() const {
        // These lines belong before a test's own, which may replace the file or end the script.
        // printf adds no line break, so the recorded name can be used as a path at once, and -d
        // lists the folder itself and not what is in it.
        return "printf '%s' \"$1\" > '" + dir.File("name") + "'\n" + "ls -ld \"$(dirname \"$1\")\" > '" +
               dir.File("folder-mode") + "'\n" + "ls -l \"$1\" > '" + dir.File("mode") + "'\n";
    }

    std::filesystem::path EditedName() const {
        // An empty path means that the editor did not run; the tests of signals check for that
        // before they look whether the file is gone.
        return std::filesystem::u8path(ReadBytes(dir.File("name")).value_or(""));
    }

    std::string key = dir.File("secret.key");
    std::string secret = dir.File("secret.db");
};

TEST_F(EditSecretTest, TheTextOfAnEncryptedFileIsEditedInPrivateMemoryNeverInTheTemporaryFolder) {
    namespace fs = std::filesystem;
    // Three of the four cases fall back to this folder, so without it there is nothing to compare
    // with.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    const fs::path runtime = dir.Path() / "run";
    const fs::path openRuntime = dir.Path() / "open-run";
    fs::create_directory(runtime);
    fs::create_directory(openRuntime);
    // create_directory leaves the mode to the umask, so both folders get theirs explicitly: 0700
    // for the one to be used, 0755 for the one to be passed over.
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(openRuntime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // The relative "run" is a sharp case: the tool runs in dir.Path(), where that name leads to
    // the very folder that the first case accepts. It may be refused only because the path is not
    // absolute.
    const struct {
        const char* label;
        std::optional<std::string> runtime;  // XDG_RUNTIME_DIR
        fs::path place;                      // in which the private folder is made
    } cases[] = {
        {"the user's runtime folder", runtime.u8string(), runtime},
        {"a runtime folder that others may open is passed over", openRuntime.u8string(), "/dev/shm"},
        {"a runtime folder that is no absolute path is passed over", "run", "/dev/shm"},
        {"no runtime folder", std::nullopt, "/dev/shm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.environment.push_back({"XDG_RUNTIME_DIR", c.runtime});
        const RunResult result = EditOn(true, Record() + "sed -i 's/Lamp intensity low/Lamp dim/' \"$1\"\n", options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const fs::path name = EditedName();
        // Two steps up, as the file lies in a private folder of its own inside the chosen place; a
        // plain repository's file lies in TMPDIR directly, one step up.
        EXPECT_EQ(name.parent_path().parent_path(), c.place) << name;
        EXPECT_EQ(name.extension(), ".json");
        EXPECT_THAT(*ReadBytes(dir.File("folder-mode")), ::testing::StartsWith("drwx------"));
        EXPECT_THAT(*ReadBytes(dir.File("mode")), ::testing::StartsWith("-rw-------"));
        // The folder has to go along with the file, since it was made for this one edit.
        EXPECT_FALSE(fs::exists(name.parent_path())) << "the private folder stays behind";
        EXPECT_THAT(Names(temporary), IsEmpty());
        const RunResult stored = RunToolOn(secret, {"--key-file", key, "get", "--json", "E-100"});
        EXPECT_EQ(json::parse(stored.out)["title"], "Lamp dim") << Describe(stored);
        // Back to the title that the script searches for. Otherwise later rounds would change
        // nothing and still find "Lamp dim" in the record.
        ASSERT_EQ(RunToolOn(secret, {"--key-file", key, "modify", "--code", "E-100", "--title", "Lamp intensity low"})
                      .exitCode,
                  0);
    }
    // A plain file's record is edited in the temporary folder, as before.
    const RunResult plain = EditOn(false, Record(), {});
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    EXPECT_EQ(EditedName().parent_path(), temporary);
}

// A signal to the whole process group while the editor runs, as a terminal
// sends it: the tool removes the file with the record's text and ends by the
// same signal. The interrupt key belongs to the editor while it runs; the
// tool is interrupted once the editor has been.
TEST_F(EditSecretTest, ASignalWhileTheEditorRunsRemovesTheFileAndEndsTheToolByThatSignal) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals";
#else
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}};
    for (const bool encrypted : {false, true}) {
        for (const auto& signal : signals) {
            SCOPED_TRACE(std::string(encrypted ? "encrypted, SIG" : "plain, SIG") + signal.name);
            // A name recorded by the round before would hide that this round's editor never ran.
            std::filesystem::remove(dir.File("name"));
            RunOptions options;
            options.terminalInput = "";  // a session and process group of its own
            // `kill` with process 0 signals the sender's whole process group: the script, the tool
            // that started it, and nothing of the test program, as the tool has a group of its
            // own. `sleep` keeps the script from ending normally should the signal not stop it at
            // once.
            const RunResult result = EditOn(encrypted, Record() + "kill -" + signal.name + " 0\nsleep 5\n", options);
            // The shell's way to express a death by signal: SIGTERM, number 15, gives 143, and
            // SIGINT, number 2, gives 130. A tool that cleaned up and then left with an ordinary
            // exit code would fail here.
            EXPECT_EQ(result.exitCode, 128 + signal.number) << Describe(result);
            const std::filesystem::path name = EditedName();
            ASSERT_FALSE(name.empty()) << "the editor did not run";
            EXPECT_FALSE(std::filesystem::exists(name)) << name << " stays behind";
            if (encrypted) {
                EXPECT_FALSE(std::filesystem::exists(name.parent_path())) << "the private folder stays behind";
            }
            // For the plain repository this is the folder of the edited file; for the encrypted
            // one it shows that no copy was put there.
            EXPECT_THAT(Names(temporary), IsEmpty());
        }
    }
#endif
}

// The interrupt key typed at the question whether to edit again: the text
// that the user wrote is not left behind.
TEST_F(EditSecretTest, AnInterruptAtTheQuestionToEditAgainRemovesTheFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals";
#else
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        std::filesystem::remove(dir.File("name"));
        RunOptions options;
        options.stderrTerminal = true;
        // The terminal turns this byte into SIGINT for the process in front, so the tool never
        // reads it as an answer to its question.
        options.terminalInput = "\x03";  // the terminal's interrupt character
        // The script leaves a JSON text that breaks off, since the question is asked only after an
        // edit that cannot be read.
        const RunResult result = EditOn(encrypted, Record() + "printf '{\"code\": ' > \"$1\"\n", options);
        EXPECT_EQ(result.exitCode, 128 + SIGINT) << Describe(result) << "\n--- terminal:\n" << result.terminal;
        EXPECT_THAT(result.terminal, HasSubstr("edit again? [Y/n]"));
        const std::filesystem::path name = EditedName();
        ASSERT_FALSE(name.empty()) << "the editor did not run";
        EXPECT_FALSE(std::filesystem::exists(name)) << name << " stays behind";
        EXPECT_THAT(Names(temporary), IsEmpty());
    }
#endif
}

// The editor command with arguments that every platform has: a copy of a
// prepared file over the one to edit, and a command that fails.
TEST_F(EditTest, RunsAnEditorCommandWithArgumentsOnTheFile) {
    const std::filesystem::path temporary = dir.Path() / "tmp";
    std::filesystem::create_directory(temporary);
    json changed = RecordJson("S-300");
    changed["title"] = "Firmware image damaged";
    changed["steps"].push_back("Replace the board.");
    const std::string prepared = dir.File("prepared.json");
    // The prepared text is the stored record with a new title and one more step, so the copy puts
    // a valid, changed record with the same code over the file.
    WriteBytes(prepared, changed.dump(2));
#if defined(_WIN32)
    const std::string copy = "cmd /c copy /y \"" + prepared + "\"";
    const std::string failing = "cmd /c exit 3";
#else
    // The tool adds the file's name after the command, which makes this `cp prepared.json FILE`.
    const std::string copy = "cp '" + prepared + "'";
    // 'exit 3' has to reach sh as one argument: split at the blank, the script would be `exit`
    // alone and end with 0. The file's name that follows becomes the shell's $0 and is not used.
    const std::string failing = "sh -c 'exit 3'";
#endif
    const auto edit = [&](const std::string& editor) {
        RunOptions options;
        // TMPDIR names the temporary folder on POSIX systems, TMP and TEMP on Windows; with all
        // three set, the checks for leftovers look in the right place on each.
        options.environment = {{"TMPDIR", temporary.u8string()},
                               {"TMP", temporary.u8string()},
                               {"TEMP", temporary.u8string()},
                               {"VISUAL", std::nullopt},
                               {"EDITOR", editor}};
        return Tool({"edit", "S-300"}, options);
    };
    // The failing editor goes first, while the record still has its fixture title; the copy after
    // it changes the record for good.
    const RunResult failed = edit(failing);
    EXPECT_EQ(failed.exitCode, 2) << Describe(failed);
    EXPECT_THAT(failed.err, HasSubstr("the editor exited with 3; nothing saved"));
    EXPECT_EQ(RecordJson("S-300")["title"], "Firmware checksum error");
    EXPECT_THAT(Names(temporary), IsEmpty());

    const RunResult saved = edit(copy);
    ASSERT_EQ(saved.exitCode, 0) << Describe(saved);
    EXPECT_EQ(RecordJson("S-300"), changed);
    EXPECT_THAT(Names(temporary), IsEmpty());
}

// ---------------------------------------------------------------------------
// modify --no-steps, and the messages of a name that is taken.

TEST_F(EditTest, ModifyNoStepsClearsTheStepsAndGoesWithNeitherStepNorJson) {
    const json before = RecordJson("E-100");
    WriteBytes(dir.File("record.json"), before.dump());
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"modify", "--code", "E-100", "--no-steps", "--step", "x"},
          std::vector<std::string>{"modify", "--no-steps", "--json", dir.File("record.json")},
          std::vector<std::string>{"add", "--code", "N-1", "--no-steps"}}) {
        // The second word and the last but one tell the three commands apart: "--code --step",
        // "--no-steps --json" and "--code N-1".
        SCOPED_TRACE(refused[1] + " " + refused[refused.size() - 2]);
        const RunResult result = Tool(refused);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr("--no-steps"));
        // A refused command must not do half its work, such as clearing the steps before it finds
        // the option that does not fit.
        EXPECT_EQ(RecordJson("E-100"), before);
    }
    // Exit code 1 stands for a name that is not there: the refused `add` stored no record without
    // steps.
    EXPECT_EQ(Tool({"get", "N-1"}).exitCode, 1);

    const RunResult cleared = Tool({"modify", "--code", "E-100", "--no-steps", "--title", "New"});
    ASSERT_EQ(cleared.exitCode, 0) << Describe(cleared);
    json expected = before;
    // Cleared steps show as an empty array; the field does not vanish from the record.
    expected["steps"] = json::array();
    expected["title"] = "New";
    EXPECT_EQ(RecordJson("E-100"), expected);
    EXPECT_EQ(RecordJson("S-300")["steps"], json::array({"Reload the firmware."}));
}

// Error records and functions share one set of names. The message has to tell the kind of the
// holder, not of the newcomer: adding error record SelfTest speaks of a function, and adding
// function E-100 speaks of an error record.
TEST_F(EditTest, AnAddWhoseNameIsTakenSaysWhatHasIt) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"add", "--code", "SelfTest"}, "a function named 'SelfTest' exists already in "},
        {{"add", "--code", "E-100"}, "an error record named 'E-100' exists already in "},
        {{"function", "add", "--name", "E-100"}, "an error record named 'E-100' exists already in "},
        {{"function", "add", "--name", "SelfTest"}, "a function named 'SelfTest' exists already in "},
    };
    const std::string exported = Tool({"export"}).out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 3) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, HasSubstr("repo.db"));
    }
    // The same export before and after all four commands shows that none of them stored or changed
    // anything.
    EXPECT_EQ(Tool({"export"}).out, exported);
}

TEST_F(EditTest, FunctionHelpPointsToTheSubcommandsWhereTheyAre) {
    const RunResult result = Tool({"function", "--help"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const std::size_t listed = result.out.find("Subcommands:");
    const std::size_t pointer = result.out.find("Give one of the subcommands listed above");
    ASSERT_NE(listed, std::string::npos) << result.out;
    // npos is the largest std::size_t, so a missing pointer would pass the order check below; it
    // has to be ruled out first.
    ASSERT_NE(pointer, std::string::npos) << result.out;
    EXPECT_LT(listed, pointer);
    EXPECT_THAT(result.out, Not(HasSubstr("below")));
}

}  // namespace
}  // namespace tevo::test
