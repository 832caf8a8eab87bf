// End-to-end tests of tevo-repo search: which records a query finds and in
// what order, the excerpt and the highlighting of matches, bad queries.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "text/RankedSearch.h"
#include "text/TextSearch.h"
#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Four records: words that begin other words ("lamp", "clamp", "Lamps"),
// German and Greek text and a folded "STRASSE", a code named in another
// record's description, and a record with ill-formed UTF-8 (and an escape
// sequence) in its texts. (Two long lines are split into adjacent literals,
// which join without a line break.)
const char* const kFixture =
    R"({
  "format": "tevo-knowledge-base", "version": 1,
  "errors": [
    {"code": "TV200-E101", "title": "Lamps dim", "model": "TV-200",
     "description": "The lamp output is below its reference value (see TV200-E102) once the unit)"
    R"( has warmed up for half an hour; replace the lamp when it stays low.",
     "kind": 1, "model_type": 200,
     "steps": ["Warm the unit up first.", "Replace the lamps."]},
    {"code": "TV200-E102", "title": "Clamp not closed", "model": "TV-200",
     "description": "The sample clamp is open; the lamp stays off.",
     "kind": 4, "model_type": 200, "steps": ["Let the clamp warm up."]},
    {"code": "TV300-W7", "title": "Lamp housing: \u00dcberhitzung", "model": "TV-300",
     "description": "L\u00fcfter pr\u00fcfen. \u039b\u0391\u0398\u039f\u03a3)"
    R"( \u0398\u0395\u03a1\u039c\u039f\u039a\u03a1\u0391\u03a3\u0399\u0391\u03a3 an der STRASSE-Seite.",
     "kind": 1, "model_type": 300, "steps": ["Output lamp check."]},
    {"code": "X-9", "title": {"hex": "42616420ff206279746573201b5b33316d"}, "model": "TV-900",
     "description": {"hex": "5365616cff72696e6720776f726e20e282"},
     "kind": 2, "model_type": 900, "steps": [{"hex": "c3"}]}
  ],
  "functions": []
})";

std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunOptions options;
        options.input = kFixture;
        const RunResult result = RunTool({"-r", repo, "import", "-"}, options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
    }

    RunResult Search(std::vector<std::string> args, const RunOptions& options = {}) {
        args.insert(args.begin(), {"-r", repo, "search"});
        return RunTool(args, options);
    }

    // Standard output on an 80-column pseudo-terminal; `noColor` sets NO_COLOR.
    RunResult OnTerminal(std::vector<std::string> args, std::optional<std::string> noColor) {
        RunOptions options;
        options.stdoutTerminalColumns = 80;
        options.environment.push_back({"NO_COLOR", noColor});
        return Search(std::move(args), options);
    }

    TempDir dir;
    std::string repo = dir.File("repo.db");
};

