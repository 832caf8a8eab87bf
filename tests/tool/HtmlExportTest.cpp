// End-to-end tests of `tevo-repo export --format html DIR`: the files of
// the site and their names, hostile codes and texts kept inside DIR and
// shown as escaped text, the refusal and replacement of an existing DIR,
// the previous and next links of a model's codes, the function
// catalogue's order, and what exports that were killed or interrupted leave
// behind.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/SiteFileNames.h"
#include "tool/ToolRunner.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Two models whose codes interleave in the listing, and functions with
// equal and different use counts.
const char* const kFixture = R"({
  "format": "tevo-knowledge-base",
  "version": 1,
  "errors": [
    {"code": "A-1", "title": "Lamp intensity low", "model": "TV-200", "description": "Lamp.",
     "kind": 1, "model_type": 200, "steps": ["Warm up.", "Replace the lamp."]},
    {"code": "B-1", "title": "Door open", "model": "TV-300", "description": "Door.",
     "kind": 4, "model_type": 300, "steps": []},
    {"code": "A-2", "title": "Pump stalled", "model": "TV-200", "description": "Pump.",
     "kind": 1, "model_type": 200, "steps": ["Check the tube."]},
    {"code": "A-3", "title": "Fan failure", "model": "TV-200", "description": "Fan.",
     "kind": 2, "model_type": 200, "steps": ["Clean the fan."]}
  ],
  "functions": [
    {"name": "Bravo", "title": "B", "description": "", "type": 1, "use_count": 5},
    {"name": "Alpha", "title": "A", "description": "", "type": 1, "use_count": 5},
    {"name": "Charlie", "title": "C", "description": "", "type": 2, "use_count": 9},
    {"name": "Zulu", "title": "Z", "description": "", "type": 2, "use_count": 0}
  ]
})";

// Every file and folder under `root`, relative, with '/' between folders.
std::set<std::string> Tree(const std::filesystem::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = entry.path().lexically_relative(root).generic_u8string();
        entries.insert(relative);
    }
    return entries;
}

// The names of what is directly in `folder`.
std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().u8string());
    return names;
}

// The path of a code's page in the site, by its escaped name (without the
// case suffix `suffix`, "~2" and so on).
std::string CodePath(const std::string& name, const std::string& suffix = "") {
    return "codes/" + tool::CodePageFolder(name) + "/" + name + suffix + ".html";
}

// `files` and every folder that holds one of them.
std::set<std::string> WithFolders(const std::vector<std::string>& files) {
    std::set<std::string> entries;
    for (const std::string& file : files) {
        entries.insert(file);
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
            entries.insert(file.substr(0, slash));
    }
    return entries;
}

// The bytes of every file under `root`, by relative path.
std::map<std::string, std::string> Contents(const std::filesystem::path& root) {
    std::map<std::string, std::string> contents;
    for (const std::string& entry : Tree(root)) {
        const std::filesystem::path path = root / std::filesystem::u8path(entry);
        if (std::filesystem::is_regular_file(path)) contents[entry] = *ReadBytes(path.u8string());
    }
    return contents;
}

bool IsValidUtf8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// The href of the link with `rel` on a code page, or "" for none.
std::string RelLink(const std::string& page, const std::string& rel) {
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("rel=\"" + rel + "\" href=\"([^\"]*)\""))) return "";
    return match[1];
}

// What the test's folder holds after an export: the repository and DIR.
const std::set<std::string> kBeside = {"repo.db", "site"};

class HtmlExportTest : public ::testing::Test {
protected:
    RunResult Tool(std::vector<std::string> args, const std::string& input = "") {
        return RunToolOn(repo, std::move(args), input);
    }

