// Codes and texts are byte strings: whatever bytes a record holds come back
// unchanged from the lookup and from both listings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using namespace std::string_literals;

// One stored record and the label that names it in a failure message. The same record is written,
// then expected back unchanged, so each case needs no second copy of its expected values.
struct BytesCase {
    const char* label;
    _TEVOREPOSITORY_INFO record;
};

TEST(ByteRoundTripTest, AnyBytesComeBackFromLookupAndListings) {
    // The listing by kind goes over every section of the file, and the index section, having no
    // kind of its own, reads as kind 0. With 42 the expected list is exactly one record.
    constexpr std::int32_t kKind = 42;  // no other section holds it
    // Literals holding a NUL need the s suffix: without it the conversion from a char pointer
    // stops at the first NUL, so "a\0b\0" would arrive as "a" and not as four bytes.
    const std::vector<BytesCase> cases = {
        {"NUL bytes", ErrorRecord("E\0NUL"s, kKind, "ti\0tle"s, "\0"s, "a\0b\0"s, 1, {"\0"s, "x\0y"s})},
        {"newlines", ErrorRecord("E\nLF\r\n", kKind, "line 1\nline 2", "\n", "a\r\nb", 2, {"\n", "\n\n"})},
        {"brackets and equals signs",
         ErrorRecord("[E]=1", kKind, "key=value", "]", "[section]\nkey=value", 3, {"=", "]", "[", "a=b=c"})},
        {"bytes that are not UTF-8",
         ErrorRecord("E\xff\xfe", kKind, "\xc3\x28", "\x80\x81", "\xed\xa0\x80\xf8", 4, {"\xff", "\xc0\xaf"})},
        {"empty code and empty texts", ErrorRecord("", kKind, "", "", "", 5, {"", ""})},
        {"a description of 1 MiB",
         ErrorRecord("BIG", kKind, "big", "m", std::string(1 << 20, '\xa5'), 6, {std::string(4096, 'r')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        CTEVORepository repo = BoundRepository(tevo::test::StoreAt(dir, "repo.db"));
        ASSERT_EQ(repo.AddRepository(c.record), 0);

        // The lookup appends the resolution texts to the list it is given, so the comparison with
        // the stored record holds only if info starts with an empty list.
        _TEVOREPOSITORY_INFO info;
        info.nModelType = c.record.nModelType;  // the lookup leaves it alone
        EXPECT_EQ(repo.GetRepositoryofErrorCode(c.record.strErrorCode, info), 0);
        EXPECT_EQ(info, c.record) << "lookup";

        std::string model;
        EXPECT_EQ(repo.GetModelNameofErrorCode(c.record.strErrorCode, model), 0);
        EXPECT_EQ(model, c.record.strModelName);

        std::vector<_TEVOREPOSITORY_INFO> all;
        EXPECT_EQ(repo.GetRepositoryInfo(all), 0);
        EXPECT_EQ(all, std::vector<_TEVOREPOSITORY_INFO>{c.record}) << "listing of all records";

        std::vector<_TEVOREPOSITORY_INFO> ofKind;
        EXPECT_EQ(repo.GetRepositoryInfo(static_cast<tagErrorType>(kKind), ofKind), 0);
        EXPECT_EQ(ofKind, std::vector<_TEVOREPOSITORY_INFO>{c.record}) << "listing of one kind";
    }
}

}  // namespace
