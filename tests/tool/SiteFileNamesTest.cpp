// The file names of the HTML export's code pages (SiteFileNames.h): the
// escape of each byte, names that would be special, long codes and codes
// that differ only in case.
#include <cctype>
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
}  // namespace tevo::tool