TEST_F(SearchTest, FindsRecordsByWordStartsCaseFoldedAndRanksThem) {
    const char* const a = "TV200-E101";
    const char* const b = "TV200-E102";
    const char* const c = "TV300-W7";
    const char* const d = "X-9";
    const struct {
        const char* label;
        std::vector<std::string> query;
        std::vector<std::string> codes;  // in the order printed; none: exit 1
        bool needsFullFolding = false;   // ICU's folding (not the Windows fallback)
    } cases[] = {
        // A word matches the start of a word, never the inside of one.
        {"whole word in a title first, then a prefix in a title, then elsewhere", {"lamp"}, {c, a, b}},
        {"a longer word finds its own form first, then the other forms of its stem", {"lamps"}, {a, c, b}},
        {"clamp is not lamp", {"clamp"}, {b}},
        {"no substring matches", {"amp"}, {}},
        // Case folding.
        {"ASCII case", {"LAMP", "HoUsInG"}, {c}},
        {"lower case finds an upper-case umlaut", {"\u00fcberhitzung"}, {c}},
        {"upper case finds a lower-case umlaut", {"L\u00dcFTER"}, {c}},
        {"prefix of a folded word", {"\u00dcBERH"}, {c}},
        {"a decomposed letter finds a precomposed one", {"lu\u0308fter"}, {c}, true},
        {"sharp s folds to ss", {"stra\u00dfe"}, {c}, true},
        {"final sigma folds to sigma", {"\u03bb\u03b1\u03b8\u03bf\u03c2"}, {c}, true},
        // Codes: the whole code and its parts.
        {"the whole code, any case", {"tv200-e101"}, {a}},
        {"a part of the code", {"e101"}, {a}},
        {"the start of a code", {"TV200-E1"}, {a, b}},
        {"a whole code ranks before a mention of it", {"tv200-e102"}, {b, a}},
        // Phrases.
        {"a quoted phrase", {"\"lamp output\""}, {a}},
        {"a phrase's words in their order", {"\"output lamp\""}, {c}},
        {"the last word of a phrase is a prefix", {"\"lamp out\""}, {a}},
        {"the other words of a phrase are whole", {"\"lam output\""}, {}},
        {"a phrase across punctuation", {"\"clamp is open\""}, {b}},
        {"a phrase split over arguments", {"\"sample", "clamp\""}, {b}},
        {"words in a row rank first", {"warm", "up"}, {b, a}},
        // Every term must match.
        {"terms across fields", {"clamp", "lamp"}, {b}},
        {"a term that matches nowhere", {"lamp", "checksum"}, {}},
        // Ill-formed UTF-8 separates words and matches nothing.
        {"a word after an ill-formed byte", {"ring"}, {d}},
        {"a phrase over an ill-formed byte", {"\"seal ring\""}, {d}},
        {"ill-formed bytes do not join words", {"sealring"}, {}},
        {"a word before a cut-off sequence", {"worn"}, {d}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
#if defined(_WIN32)
        if (c.needsFullFolding) continue;
#endif
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.query.begin(), c.query.end());
        const RunResult result = Search(args);
        ASSERT_EQ(result.exitCode, c.codes.empty() ? 1 : 0) << Describe(result);
        std::vector<std::string> codes;
        for (const json& record : json::parse(result.out)) codes.push_back(record["code"]);
        EXPECT_EQ(codes, c.codes);
        // Text output (piped: one record per line, tab-separated) lists the
        // same records in the same order.
        const RunResult text = Search(c.query);
        ASSERT_EQ(text.exitCode, result.exitCode) << Describe(text);
        std::vector<std::size_t> at;
        for (const std::string& code : c.codes) at.push_back(text.out.find("\n" + code + "\t"));
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text.out;
        EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0) << text.out;
    }
}

// The stemmer follows TEVO_SEARCH_LANGUAGE, and the index is made anew for
// another language; one that no stemmer knows is a usage error.
TEST_F(SearchTest, StemsWordsInTheLanguageOfTheSetting) {
    const auto inLanguage = [&](std::optional<std::string> language, std::vector<std::string> query) {
        RunOptions options;
        options.environment.push_back({"TEVO_SEARCH_LANGUAGE", std::move(language)});
        return Search(std::move(query), options);
    };
    // English, in every build, takes "-ing" off a word.
    const RunResult english = inLanguage(std::nullopt, {"warming"});
    ASSERT_EQ(english.exitCode, 0) << Describe(english);
    EXPECT_THAT(english.out, HasSubstr("TV200-E102\t"));
    EXPECT_EQ(inLanguage("english", {"warming"}).exitCode, 0);
    const RunResult unknown = inLanguage("klingon", {"lamp"});
    EXPECT_EQ(unknown.exitCode, 2) << Describe(unknown);
    EXPECT_THAT(unknown.err, HasSubstr("'klingon' (TEVO_SEARCH_LANGUAGE)"));
    EXPECT_EQ(unknown.out, "");
#if !defined(_WIN32)
    // German does not.
    EXPECT_EQ(inLanguage("german", {"warming"}).exitCode, 1);
#else
    // English is the one language of the Windows build, and the message
    // says so.
    const RunResult german = inLanguage("german", {"warming"});
    EXPECT_EQ(german.exitCode, 2) << Describe(german);
    EXPECT_THAT(german.err, HasSubstr("the languages are english"));
#endif
}