    void Import(const std::string& document) {
        const RunResult result = Tool({"import", "-"}, document);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    RunResult Export(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"export", "--format", "html"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(site.u8string());
        return Tool(args);
    }

    std::string Page(const std::string& relative) {
        return ReadBytes((site / std::filesystem::u8path(relative)).u8string()).value_or("");
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
    std::filesystem::path site = dir.Path() / "site";
};

TEST_F(HtmlExportTest, WritesTheSiteAndNothingElse) {
    Import(kFixture);
    const RunResult result = Export();
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const std::set<std::string> expected = WithFolders(
        {"index.html", "functions.html", "site.css", "search.js", CodePath("A-1"), CodePath("B-1"), CodePath("A-2"),
         CodePath("A-3"), "search/d/0/0.js", "search/manifest.js", "search/r/0/0.js", "search/t/0/0.js"});
    EXPECT_EQ(Tree(site), expected);
    // Beside DIR only the repository: no temporary folder is left.
    EXPECT_EQ(Names(dir.Path()), kBeside);

    const std::string index = Page("index.html");
    EXPECT_THAT(index, HasSubstr("<html lang=\"en\">"));
    EXPECT_THAT(index, HasSubstr("<meta charset=\"utf-8\">"));
    for (const char* code : {"A-1", "B-1", "A-2", "A-3"})
        EXPECT_THAT(index, HasSubstr("href=\"" + CodePath(code) + "\">" + code + "</a>"));
    // Without script the filters stay hidden and the whole table shows.
    EXPECT_THAT(index, HasSubstr("id=\"filters\" class=\"filters\" role=\"search\" hidden>"));
    EXPECT_THAT(index, Not(HasSubstr("<tr hidden")));
    EXPECT_THAT(index, HasSubstr("<option value=\"=TV-300\">TV-300</option>"));
    EXPECT_THAT(index, HasSubstr("<option value=\"=operation\">operation</option>"));
    EXPECT_THAT(index, HasSubstr("<script src=\"search.js\"></script>"));
    EXPECT_THAT(Page("site.css"), HasSubstr("@media print"));
    EXPECT_THAT(Page("search.js"), HasSubstr("history.replaceState"));

    const std::string a1 = Page(CodePath("A-1"));
    EXPECT_THAT(a1, HasSubstr("<title>A-1 · Lamp intensity low</title>"));
    EXPECT_THAT(a1, HasSubstr("<li id=\"step-1\"><a class=\"anchor\" href=\"#step-1\""));
    EXPECT_THAT(a1, HasSubstr("</a>Replace the lamp.</li>"));
    EXPECT_THAT(a1, HasSubstr("<dd>hardware</dd>"));
    EXPECT_THAT(a1, HasSubstr("<dd>200</dd>"));
    EXPECT_THAT(a1, HasSubstr("href=\"../../index.html\""));
    EXPECT_THAT(a1, HasSubstr("href=\"../../site.css\""));
    EXPECT_THAT(Page(CodePath("B-1")), HasSubstr("No resolution steps."));
}

TEST_F(HtmlExportTest, LinksEachCodeToThePreviousAndNextOfItsModel) {
    Import(kFixture);
    ASSERT_EQ(Export().exitCode, 0);
    // A page's neighbours lie in other folders of codes/.
    const auto link = [](const char* code) { return *code ? "../" + CodePath(code).substr(6) : std::string(); };
    const struct {
        const char* code;
        const char* prev;
        const char* next;
    } cases[] = {
        {"A-1", "", "A-2"},
        {"A-2", "A-1", "A-3"},
        {"A-3", "A-2", ""},
        {"B-1", "", ""},
    };
    for (const auto& c : cases) {
        const std::string page = Page(CodePath(c.code));
        EXPECT_EQ(RelLink(page, "prev"), link(c.prev)) << c.code;
        EXPECT_EQ(RelLink(page, "next"), link(c.next)) << c.code;
    }
}

// The code pages lie in folders of a few pages each, so that no folder grows
// with the knowledge base (a million pages in one folder take Wine time that
// grows with the square of their number); every link of every page, and
// every search result's page, is a file of the site at its page's depth.
TEST_F(HtmlExportTest, SpreadsPagesOverSmallFoldersWithEveryLinkLeadingToAFile) {
    constexpr int kRecords = 3000;
    json errors = json::array();
    for (int i = 0; i < kRecords; ++i)
        errors.push_back({{"code", "E-" + std::to_string(i)},
                          {"title", "Lamp " + std::to_string(i)},
                          {"model", "M" + std::to_string(i % 3)},
                          {"description", "d"},
                          {"kind", 1},
                          {"model_type", 1},
                          {"steps", json::array()}});
    Import(json{{"format", "tevo-knowledge-base"}, {"version", 1}, {"errors", errors}, {"functions", json::array()}}
               .dump());
    const RunResult result = Export();
    ASSERT_EQ(result.exitCode, 0) << Describe(result);

    std::map<std::string, std::size_t> entries;  // folder -> entries in it
    std::size_t pages = 0;
    for (const std::string& entry : Tree(site)) {
        const std::size_t slash = entry.rfind('/');
        ++entries[slash == std::string::npos ? "" : entry.substr(0, slash)];
        if (std::regex_match(entry, std::regex("codes/[0-9A-F]{2}/E-[0-9]+\\.html"))) ++pages;
    }
    EXPECT_EQ(pages, static_cast<std::size_t>(kRecords));
    for (const auto& [folder, count] : entries) {
        // codes/ holds the 256 folders, each of them some 12 pages.
        EXPECT_LE(count, folder == "codes" ? 256U : 48U) << folder;
    }
    EXPECT_GT(entries["codes"], 200U);

    const auto inside = [this](const std::filesystem::path& from, const std::string& href) {
        const std::filesystem::path target = (from / std::filesystem::u8path(href)).lexically_normal();
        const std::string relative = target.lexically_relative(site).generic_u8string();
        return relative.rfind("..", 0) != 0 && std::filesystem::is_regular_file(target);
    };
    const std::regex link("(?:href|src)=\"([^\"#?]+)");
    std::size_t links = 0;
    for (const auto& [name, bytes] : Contents(site)) {
        const std::filesystem::path folder = (site / std::filesystem::u8path(name)).parent_path();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
            for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), link); it != std::sregex_iterator();
                 ++it, ++links)
                EXPECT_TRUE(inside(folder, (*it)[1])) << name << " links " << (*it)[1];
        } else if (name.rfind("search/r/", 0) == 0) {
            // tevoSite("r",N,[[code, title, model, kind, page], ...]);
            const json rows = json::parse(bytes.substr(bytes.find('['), bytes.rfind(']') - bytes.find('[') + 1));
            for (const json& row : rows) {
                EXPECT_TRUE(inside(site, "codes/" + row.at(4).get<std::string>())) << name << " shows " << row;
                ++links;
            }
        }
    }
    // Each code page links the style sheet, the index and its neighbours;
    // each record is a row of a listing and of a search chunk.
    EXPECT_GT(links, static_cast<std::size_t>(kRecords) * 6);
}

