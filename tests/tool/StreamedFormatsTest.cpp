// The forms that commands write a record at a time (a listing, an export of
// any size) against the same forms made whole: the JSON document and array
// laid out as nlohmann's dump lays out the whole value, and a table fitted
// to the terminal from its first rows.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/JsonArrayWriter.h"
#include "formats/KnowledgeBaseCsv.h"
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

// The UTF-8 check that a CSV export makes of every text, which passes over
// ASCII several bytes at a time: an ill-formed byte is found wherever it
// stands in a long text, and a well-formed sequence that crosses from one
// run of bytes into the next is no problem.
TEST(StreamedFormatsTest, TheUtf8CheckFindsAnIllFormedByteAnywhereInALongText) {
    const std::string ascii(24, 'a');
    const auto with = [&ascii](std::size_t at, std::string_view bytes) {
        std::string text = ascii;
        text.replace(at, bytes.size(), bytes);
        return text;
    };
    const struct {
        const char* label;
        std::string text;
        bool valid;
    } cases[] = {
        {"ASCII only", ascii, true},
        {"empty", "", true},
        {"shorter than a run", "abc", true},
        {"a lone continuation byte first", with(0, "\x80"), false},
        {"one at the end of the first run", with(7, "\xff"), false},
        {"one at the start of the second run", with(8, "\xc0"), false},
        {"one inside the second run", with(13, "\xbf"), false},
        {"one in the last byte", with(23, "\x80"), false},
        {"a sequence cut off at the end", ascii + "\xe2\x80", false},
        {"a surrogate inside a run", with(9, "\xed\xa0\x80"), false},
        {"three bytes across two runs", with(6, "\xe2\x80\xa6"), true},
        {"four bytes ending a run", with(4, "\xf0\x9f\x98\x80"), true},
        {"two bytes in the tail", ascii + "x\xc3\xa9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.label;
}

// A CSV cell is quoted when, and only when, it holds a comma, a quote, a
// carriage return or a line feed, wherever in the cell it stands.
TEST(StreamedFormatsTest, ACsvCellIsQuotedForEachCharacterThatNeedsIt) {
    const struct {
        const char* label;
        std::string title;
        std::string cell;
    } cases[] = {
        {"plain", "plain title", "plain title"},
        {"empty", "", ""},
        {"a comma first", ",x", "\",x\""},
        {"a quote inside", "a\"b", "\"a\"\"b\""},
        {"a carriage return last", "a\r", "\"a\r\""},
        {"a line feed inside", "a\nb", "\"a\nb\""},
        {"a tab and a semicolon", "a\tb;c", "a\tb;c"},
    };
    for (const auto& c : cases) {
        KnowledgeBase base;
        base.errors.push_back(Record("E1", {}, c.title));
        base.errors.back().strDescription = "d";
        const std::string csv = EncodeKnowledgeBaseCsv(base);
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        EXPECT_EQ(row.substr(0, row.find(",m,")), "E1," + c.cell) << c.label;
    }
}

// The quoting check passes over a cell several bytes at a time: each
// character that needs quotes is found at every place of a long cell (first,
// last, either side of a run's end), each quote doubled however many there
// are, and bytes that differ from those characters by one bit, or share
// their low seven bits, are no reason to quote.
TEST(StreamedFormatsTest, ACsvCellIsQuotedForEachCharacterThatNeedsItWhereverItStandsInALongCell) {
    const std::string plain(19, 'a');
    // The title cell of a record's row (bytes that are no UTF-8 of their
    // own too: the row writer takes what the export's check lets through).
    const auto cellOf = [](const std::string& title) {
        std::string row;
        KnowledgeBaseCsvWriter writer(
            [&row](std::string_view text) {
                row.assign(text);
                return true;
            },
            0, CsvFormulas::kAsWritten);
        _TEVOREPOSITORY_INFO record = Record("E1", {}, title);
        record.strModelName = "m";
        bool formula = false;
        writer.Add(record, formula);
        return row.substr(3, row.rfind(",m,") - 3);
    };
    for (const char special : {',', '"', '\r', '\n'}) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string title = plain;
            title[at] = special;
            std::string quoted = title;
            if (special == '"') quoted.insert(at, 1, '"');
            EXPECT_EQ(cellOf(title), "\"" + quoted + "\"") << "character " << int(special) << " at " << at;
        }
    }
    EXPECT_EQ(cellOf(std::string(10, '"')), "\"" + std::string(20, '"') + "\"");
    EXPECT_EQ(cellOf("a\"\"b" + plain + "\""), "\"a\"\"\"\"b" + plain + "\"\"\"");
    for (const unsigned char near : {0x2du, 0x2bu, 0x23u, 0x0cu, 0x0bu, 0xacu, 0xa2u, 0x8du, 0x8au, 0xffu}) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string title = plain;
            title[at] = static_cast<char>(near);
            EXPECT_EQ(cellOf(title), title) << "byte " << int(near) << " at " << at;
        }
    }
}

// Rows written by KnowledgeBaseCsvWriter::Rows before a record with more
// steps came, widened on the way to the file as pieces of any size: split at
// every byte (inside a quoted cell, between a CR and its LF, between two
// quotes of a doubled one), they come out as the rows of a writer whose
// header had those steps from the start.
TEST(StreamedFormatsTest, RowsWrittenForFewerStepsAreWidenedToTheHeadersStepsInPiecesOfAnySize) {
    const std::vector<_TEVOREPOSITORY_INFO> records = {
        Record("E1", {"one, \"quoted\"\r\nstep"}, "a \"\"doubled\"\" quote"),
        Record("E2", {}, "line\rbreak"),
        Record("E3", {"\""}, ""),
    };
    const auto writeAll = [&records](KnowledgeBaseCsvWriter writer) {
        for (const _TEVOREPOSITORY_INFO& record : records) {
            bool formula = false;
            writer.Add(record, formula);
        }
    };
    const auto appendTo = [](std::string& out) {
        return [&out](std::string_view text) {
            out.append(text);
            return true;
        };
    };
    std::string shortRows;
    writeAll(KnowledgeBaseCsvWriter::Rows(appendTo(shortRows), CsvFormulas::kAsWritten));
    std::string wideRows;
    writeAll(KnowledgeBaseCsvWriter(appendTo(wideRows), 4, CsvFormulas::kAsWritten));
    wideRows.erase(0, KnowledgeBaseCsvHeader(4).size());
    ASSERT_NE(shortRows, wideRows);
    for (std::size_t split = 0; split <= shortRows.size(); ++split) {
        CsvRowWidener widener(3);
        std::string widened;
        widener.Widen(std::string_view(shortRows).substr(0, split), widened);
        widener.Widen(std::string_view(shortRows).substr(split), widened);
        EXPECT_EQ(widened, wideRows) << "split at " << split;
    }
}

}  // namespace
}  // namespace tevo::tool