TEST_F(SearchTest, BadQueriesAreUsageErrorsAndNoMatchExitsOne) {
    for (const std::vector<std::string>& query :
         std::vector<std::vector<std::string>>{{"\"lamp output"}, {"lamp", "\"output"}, {"\""}}) {
        SCOPED_TRACE(query.front());
        const RunResult result = Search(query);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_THAT(result.err, HasSubstr("quote"));
        EXPECT_EQ(result.out, "");
    }
    const RunResult punctuation = Search({"--", "-", "..."});
    EXPECT_EQ(punctuation.exitCode, 2) << Describe(punctuation);
    EXPECT_THAT(punctuation.err, HasSubstr("at least one word"));

    const RunResult none = Search({"amp", "\"lamp out\""});
    EXPECT_EQ(none.exitCode, 1) << Describe(none);
    EXPECT_THAT(none.err, HasSubstr("no error record in"));
    EXPECT_THAT(none.err, HasSubstr("matches 'amp \"lamp out\"'"));
    EXPECT_EQ(none.out, "");
}

// Excerpts are for people: on a terminal (piped, search lists records as
// list does).
TEST_F(SearchTest, ShowsAnExcerptOfTheFieldWhereATermMatchedOutsideCodeAndTitle) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this system";
    const RunResult result = OnTerminal({"reference"}, "1");
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const std::vector<std::string> excerpts = LinesStartingWith(result.out, "  ");
    ASSERT_EQ(excerpts.size(), 1u) << result.out;
    const std::string& line = excerpts.front();
    EXPECT_THAT(line, StartsWith("  description: \u2026"));
    EXPECT_THAT(line, HasSubstr("output is below its reference value (see"));
    EXPECT_EQ(line.substr(line.size() - 3), "\u2026");
    const std::size_t excerptColumns = Columns(line) - Columns("  description: ");
    EXPECT_GE(excerptColumns, 55u) << line;
    EXPECT_LE(excerptColumns, 70u) << line;
    // The excerpt comes right after its record's line.
    EXPECT_LT(result.out.find("TV200-E101 "), result.out.find(line));

    // A step is named by its number; a short field is shown whole.
    const RunResult step = OnTerminal({"first"}, "1");
    ASSERT_EQ(step.exitCode, 0) << Describe(step);
    EXPECT_EQ(LinesStartingWith(step.out, "  "), std::vector<std::string>{"  step 1: Warm the unit up first."});

    // A term that matches in the title needs no excerpt, though another
    // term's does.
    EXPECT_EQ(LinesStartingWith(OnTerminal({"dim"}, "1").out, "  "), std::vector<std::string>{});
    EXPECT_EQ(LinesStartingWith(OnTerminal({"dim", "half"}, "1").out, "  ").size(), 1u);

    // Stored text cannot drive the terminal: ill-formed bytes and controls
    // are shown escaped, in the listing and in the excerpt.
    const RunResult bad = OnTerminal({"bytes", "ring"}, "1");
    ASSERT_EQ(bad.exitCode, 0) << Describe(bad);
    EXPECT_EQ(bad.out.find('\x1b'), std::string::npos) << bad.out;
    EXPECT_THAT(bad.out, HasSubstr("Bad \\xff bytes \\x1b[31m"));
    EXPECT_THAT(bad.out, HasSubstr("  description: Seal\\xffring worn \\xe2\\x82\n"));
}

// A narrow terminal: the listing is fitted as list fits it, each line
// within the width, by the terminal's size and by COLUMNS alike.
TEST_F(SearchTest, FitsItsLinesToANarrowTerminal) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this system";
    for (const bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "COLUMNS=40" : "a terminal of 40 columns");
        RunOptions options;
        options.stdoutTerminalColumns = byVariable ? 100 : 40;
        options.environment.push_back({"NO_COLOR", "1"});
        options.environment.push_back({"COLUMNS", byVariable ? std::optional<std::string>("40") : std::nullopt});
        const RunResult result = Search({"lamp", "unit"}, options);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_GE(lines.size(), 3u) << result.out;
        for (std::string line : lines) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            EXPECT_LE(Columns(line), 40u) << line;
        }
        EXPECT_THAT(result.out, HasSubstr("TV200-E101"));
    }
}

