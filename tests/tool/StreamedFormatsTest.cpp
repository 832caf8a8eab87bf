// The forms that commands write a record at a time (a listing, an export of
// any size) against the same forms made whole: the JSON document and array
// laid out as nlohmann's dump lays out the whole value, and a table fitted
// to the terminal from its first rows.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/JsonArrayWriter.h"
#include "formats/KnowledgeBaseJson.h"
#include "formats/KnowledgeBaseJsonWriter.h"
#include "text/Table.h"

namespace tevo::tool {
namespace {

_TEVOREPOSITORY_INFO Record(std::string code, std::vector<std::string> steps, std::string title = "t") {
    _TEVOREPOSITORY_INFO record;
    record.strErrorCode = std::move(code);
    record.strTitle = std::move(title);
    record.strModelName = "m";
    record.strDescription = "line 1\nline 2 \"quoted\"";
    record.eErrorKind = TEVO_ERROR_SOFTWARE;
    record.nModelType = -3;
    record.vecResolve = std::move(steps);
    return record;
}

_TEVOFUNCTION_INFO Function(std::string name) {
    _TEVOFUNCTION_INFO function;
    function.strFunctionName = std::move(name);
    function.strTitle = "f";
    function.nFunctionType = 2;
    function.nUseCount = 7;
    return function;
}

TEST(StreamedFormatsTest, TheJsonDocumentWrittenARecordAtATimeIsTheWholeDocument) {
    const struct {
        const char* label;
        KnowledgeBase base;
    } cases[] = {
        {"empty", {}},
        {"errors only", {{Record("E1", {}), Record("E2", {"a", "b"})}, {}, {}, {}}},
        {"functions only", {{}, {Function("F1"), Function("F2")}, {}, {}}},
        {"both, with texts that are not UTF-8",
         {{Record("E\xff", {"\x80"}, std::string("t\0x", 3)), Record("", {""})}, {Function("F\xfe")}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string written;
        KnowledgeBaseJsonWriter writer([&written](std::string_view text) {
            written.append(text);
            return true;
        });
        for (const auto& record : c.base.errors) ASSERT_TRUE(writer.AddError(record));
        for (const auto& function : c.base.functions) ASSERT_TRUE(writer.AddFunction(function));
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(ToText(EncodeKnowledgeBase(c.base)), written);
    }
}

TEST(StreamedFormatsTest, AnArrayStopsWhenItsReaderHasGone) {
    int calls = 0;
    JsonArrayWriter array([&calls](std::string_view) { return ++calls < 2; });
    EXPECT_TRUE(array.Add(nlohmann::ordered_json{{"a", 1}}));
    EXPECT_FALSE(array.Add(nlohmann::ordered_json{{"a", 2}}));
    EXPECT_FALSE(array.Add(nlohmann::ordered_json{{"a", 3}}));
    EXPECT_FALSE(array.Finish());
    EXPECT_EQ(2, calls) << "text was given to a reader that had gone";
}

// Up to its sample of rows the table is FormatTable's; a later row wider
// than the sample is cut, or its first cell put on lines of its own, so that
// every line still fits the terminal.
// A tab-separated table keeps each row on one line and no byte of a cell
// can drive a terminal, whether the row comes as strings or as views: the
// four escapes, control bytes, C1 controls and ill-formed UTF-8 beside
// them, and text that stays as it is.
TEST(StreamedFormatsTest, ATabSeparatedRowIsOneLineOfPrintableCells) {
    const struct {
        const char* label;
        std::string cell;
        std::string written;
    } cases[] = {
        {"ascii", "Fan stalled, 2 A", "Fan stalled, 2 A"},
        {"escapes", "a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re"},
        {"only escapes", "\n\n\\", "\\n\\n\\\\"},
        {"control bytes", std::string("x\0y\x1b[2J\x7f", 8), "x\\x00y\\x1b[2J\\x7f"},
        {"utf-8", "\xc3\xa9t\xc3\xa9 \xe2\x80\xa6", "\xc3\xa9t\xc3\xa9 \xe2\x80\xa6"},
        {"c1 control",
         "a\xc2\x9b"
         "b",
         "a\\xc2\\x9b"
         "b"},
        {"cut sequence before an escape", "\xc3\n\xe2\x80\t", "\\xc3\\n\\xe2\\x80\\t"},
        {"empty", "", ""},
    };
    const std::vector<TableColumn> columns = {{"CODE", false, false}, {"TEXT", false, true}};
    for (const auto& c : cases) {
        for (const bool views : {false, true}) {
            std::string written;
            TableWriter table(columns, Layout{}, "none", [&written](std::string_view text) {
                written.append(text);
                return true;
            });
            const std::string code = "E\t1";
            if (views) {
                const std::string_view cells[] = {code, c.cell};
                EXPECT_TRUE(table.Add(cells, 2));
            } else {
                EXPECT_TRUE(table.Add(std::vector<std::string>{code, c.cell}));
            }
            table.Finish();
            EXPECT_EQ("CODE\tTEXT\nE\\t1\t" + c.written + "\n", written) << c.label << (views ? ", as views" : "");
        }
    }
}

TEST(StreamedFormatsTest, ATableFitsTheTerminalFromItsFirstRows) {
    const std::vector<TableColumn> columns = {{"CODE", false, false}, {"TITLE", false, true}};
    Layout layout;
    layout.width = 40;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < TableWriter::kWidthSample; ++i) rows.push_back({"C" + std::to_string(i), "short"});
    std::string written;
    TableWriter table(columns, layout, "none", [&written](std::string_view text) {
        written.append(text);
        return true;
    });
    for (const auto& row : rows) table.Add(row);
    table.Finish();
    EXPECT_EQ(FormatTable(columns, rows, layout, "none"), written);

    table.Add({"C-LATE", std::string(60, 'x')});
    table.Add({std::string(30, 'L'), "t"});
    const std::string late = written.substr(FormatTable(columns, rows, layout, "none").size());
    std::size_t start = 0;
    for (std::size_t end; (end = late.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(DisplayWidth(std::string_view(late).substr(start, end - start)), layout.width) << late;
    EXPECT_NE(std::string::npos, late.find("C-LATE"));
    EXPECT_NE(std::string::npos, late.find(std::string(30, 'L') + "\n"));
}

}  // namespace
}  // namespace tevo::tool
