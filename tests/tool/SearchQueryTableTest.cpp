// The table of search queries (tests/search/queries.json) run through the
// tool: each query over the table's knowledge base finds the records it
// names, best first, as --json and as a piped listing; a query that finds
// nothing exits 1 and names the words it suggests. The table is data, so
// that the web site's test can run the same queries.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool/ToolRunner.h"

namespace tevo::test {
namespace {

using nlohmann::json;

json ReadTable() {
    std::ifstream stream(std::filesystem::u8path(SearchQueryTable()));
    return json::parse(stream);
}

// The codes of the rows of a piped listing (after its heading).
std::vector<std::string> ListedCodes(const std::string& out) {
    std::vector<std::string> codes;
    const std::vector<std::string> lines = Lines(out);
    for (std::size_t i = 1; i < lines.size(); ++i) codes.push_back(lines[i].substr(0, lines[i].find('\t')));
    return codes;
}

TEST(SearchQueryTableTest, EachQueryFindsItsRecordsBestFirst) {
    const json table = ReadTable();
    const std::filesystem::path folder = std::filesystem::u8path(SearchQueryTable()).parent_path();
    TempDir dir;
    const std::string repo = dir.File("repo.db");
    const std::string knowledgeBase =
        (folder / std::filesystem::u8path(table.at("knowledge_base").get<std::string>())).u8string();
    const RunResult imported = RunToolOn(repo, {"import", knowledgeBase});
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    ASSERT_FALSE(table.at("cases").empty());
    for (const json& c : table.at("cases")) {
        const std::string label = c.at("label");
        SCOPED_TRACE(label);
        std::vector<std::string> args = {"search"};
        for (const json& option : c.value("options", json::array())) args.push_back(option);
        const std::vector<std::string> query = c.at("query");
        args.insert(args.end(), query.begin(), query.end());
        const std::vector<std::string> expected = c.at("results");

        std::vector<std::string> jsonArgs = args;
        jsonArgs.insert(jsonArgs.begin() + 1, "--json");
        const RunResult asJson = RunToolOn(repo, jsonArgs);
        ASSERT_EQ(asJson.exitCode, expected.empty() ? 1 : 0) << Describe(asJson);
        std::vector<std::string> codes;
        if (!expected.empty())
            for (const json& record : json::parse(asJson.out)) codes.push_back(record.at("code"));
        EXPECT_EQ(codes, expected);

        const RunResult piped = RunToolOn(repo, args);
        ASSERT_EQ(piped.exitCode, asJson.exitCode) << Describe(piped);
        EXPECT_EQ(ListedCodes(piped.out), expected) << piped.out;
        for (const json& word : c.value("suggests", json::array()))
            EXPECT_THAT(piped.err, ::testing::HasSubstr("'" + word.get<std::string>() + "'")) << piped.err;
    }
}

}  // namespace
}  // namespace tevo::test