TEST_F(SearchTest, HighlightsMatchesOnATerminalOnly) {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this system";
    const std::string on = "\x1b[1;31m";
    const std::string off = "\x1b[0m";

    const RunResult terminal = OnTerminal({"lam", "refer"}, std::nullopt);
    ASSERT_EQ(terminal.exitCode, 0) << Describe(terminal);
    // The matching start of a word, in the title and in the excerpt.
    EXPECT_THAT(terminal.out, HasSubstr(on + "Lam" + off + "ps dim"));
    EXPECT_THAT(terminal.out, HasSubstr("its " + on + "refer" + off + "ence value"));

    const RunResult folded = OnTerminal({"\u00fcberhitzung"}, std::nullopt);
    EXPECT_THAT(folded.out, HasSubstr(on + "\u00dcberhitzung" + off));
    // A query without the accent highlights the accented start of the word.
    const RunResult bare = OnTerminal({"uberh"}, std::nullopt);
    EXPECT_THAT(bare.out, HasSubstr(on + "\u00dcberh" + off + "itzung"));

    const RunResult noColour = OnTerminal({"lam", "reference"}, "1");
    ASSERT_EQ(noColour.exitCode, 0) << Describe(noColour);
    EXPECT_THAT(noColour.out, Not(HasSubstr("\x1b[")));
    EXPECT_THAT(noColour.out, HasSubstr("Lamps dim"));

    RunOptions piped;
    piped.environment.push_back({"NO_COLOR", std::nullopt});
    const RunResult pipe = Search({"lam", "reference"}, piped);
    ASSERT_EQ(pipe.exitCode, 0) << Describe(pipe);
    EXPECT_THAT(pipe.out, Not(HasSubstr("\x1b[")));
    EXPECT_THAT(pipe.out, HasSubstr("Lamps dim"));
}

// More records than a terminal's listing fits its columns to (1000), all
// matching "valve" in the description but the last, which matches in its
// title and alone holds "zephyr".
TEST(SearchManyTest, FindsTheLastOfManyRecordsAndRanksItFirst) {
    constexpr int kCount = 1200;
    const auto codeOf = [](int i) {
        std::string digits = std::to_string(i);
        return "R-" + std::string(4 - digits.size(), '0') + digits;
    };
    json errors = json::array();
    for (int i = 0; i < kCount; ++i) {
        const bool last = i == kCount - 1;
        errors.push_back({{"code", codeOf(i)},
                          {"title", last ? "Valve zephyr" : "Record " + std::to_string(i)},
                          {"model", "M-1"},
                          {"description", last ? "" : "valve check"},
                          {"kind", 1},
                          {"model_type", 1},
                          {"steps", json::array()}});
    }
    const json document = {
        {"format", "tevo-knowledge-base"}, {"version", 1}, {"errors", errors}, {"functions", json::array()}};
    TempDir dir;
    const std::string repo = dir.File("many.db");
    RunOptions input;
    input.input = document.dump();
    ASSERT_EQ(RunTool({"-r", repo, "import", "-"}, input).exitCode, 0);
    const std::string lastCode = codeOf(kCount - 1);

    const RunResult rare = RunTool({"-r", repo, "search", "--json", "zephyr"});
    ASSERT_EQ(rare.exitCode, 0) << Describe(rare);
    ASSERT_EQ(json::parse(rare.out).size(), 1u);
    EXPECT_EQ(json::parse(rare.out)[0]["code"], lastCode);
    EXPECT_EQ(RunTool({"-r", repo, "search", "zephyr"}).out,
              "CODE\tKIND\tMODEL\tTITLE\n" + lastCode + "\thardware\tM-1\tValve zephyr\n");

    // The title ranks first; the rest keep the order of the listing.
    const RunResult common = RunTool({"-r", repo, "search", "--json", "valve"});
    ASSERT_EQ(common.exitCode, 0) << Describe(common);
    std::vector<std::string> codes;
    for (const json& record : json::parse(common.out)) codes.push_back(record["code"]);
    std::vector<std::string> expected = {lastCode};
    for (int i = 0; i + 1 < kCount; ++i) expected.push_back(codeOf(i));
    EXPECT_EQ(codes, expected);

    // On a terminal (through a pager that passes it on): every result, the
    // last record first, each other with its excerpt.
    if (PseudoTerminalAvailable()) {
        RunOptions terminal;
        terminal.stdoutTerminalColumns = 80;
        terminal.environment = {{"NO_COLOR", "1"}, {"PAGER", "cat"}, {"LESS", std::nullopt}};
        const RunResult shown = RunTool({"-r", repo, "search", "valve"}, terminal);
        ASSERT_EQ(shown.exitCode, 0) << Describe(shown);
        EXPECT_EQ(LinesStartingWith(shown.out, "R-").size(), static_cast<std::size_t>(kCount));
        EXPECT_EQ(LinesStartingWith(shown.out, "  description: valve check").size(),
                  static_cast<std::size_t>(kCount - 1));
        EXPECT_LT(shown.out.find(lastCode), shown.out.find(codeOf(0))) << shown.out.substr(0, 400);
    }

    // A mistyped code that is a word: the hint's search finds the last
    // record first.
    const RunResult get = RunTool({"-r", repo, "get", "zephyr"});
    EXPECT_EQ(get.exitCode, 1) << Describe(get);
    EXPECT_THAT(get.err, HasSubstr("; a search for it finds:\n  " + lastCode + "  Valve zephyr\n"));
    const RunResult many = RunTool({"-r", repo, "get", "valve"});
    EXPECT_EQ(many.exitCode, 1) << Describe(many);
    EXPECT_THAT(many.err, HasSubstr("finds:\n  " + lastCode + "  Valve zephyr\n  " + codeOf(0) + "  Record 0\n"));
    EXPECT_THAT(many.err, HasSubstr("\n  and " + std::to_string(kCount - 5) + " more: tevo-repo search 'valve'"));
}