TEST_F(HtmlExportTest, ListsFunctionsByUseCountThenName) {
    Import(kFixture);
    ASSERT_EQ(Export().exitCode, 0);
    const std::string page = Page("functions.html");
    std::vector<std::string> order;
    const std::regex row("<td class=\"code\">([^<]*)</td>.*?style=\"width: ([0-9.]+)%\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        order.push_back((*it)[1].str() + " " + (*it)[2].str());
    const std::vector<std::string> expected = {"Charlie 100.0", "Alpha 55.6", "Bravo 55.6", "Zulu 0.0"};
    EXPECT_EQ(order, expected);
}

TEST_F(HtmlExportTest, HostileCodesAndTextsStayInsideAndShowAsText) {
    const std::string script = "<script>alert(1)</script>";
    const std::string longCode(300, 'y');
    json errors = json::array();
    const auto add = [&errors](json code, json title, json description = "d") {
        errors.push_back({{"code", code},
                          {"title", title},
                          {"model", "M"},
                          {"description", description},
                          {"kind", 1},
                          {"model_type", 1},
                          {"steps", {"a \"quoted\" 'step' & <b>more</b>"}}});
    };
    add("../x", "dots");
    add("a/b", "slash");
    add(script, script);
    add({{"hex", "610062"}}, {{"hex", "4e00554c"}});  // NUL bytes in the code and the title
    add({{"hex", "ff41"}}, {{"hex", "c328ff"}});      // not UTF-8
    add(".", "one dot", std::string(1 << 20, 'z'));
    add("..", "two dots");
    add("Case", "upper and lower");
    add("CASE", "upper");
    add(longCode, "long");
    const json document = {
        {"format", "tevo-knowledge-base"},
        {"version", 1},
        {"errors", errors},
        {"functions",
         {{{"name", "<i>" + script}, {"title", "\"f\""}, {"description", ""}, {"type", 1}, {"use_count", 1}}}}};
    Import(document.dump());
    const RunResult result = Export();
    ASSERT_EQ(result.exitCode, 0) << Describe(result);

    const std::regex longName("codes/([0-9A-F]{2})/(y{120}~[0-9A-F]{16})\\.html");
    const std::set<std::string> tree = Tree(site);
    std::string longPage;
    for (const std::string& entry : tree)
        if (std::regex_match(entry, longName)) longPage = entry;
    ASSERT_FALSE(longPage.empty());
    EXPECT_EQ(longPage, CodePath(std::regex_replace(longPage, longName, "$2")));
    const std::set<std::string> expected = WithFolders(
        {"index.html", "functions.html", "site.css", "search.js", CodePath("_2E._2Fx"), CodePath("a_2Fb"),
         CodePath("_3Cscript_3Ealert_281_29_3C_2Fscript_3E"), CodePath("a_00b"), CodePath("_FFA"), CodePath("_2E"),
         CodePath("_2E."), CodePath("Case"), CodePath("CASE", "~2"), longPage, "search/d/0/0.js",
         "search/d/0/1.js",  // the 1 MiB word has a shard of its own
         "search/manifest.js", "search/r/0/0.js", "search/t/0/0.js"});
    EXPECT_EQ(tree, expected);
    // Nothing was made outside DIR.
    EXPECT_EQ(Names(dir.Path()), kBeside);

    for (const auto& [name, bytes] : Contents(site)) {
        EXPECT_TRUE(IsValidUtf8(bytes)) << name;
        EXPECT_THAT(bytes, Not(HasSubstr("<script>alert"))) << name;
        EXPECT_THAT(bytes, Not(HasSubstr("<b>more"))) << name;
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << name;
    }
    const std::string index = Page("index.html");
    EXPECT_THAT(index, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;</a>"));
    EXPECT_THAT(index, HasSubstr("a<span class=\"bytes\">\\x00</span>b</a>"));
    EXPECT_THAT(index, HasSubstr("<span class=\"bytes\">\\xff</span>A</a>"));
    // The search index holds no markup either.
    EXPECT_THAT(Page("search/r/0/0.js"), HasSubstr("\\u003cscript\\u003ealert(1)"));

    const std::string scriptPage = Page(CodePath("_3Cscript_3Ealert_281_29_3C_2Fscript_3E"));
    EXPECT_THAT(scriptPage, HasSubstr("<title>&lt;script&gt;alert(1)&lt;/script&gt; · &lt;script&gt;"));
    EXPECT_THAT(scriptPage, HasSubstr("</a>a &quot;quoted&quot; &#39;step&#39; &amp; &lt;b&gt;more&lt;/b&gt;</li>"));
    EXPECT_THAT(Page(CodePath("a_00b")), HasSubstr("<title>a\\x00b · N\\x00UL</title>"));
    EXPECT_THAT(Page(CodePath("_FFA")),
                HasSubstr("<span class=\"bytes\">\\xc3</span>(<span class=\"bytes\">\\xff</span>"));
    EXPECT_THAT(Page(CodePath("_2E")), HasSubstr(std::string(1 << 20, 'z')));
    EXPECT_THAT(Page("functions.html"),
                HasSubstr("<td class=\"code\">&lt;i&gt;&lt;script&gt;alert(1)&lt;/script&gt;</td>"));
    // The case twins link to their own pages.
    EXPECT_THAT(index, HasSubstr("href=\"" + CodePath("CASE", "~2") + "\">CASE</a>"));
    EXPECT_THAT(index, HasSubstr("href=\"" + CodePath("Case") + "\">Case</a>"));
}

TEST_F(HtmlExportTest, RefusesANonEmptyFolderUnlessForced) {
    Import(kFixture);
    std::filesystem::create_directory(site);
    WriteBytes((site / "keep.txt").u8string(), "mine");
    const std::set<std::string> before = Tree(dir.Path());

    const RunResult refused = Export();
    EXPECT_EQ(refused.exitCode, 3) << Describe(refused);
    EXPECT_THAT(refused.err, HasSubstr("is not empty"));
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    EXPECT_EQ(Tree(dir.Path()), before);
    EXPECT_EQ(ReadBytes((site / "keep.txt").u8string()), "mine");

    const RunResult forced = Export({"--force"});
    ASSERT_EQ(forced.exitCode, 0) << Describe(forced);
    EXPECT_FALSE(std::filesystem::exists(site / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(site / std::filesystem::u8path(CodePath("A-1"))));
    // Neither the new site's temporary folder nor the old one is left.
    EXPECT_EQ(Names(dir.Path()), kBeside);

    // Once more over the site itself, with --force: the same files.
    const std::map<std::string, std::string> first = Contents(site);
    ASSERT_EQ(Export({"--force"}).exitCode, 0);
    EXPECT_EQ(Contents(site), first);
    EXPECT_EQ(Names(dir.Path()), kBeside);
}

TEST_F(HtmlExportTest, TakesAnEmptyFolderAndRefusesAFileOrNoFolder) {
    Import(kFixture);
    std::filesystem::create_directory(site);
    const RunResult intoEmpty = Export();
    ASSERT_EQ(intoEmpty.exitCode, 0) << Describe(intoEmpty);
    EXPECT_TRUE(std::filesystem::exists(site / "index.html"));

    const std::string file = dir.File("plain.txt");
    WriteBytes(file, "text");
    const RunResult onFile = Tool({"export", "--format", "html", file});
    EXPECT_EQ(onFile.exitCode, 3) << Describe(onFile);
    EXPECT_THAT(onFile.err, HasSubstr("is a file"));
    EXPECT_EQ(ReadBytes(file), "text");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "--format", "html"},
                                                 {"export", "--format", "html", "-"},
                                                 {"export", "--format", "xml", dir.File("x")}}) {
        const RunResult bad = Tool(args);
        EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
        EXPECT_THAT(bad.err, HasSubstr("tevo-repo: "));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

#if !defined(_WIN32)
// The working folders of exports into "site" in `folder`: ".site.tmp-*".
std::vector<std::filesystem::path> WorkingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const std::string& name : Names(folder))
        if (name.rfind(".site.tmp-", 0) == 0) found.push_back(folder / name);
    return found;
}

