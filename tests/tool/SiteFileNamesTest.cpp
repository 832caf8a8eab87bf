// The file names of the HTML export's code pages (SiteFileNames.h): the
// escape of each byte, names that would be special, long codes and codes
// that differ only in case, and the folders the pages are spread over.
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/SiteFileNames.h"

namespace tevo::tool {
namespace {

TEST(SiteFileNamesTest, EscapesEveryByteOutsideTheKeptSet) {
    const struct {
        std::string code;
        std::string name;
    } cases[] = {
        {"TV200-E101", "TV200-E101"},
        {"v1.2", "v1.2"},
        {"a/b", "a_2Fb"},
        {"a\\b", "a_5Cb"},
        {"x_y", "x_5Fy"},
        {"a b", "a_20b"},
        {"100%", "100_25"},
        {"../x", "_2E._2Fx"},
        {".", "_2E"},
        {"..", "_2E."},
        {".hidden", "_2Ehidden"},
        {"", "_"},
        {std::string("a\0b", 3), "a_00b"},
        {"\xff\xfe", "_FF_FE"},
        {"\xc3\xa9t\xc3\xa9", "_C3_A9t_C3_A9"},
        {"<script>", "_3Cscript_3E"},
        {"CON", "_43ON"},
        {"con.txt", "_63on.txt"},
        {"Lpt9", "_4Cpt9"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"a~b", "a_7Eb"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedCodeName(c.code), c.name) << "code '" << c.code << "'";
}

TEST(SiteFileNamesTest, LongCodesAreCutAndHashed) {
    const std::string longCode(300, 'y');
    const std::string name = EscapedCodeName(longCode);
    EXPECT_LE(name.size(), kMaxEscapedName + 17);
    EXPECT_TRUE(std::regex_match(name, std::regex("y{120}~[0-9A-F]{16}"))) << name;
    // Codes that share the cut part still differ.
    EXPECT_NE(name, EscapedCodeName(longCode + "z"));
    // A cut never splits an escape: 40 whole "_2F", then the hash.
    EXPECT_TRUE(std::regex_match(EscapedCodeName(std::string(100, '/')), std::regex("(_2F){40}~[0-9A-F]{16}")));
    // A code just at the limit stays whole.
    EXPECT_EQ(EscapedCodeName(std::string(kMaxEscapedName, 'q')), std::string(kMaxEscapedName, 'q'));
}

TEST(SiteFileNamesTest, PageNamesDifferAlsoWithoutRegardToCase) {
    const std::vector<std::string> codes = {"abc", "ABC", "x", "Abc", "a_62c", "a/b", "A/B"};
    const std::vector<std::string> names = CodePageNames(codes);
    const std::vector<std::string> expected = {"abc.html",     "ABC~2.html", "x.html",      "Abc~3.html",
                                               "a_5F62c.html", "a_2Fb.html", "A_2FB~2.html"};
    EXPECT_EQ(names, expected);
    std::set<std::string> folded;
    for (std::string name : names) {
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_~-][A-Za-z0-9._~-]*\\.html"))) << name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(folded.insert(name).second) << name;
    }
}

}  // namespace
// The folder is the FNV-1a hash of the lower-case name folded to a byte;
// the values are worked out apart from the tool.
TEST(SiteFileNamesTest, FolderIsTheNamesFoldedHash) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"A-1", "62"},  {"A-2", "B2"},  {"A-3", "BE"},   {"B-1", "30"},
        {"_", "17"},    {"_2E", "A1"},  {"a_2Fb", "C7"}, {"TV200-E102", "87"},
        {"Case", "75"}, {"CASE", "75"}, {"case", "75"},  {"_3Cscript_3Ealert_281_29_3C_2Fscript_3E", "EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageFolder(c.name), c.folder) << c.name;
}

// A million codes of one pattern fill the 256 folders about evenly (4,000
// pages each at most), so that no folder grows with the knowledge base; a
// tenth of that here.
TEST(SiteFileNamesTest, FoldersTakeCodesOfOnePatternEvenly) {
    std::map<std::string, std::size_t> counts;
    for (int i = 0; i < 100000; ++i) {
        const std::string digits = std::to_string(i);
        ++counts[CodePageFolder("COM-" + std::string(7 - digits.size(), '0') + digits)];
    }
    EXPECT_EQ(counts.size(), 256U);
    for (const auto& [folder, count] : counts) {
        EXPECT_TRUE(std::regex_match(folder, std::regex("[0-9A-F]{2}"))) << folder;
        EXPECT_GT(count, 100000U / 256 * 3 / 4) << folder;
        EXPECT_LT(count, 100000U / 256 * 5 / 4) << folder;
    }
}

}  // namespace tevo::tool