// ---------------------------------------------------------------------------
// The search functions themselves, as other commands call them.

TEST(TextSearchTest, ParsesTermsPhrasesAndPunctuatedTerms) {
    const tool::SearchQuery query = tool::ParseQuery("Lamp  \"LAMP Output\" TV-300 -- x\"y\"");
    ASSERT_EQ(query.terms.size(), 5u);  // "--" holds no word
    const std::vector<std::vector<std::string>> words = {{"lamp"}, {"lamp", "output"}, {"tv", "300"}, {"x"}, {"y"}};
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(query.terms[i].words, words[i]);
        EXPECT_EQ(query.terms[i].quoted, i == 1 || i == 4);
    }
    EXPECT_EQ(query.terms[2].folded, "tv-300");
    for (const char* bad : {"lamp \"output", "\"", "", " -- ... "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tool::ParseQuery(bad), tool::QueryError);
    }
}

TEST(TextSearchTest, GivesEachMatchItsRecordScoreSpansAndExcerpt) {
    std::vector<_TEVOREPOSITORY_INFO> records(3);
    records[0].strErrorCode = "E-1";
    records[0].strTitle = "Clamp";
    records[0].strDescription = "the lamps are off";
    records[1].strErrorCode = "E-2";
    records[1].strTitle = "Lamp";
    records[1].vecResolve = {"x", "lamp and Lamp"};
    records[2].strErrorCode = "E-3";
    records[2].strTitle = "Nothing";

    const std::vector<tool::SearchMatch> lam = tool::SearchRecords(tool::ParseQuery("lam"), records);
    ASSERT_EQ(lam.size(), 2u);
    EXPECT_EQ(lam[0].record, 1u);  // a title before a description
    EXPECT_EQ(lam[1].record, 0u);
    EXPECT_GT(lam[0].score, lam[1].score);
    const std::vector<std::tuple<tool::SearchField, std::size_t, std::size_t, std::size_t>> spans = {
        {tool::SearchField::kTitle, 0, 0, 3},
        {tool::SearchField::kStep, 1, 0, 3},
        {tool::SearchField::kStep, 1, 9, 12}};
    ASSERT_EQ(lam[0].spans.size(), spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const tool::MatchSpan& span = lam[0].spans[i];
        EXPECT_EQ(std::make_tuple(span.ref.field, span.ref.step, span.begin, span.end), spans[i]);
    }
    EXPECT_FALSE(lam[0].excerpt.has_value());  // matched in the title
    ASSERT_TRUE(lam[1].excerpt.has_value());
    EXPECT_EQ(lam[1].excerpt->ref.field, tool::SearchField::kDescription);
    EXPECT_EQ(tool::FieldText(records[0], lam[1].excerpt->ref)
                  .substr(lam[1].excerpt->begin, lam[1].excerpt->end - lam[1].excerpt->begin),
              "lam");
    EXPECT_EQ(tool::FieldName(lam[0].spans[1].ref), "step 2");

    // The whole code outranks a whole word in a title.
    records[2].strTitle = "See e 1";
    const std::vector<tool::SearchMatch> code = tool::SearchRecords(tool::ParseQuery("e-1"), records);
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0].record, 0u);
    EXPECT_EQ(code[1].record, 2u);
    EXPECT_TRUE(tool::SearchRecords(tool::ParseQuery("amp"), records).empty());
}