// How many pages an export wrote under `folder` so far (files come and go
// while it runs: what cannot be read is not counted).
int PagesUnder(const std::filesystem::path& folder) {
    int pages = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator at(folder, ec), end; !ec && at != end; at.increment(ec))
        if (at->path().extension() == ".html") ++pages;
    return pages;
}
#endif

// A knowledge base large enough that writing its site takes a while (some
// 3,000 pages for the tests that catch an export part way).
std::string LargeKnowledgeBase(int records) {
    std::ostringstream text;
    text << R"({"format": "tevo-knowledge-base", "version": 1, "functions": [], "errors": [)";
    for (int i = 0; i < records; ++i)
        text << (i == 0 ? "" : ",") << R"({"code": "E-)" << i
             << R"(", "title": "Title", "model": "TV-200", "description": "Text.", "kind": 1, )"
             << R"("model_type": 200, "steps": ["Step."]})";
    text << "]}";
    return text.str();
}

#if !defined(_WIN32)
// The tool run in the background, its standard output and error in files;
// killed when the object goes while it still runs.
class BackgroundTool {
public:
    BackgroundTool(const std::vector<std::string>& args, const std::string& output) {
        std::vector<std::string> strings{ToolBinary()};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& text : strings) argv.push_back(text.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundTool() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::kill(m_pid, SIGCONT);
        Wait();
    }
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) { ::kill(m_pid, signal); }

    // True while it runs (also when stopped).
    bool Running() {
        if (m_pid <= 0) return false;
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0) return true;
        m_status = Decode(status);
        m_pid = -1;
        return false;
    }

    // Waits for its end: the exit code, or 128 + the signal that ended it.
    int Wait() {
        if (m_pid > 0) {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_status = Decode(status);
            m_pid = -1;
        }
        return m_status;
    }