// Records whose matches of "lamp" and "lamp output" score in several ways
// (title or description, whole word or start, in a row or not), mixed so
// that each score's records are spread over the walk.
std::vector<_TEVOREPOSITORY_INFO> RankingRecords(std::size_t count) {
    const char* const titles[] = {"Lamp", "Lamps low", "Output", "Fan", "lamp output", "Belt"};
    const char* const descriptions[] = {"", "the lamp", "lamps and output", "no light", "output lamp", "lamp output"};
    std::vector<_TEVOREPOSITORY_INFO> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        records[i].strErrorCode = "E-" + std::to_string(i);
        records[i].strTitle = titles[i % 6];
        records[i].strDescription = descriptions[(i / 6 + i) % 6];
        records[i].vecResolve.assign(i % 3, "Check the output.");
    }
    return records;
}

tool::RecordWalk WalkOf(const std::vector<_TEVOREPOSITORY_INFO>& records, std::size_t& walks) {
    return [&records, &walks](const tool::RecordVisit& visit) {
        ++walks;
        for (const auto& record : records)
            if (!visit(record)) return;
    };
}

TEST(TextSearchTest, RankedSearchOverAWalkGivesSearchRecordsOrderWithinAnyBudget) {
    const std::vector<_TEVOREPOSITORY_INFO> records = RankingRecords(500);
    for (const char* text : {"lamp", "lamp output", "output", "fan", "checksum"}) {
        const tool::SearchQuery query = tool::ParseQuery(text);
        std::vector<std::size_t> expected;
        for (const tool::SearchMatch& match : tool::SearchRecords(query, records)) expected.push_back(match.record);
        // No budget (every score walked for), one record's worth, a few
        // scores' worth (the whole records, or what a listing shows), all of
        // them.
        for (const auto& [budget, kept] : std::vector<std::pair<std::size_t, tool::RecordsKept>>{
                 {0, tool::RecordsKept::kWhole},
                 {600, tool::RecordsKept::kWhole},
                 {20000, tool::RecordsKept::kWhole},
                 {20000, tool::RecordsKept::kListing},
                 {tool::kRankedSearchBudget, tool::RecordsKept::kWhole}}) {
            const bool whole = kept == tool::RecordsKept::kWhole;
            SCOPED_TRACE(std::string(text) + ", budget " + std::to_string(budget) + (whole ? "" : ", listing"));
            std::size_t walks = 0;
            std::vector<std::size_t> order;
            const tool::RankedSearchTally tally = tool::ForEachRankedMatch(
                query, WalkOf(records, walks),
                [&](const _TEVOREPOSITORY_INFO& record, const tool::SearchMatch& match) {
                    // The record that matched, given with its match.
                    const _TEVOREPOSITORY_INFO& walked = records[match.record];
                    EXPECT_EQ(record.strErrorCode, walked.strErrorCode);
                    EXPECT_EQ(record.strTitle, walked.strTitle);
                    if (whole) {
                        EXPECT_EQ(record.vecResolve, walked.vecResolve);
                    }
                    if (match.excerpt) {
                        EXPECT_EQ(tool::FieldText(record, match.excerpt->ref),
                                  tool::FieldText(walked, match.excerpt->ref));
                    }
                    order.push_back(match.record);
                    return true;
                },
                budget, kept);
            EXPECT_EQ(order, expected);
            EXPECT_EQ(tally.matches, expected.size());
            EXPECT_EQ(tally.walks, walks);
            if (budget == tool::kRankedSearchBudget) {
                EXPECT_EQ(walks, 1u);
            }
            if (budget == 0 && !expected.empty()) {
                EXPECT_GT(walks, 1u);
            }

            // A reader that wants three results gets the first three, and
            // the walks stop.
            std::vector<std::size_t> first;
            std::size_t stopped = 0;
            tool::ForEachRankedMatch(
                query, WalkOf(records, stopped),
                [&](const _TEVOREPOSITORY_INFO&, const tool::SearchMatch& match) {
                    first.push_back(match.record);
                    return first.size() < 3;
                },
                budget, kept);
            EXPECT_EQ(first, std::vector<std::size_t>(expected.begin(),
                                                      expected.begin() + std::min<std::ptrdiff_t>(3, expected.size())));
            EXPECT_LE(stopped, walks);
        }
        // The top few in one walk, and the number of all.
        std::size_t walks = 0;
        const tool::TopMatches top = tool::FindTopMatches(query, WalkOf(records, walks), 5);
        std::vector<std::size_t> best;
        for (const auto& entry : top.best) best.push_back(entry.second.record);
        EXPECT_EQ(best, std::vector<std::size_t>(expected.begin(),
                                                 expected.begin() + std::min<std::ptrdiff_t>(5, expected.size())));
        EXPECT_EQ(top.matches, expected.size());
        EXPECT_EQ(walks, 1u);
    }
}

std::size_t WideIllFormed(std::string_view character) {
    return character.size() == 1 && static_cast<unsigned char>(character[0]) >= 0x80 ? 4 : 1;
}

TEST(TextSearchTest, ExcerptWindowsHoldTheMatchWithinTheirColumnsAndCutAtWords) {
    const std::string text = "alpha beta gamma delta \xff\xff epsilon zeta eta theta iota kappa mu";
    std::vector<std::pair<std::size_t, std::size_t>> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(" \xff", at), text.size());
        if (end > at) words.emplace_back(at, end);
        at = end + 1;
    }
    const auto columnsOf = [&](std::size_t begin, std::size_t end) {
        std::size_t columns = 0;
        for (std::size_t i = begin; i < end; ++i) columns += WideIllFormed(text.substr(i, 1));
        return columns;
    };
    const auto isWordStart = [&](std::size_t at) {
        return std::any_of(words.begin(), words.end(), [&](const auto& w) { return w.first == at; });
    };
    const auto isWordEnd = [&](std::size_t at) {
        return std::any_of(words.begin(), words.end(), [&](const auto& w) { return w.second == at; });
    };
    for (const std::size_t columns : {14u, 20u, 33u}) {
        for (const auto& [begin, end] : words) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + text.substr(begin, end - begin));
            const tool::ExcerptWindow window = tool::ExcerptAround(text, begin, end, columns, &WideIllFormed);
            EXPECT_LE(window.begin, begin);
            EXPECT_GE(window.end, end);
            EXPECT_EQ(window.cutBefore, window.begin > 0);
            EXPECT_EQ(window.cutAfter, window.end < text.size());
            EXPECT_LE(columnsOf(window.begin, window.end) + window.cutBefore + window.cutAfter, columns);
            EXPECT_TRUE(!window.cutBefore || isWordStart(window.begin));
            EXPECT_TRUE(!window.cutAfter || isWordEnd(window.end));
        }
    }
    // A text that fits is shown whole; a match wider than the window is cut.
    const tool::ExcerptWindow whole = tool::ExcerptAround(text, 6, 10, 200, &WideIllFormed);
    EXPECT_EQ(std::make_tuple(whole.begin, whole.end, whole.cutBefore, whole.cutAfter),
              std::make_tuple(std::size_t{0}, text.size(), false, false));
    const tool::ExcerptWindow narrow = tool::ExcerptAround(text, 0, text.size(), 10);
    EXPECT_EQ(narrow.begin, 0u);
    EXPECT_LE(narrow.end - narrow.begin, 9u);
    EXPECT_TRUE(narrow.cutAfter);
}

}  // namespace
}  // namespace tevo::test