private:
    static int Decode(int status) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    pid_t m_pid = -1;
    int m_status = -1;
};
#endif

// Exports of a knowledge base large enough to catch one part way.
class InterruptedExportTest : public HtmlExportTest {
protected:
    void SetUp() override { Import(LargeKnowledgeBase(3000)); }

#if !defined(_WIN32)
    // Starts an export into `site` in the background and waits until it
    // has written a page into its working folder; returns that folder, or
    // an empty path (with a failed expectation) when none was seen.
    std::filesystem::path StartExport(std::unique_ptr<BackgroundTool>& tool, const std::string& output,
                                      const std::vector<std::filesystem::path>& others = {}) {
        tool = std::make_unique<BackgroundTool>(
            std::vector<std::string>{"-r", repo, "export", "--format", "html", site.u8string()}, output);
        EXPECT_TRUE(tool->Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tool->Started() && std::chrono::steady_clock::now() < deadline) {
            for (const std::filesystem::path& folder : WorkingFolders(dir.Path()))
                if (std::find(others.begin(), others.end(), folder) == others.end() && PagesUnder(folder) > 0)
                    return folder;
            if (!tool->Running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the export ended, or took a minute, before its working folder was seen";
        return {};
    }
#endif
};

TEST_F(InterruptedExportTest, TheNextExportRemovesWhatAKilledOneLeftButNotARunningOnesFolder) {
#if defined(_WIN32)
    GTEST_SKIP() << "kills and stops a process with POSIX signals";
#else
    // Two exports at once into the same DIR; the first is killed part way,
    // the second stopped part way: it still runs and holds its folder.
    // Each is stopped as soon as its folder is seen: a busy machine may
    // otherwise let the first finish while the second starts.
    std::unique_ptr<BackgroundTool> killed;
    const std::filesystem::path left = StartExport(killed, dir.File("killed.out"));
    ASSERT_FALSE(left.empty());
    killed->Signal(SIGSTOP);
    std::unique_ptr<BackgroundTool> running;
    const std::filesystem::path held = StartExport(running, dir.File("running.out"), {left});
    ASSERT_FALSE(held.empty());
    running->Signal(SIGSTOP);
    killed->Signal(SIGKILL);
    ASSERT_EQ(killed->Wait(), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(left));
    const std::map<std::string, std::string> heldBefore = Contents(held);

    const RunResult next = Export();
    ASSERT_EQ(next.exitCode, 0) << Describe(next);
    EXPECT_THAT(next.err, HasSubstr("tevo-repo: removed an unfinished export left by an earlier run: '" +
                                    left.u8string() + "'\n"));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_THAT(next.err, Not(HasSubstr(held.filename().u8string())));
    EXPECT_EQ(Contents(held), heldBefore);
    EXPECT_EQ(PagesUnder(site), 3008);  // the codes, six pages of the listing, index.html and functions.html

    // Let go on, the stopped export finds DIR taken by the one that ran
    // meanwhile, and removes its own folder.
    running->Signal(SIGCONT);
    EXPECT_EQ(running->Wait(), 4);
    const std::string runningOutput = ReadBytes(dir.File("running.out")).value_or("");
    EXPECT_THAT(runningOutput, HasSubstr("cannot rename the new folder"));
    // Started while the first one ran, it left that one's folder alone.
    EXPECT_THAT(runningOutput, Not(HasSubstr(left.filename().u8string())));
    EXPECT_EQ(WorkingFolders(dir.Path()), std::vector<std::filesystem::path>{});
    EXPECT_EQ(PagesUnder(site), 3008);
#endif
}

TEST_F(InterruptedExportTest, ASignalRemovesTheWorkingFolderAndEndsTheExportWithIt) {
#if defined(_WIN32)
    GTEST_SKIP() << "sends POSIX signals";
#else
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        std::unique_ptr<BackgroundTool> tool;
        const std::filesystem::path working = StartExport(tool, dir.File("signalled.out"));
        ASSERT_FALSE(working.empty());
        tool->Signal(signal);
        EXPECT_EQ(tool->Wait(), 128 + signal);
        EXPECT_FALSE(std::filesystem::exists(working));
        EXPECT_EQ(WorkingFolders(dir.Path()), std::vector<std::filesystem::path>{});
        EXPECT_FALSE(std::filesystem::exists(site));
    }
#endif
}

TEST_F(HtmlExportTest, NamesAndLeavesAFolderOfItsNameThatHasNoLockFile) {
    Import(kFixture);
    // name beside DIR, and whether the export names it; none is removed.
    const struct {
        const char* name;
        bool named;
    } cases[] = {
        {".site.tmp-abc123", true},    // no lock file: nothing tells whether its writer runs
        {".site.old-abc123", true},    // the old folder that earlier versions moved aside
        {".site.tmp-a.tmp-b", false},  // a working folder of the folder "site.tmp-a"
        {".other.tmp-abc123", false},  // another folder's
        {".site.tmpabc123", false},    // not a name that export gives
    };
    for (const auto& entry : cases) std::filesystem::create_directory(dir.Path() / entry.name);
    const RunResult result = Export();
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string path = (dir.Path() / entry.name).u8string();
        EXPECT_TRUE(std::filesystem::exists(path));
        if (entry.named)
            EXPECT_THAT(result.err,
                        HasSubstr("tevo-repo: left alone '" + path + "', which may be an unfinished export"));
        else
            EXPECT_THAT(result.err, Not(HasSubstr(entry.name)));
    }
}

}  // namespace
}  // namespace tevo::test
